#pragma once

#include "platform/files/volume.h"

#include <QByteArray>
#include <QHash>

#include <map>

struct stat;

namespace conwav::files {

// A native folder as a volume: a mounted volume, a folder mapped with --drive, the root file
// system, the user's temporary folder. A component that is not spelled as on disk is matched
// without regard to case (CD file systems on Linux often show "mono" for "Mono"); of two
// candidates, the one spelled exactly wins, else the first in byte order.
class FolderVolume final : public Volume {
public:
    // An empty root is a drive without a folder (an optical drive without a disc): nothing is
    // there.
    explicit FolderVolume(QByteArray root);

    QStringList files(const VolumePath& folder) const override;
    VolumeStat stat(const VolumePath& path) const override;
    std::unique_ptr<VolumeFile> open(const VolumePath& path) const override;
    QByteArray nativePath(const VolumePath& path) const override;
    QByteArray nativePathNew(const VolumePath& path) const override;

private:
    // nativePath(), also giving what stat() says of the entry (following links).
    QByteArray resolveWithStat(const VolumePath& path, struct stat& st) const;
    // The entry of `folder` that is `name` exactly, or else the first in byte order that equals
    // it without regard to case; empty when there is none.
    QByteArray matchComponent(const QByteArray& folder, const QString& name) const;

    // A folder's names by their case-folded form, kept while the folder stays unchanged, so that
    // a lower-case tree is read once per folder.
    struct FolderIndex {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        QHash<QString, QByteArray> byFoldedName;
    };

    QByteArray m_root;
    mutable std::map<QByteArray, FolderIndex> m_folders;
};

} // namespace conwav::files
