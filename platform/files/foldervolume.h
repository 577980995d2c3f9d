#pragma once

#include "platform/files/volume.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <map>
#include <utility>
#include <vector>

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
    ~FolderVolume() override;
    FolderVolume(const FolderVolume&) = delete;
    FolderVolume& operator=(const FolderVolume&) = delete;

    QStringList files(const VolumePath& folder) const override;
    VolumeStat stat(const VolumePath& path) const override;
    // Holds the folder open while it lives; a file is found through the folder's index when the
    // folder is watched, and stat() is asked of the file itself, by its name in the folder.
    std::unique_ptr<VolumeFolder> folder(const VolumePath& path) const override;
    std::unique_ptr<VolumeFile> open(const VolumePath& path) const override;
    QByteArray nativePath(const VolumePath& path) const override;
    QByteArray nativePathNew(const VolumePath& path) const override;

private:
    class OpenFolder;
    // nativePath(), also giving what stat() says of the entry (following links).
    QByteArray resolveWithStat(const VolumePath& path, struct stat& st) const;
    // The entry of `folder` that is `name` exactly, or else the first in byte order that equals
    // it without regard to case; empty when there is none.
    QByteArray matchComponent(const QByteArray& folder, const QString& name) const;
    // The native path that the folders' indexes give, when every folder on the way is watched:
    // nothing is asked of the file system. Empty otherwise.
    QByteArray resolveWatched(const VolumePath& path) const;
    // Watches the indexed folders on the way to a path found through them, for the look-ups that
    // follow (only for a path that is there: a failed look-up, or the output folder that copies
    // keep changing, holds nothing open).
    void watchFolders(const VolumePath& path) const;
    // Forgets every index when a watched folder changed.
    void readChanges() const;
    void forgetFolders() const;

    // A folder's names by their case-folded form, kept while the folder stays unchanged, so that
    // a lower-case tree is read once per folder. A folder watched by inotify is known unchanged
    // without a look at it; any change to any watched folder forgets them all.
    struct FolderIndex {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        QHash<QString, QByteArray> byFoldedName;
        QSet<QByteArray> names;
        // The entry each name asked for was found as, for a watched folder, in the order the
        // names were first asked, and where each name stands in that order: an estimate asks for
        // the same names in the same order each time, so each is found just after the one before.
        std::vector<std::pair<QString, QByteArray>> asked;
        QHash<QString, size_t> byAskedName;
        int watch = -1;
    };

    QByteArray m_root;
    static constexpr size_t kMostFolders = 256;
    mutable std::map<QByteArray, FolderIndex> m_folders;
    mutable quint64 m_forgotten = 0; // counts the indexes forgotten: a held index is then lost
    mutable int m_changes = -1; // the inotify descriptor, made with the first watch
};

} // namespace conwav::files
