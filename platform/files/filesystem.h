#pragma once

#include "platform/files/drivetable.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace conwav::files {

// The program builds DOS-form paths ("E:\Mono\8Bit\11025Hz\Piste01.wav",
// "C:\Windows\Temp\ConWav\Piste01.wav"); this class is where they meet the Linux file system.
// The drive letter picks a volume of the drive table; "C:\Windows\Temp" is the user's temporary
// folder; every further component is matched exactly, or else without regard to case.
// Every failure throws PlatformError.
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
    DriveTable m_drives;
    QByteArray m_tempDir;
};

} // namespace conwav::files
