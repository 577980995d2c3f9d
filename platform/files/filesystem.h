#pragma once

#include "platform/files/drivetable.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

struct stat;

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace conwav::disc {
class DiscVolume;
}

namespace conwav::files {

// The program builds DOS-form paths ("E:\Mono\8Bit\11025Hz\Piste01.wav",
// "C:\Windows\Temp\ConWav\Piste01.wav"); this class is where they meet the Linux file system.
// The drive letter picks a volume of the drive table; "C:\Windows\Temp" is the user's temporary
// folder; every further component is matched exactly, or else without regard to case.
// A drive that is an audio CD (an optical drive without a mounted disc) or a disc image mapped
// with --drive is read through platform/disc: its track entries and quality folders are listed,
// measured and copied like files, but have no native path.
// Every failure throws PlatformError. Use it from one thread.
class FileSystem {
public:
    FileSystem(DriveTable drives, QByteArray tempDir);

    const DriveTable& drives() const { return m_drives; }
    DriveTable& drives() { return m_drives; }
    const QByteArray& tempDir() const { return m_tempDir; }

    // The native path of an existing entry. Throws "no such file" when there is none, and for
    // paths that would leave the drive ("..", ".", empty components, "/" or NUL in a name).
    QByteArray resolve(const QString& dosPath) const;
    // For an entry about to be created: the parent must exist; the last component is the existing
    // entry that matches it without regard to case, else the name as given.
    QByteArray resolveNew(const QString& dosPath) const;

    // Creates the last level only, with owner-only rights. Throws when it exists already, when
    // its parent is missing, or when creation is refused.
    void createFolder(const QString& dosPath) const;

    // The length in bytes of an existing file.
    qint64 fileLength(const QString& dosPath) const;

    // Copies a file over a file of the same name. The copy lands whole or not at all.
    void copyFile(const QString& source, const QString& destination) const;

    // The names in a folder (or a drive's root, given as a drive list entry such as "e: [CD audio]"
    // or "E:") that match a ";"-separated list of wildcards, without regard to case, sorted as a
    // user expects. Throws when the folder cannot be listed.
    QStringList list(const QString& dosFolder, const QString& pattern) const;

private:
    // A path on an audio disc: the disc and the components below its root.
    struct DiscPath {
        std::shared_ptr<disc::DiscVolume> volume;
        QStringList components;
    };
    // The disc a path lies on, or nothing when its drive is an ordinary folder. `fresh` reads the
    // disc's table of contents again (a disc may have been changed since it was last read).
    std::optional<DiscPath> onDisc(const QString& dosPath, bool fresh = false) const;
    // The device or image that a drive's paths are read from, or empty for an ordinary folder.
    const QByteArray& discSourceOf(const Drive& drive) const;
    // resolve(), also giving what stat() says of the entry (following links).
    QByteArray resolveWithStat(const QString& dosPath, struct stat& st) const;
    // The entry of `folder` that is `name` exactly, or else the first in byte order that equals
    // it without regard to case; empty when there is none.
    QByteArray matchComponent(const QByteArray& folder, const QString& name) const;

    // A folder's names by their case-folded form, kept while the folder stays unchanged, so that
    // a lower-case tree (as CD file systems often show on Linux) is read once per folder.
    struct FolderIndex {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        QHash<QString, QByteArray> byFoldedName;
    };
    struct DiscCache {
        QByteArray source; // the device or image it was opened from
        std::shared_ptr<disc::DiscVolume> volume;
    };

    DriveTable m_drives;
    QByteArray m_tempDir;
    mutable std::map<QByteArray, FolderIndex> m_folders;
    mutable std::map<char16_t, DiscCache> m_discs;
    struct SourceOfDrive {
        bool settled = false;
        QByteArray root;
        QByteArray device;
        QByteArray source;
    };
    mutable std::map<char16_t, SourceOfDrive> m_sources;
};

} // namespace conwav::files
