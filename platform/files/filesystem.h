#pragma once

#include "platform/files/drivetable.h"
#include "platform/files/volume.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace conwav::files {

// The program builds DOS-form paths ("E:\Mono\8Bit\11025Hz\Piste01.wav",
// "C:\Windows\Temp\ConWav\Piste01.wav"); this class is where they meet the machine's drives.
// The drive letter picks the drive's volume (a folder, or an audio disc: see volume.h);
// "C:\Windows\Temp" is the user's temporary folder. Every failure throws PlatformError. Use it
// from one thread.
class FileSystem {
public:
    // `volumes` makes each drive's volume; folders by default (the machine's own, audio discs
    // included, are volumes::machineVolume).
    FileSystem(DriveTable drives, QByteArray tempDir, VolumeFactory volumes = folderVolume);

    const DriveTable& drives() const { return m_drives; }
    DriveTable& drives() { return m_drives; }
    const QByteArray& tempDir() const { return m_tempDir; }

    // The native path of an existing entry. Throws "no such file" when there is none, for paths
    // on an audio disc, and for paths that would leave the drive ("..", ".", empty components,
    // "/" or NUL in a name).
    QByteArray resolve(const QString& dosPath) const;
    // For an entry about to be created: the parent must exist; the last component is the existing
    // entry that matches it without regard to case, else the name as given.
    QByteArray resolveNew(const QString& dosPath) const;

    // Creates the last level only, with owner-only rights. Throws when it exists already, when
    // its parent is missing, or when creation is refused.
    void createFolder(const QString& dosPath) const;

    // The length in bytes of an existing file.
    qint64 fileLength(const QString& dosPath) const;

    // The files of one folder, looked up in a row: an estimate asks for every selected track of
    // one quality folder, which is found once for all of them. A folder changed since the last
    // run is seen; a change during the run may be seen or not.
    class Folder {
    public:
        // fileLength(dosFolder + name), with the same failures.
        qint64 fileLength(const QString& name) const;

    private:
        friend class FileSystem;
        Folder(const FileSystem& files, QString dosFolder);
        const FileSystem& m_files;
        QString m_dosFolder;
        std::shared_ptr<const Volume> m_volume;
        std::unique_ptr<VolumeFolder> m_folder; // null: each look-up goes the whole way
    };
    // `dosFolder` ends with a backslash ("E:\Mono\8Bit\11025Hz\"). Never throws: a folder that is
    // not there fails each look-up.
    Folder folder(const QString& dosFolder) const;

    // Copies a file over a file of the same name. The copy lands whole or not at all: it is
    // written under a hidden pending name beside the destination, removed if the copy fails or
    // the program is ended by a signal (see termination.h), renamed over the destination once
    // whole.
    void copyFile(const QString& source, const QString& destination) const;

    // A copy made ahead of its turn by a worker thread, into its own pending file beside the
    // destination; nothing has the destination's name until commit().
    class AheadCopy {
    public:
        // Waits for the worker; the pending file goes unless the copy was committed.
        ~AheadCopy();
        AheadCopy(const AheadCopy&) = delete;
        AheadCopy& operator=(const AheadCopy&) = delete;
        // Waits for the worker, then renames the copy over the destination. False, with
        // nothing written, when the copy was not made ahead after all (its source must be read
        // in its turn) or failed: copyFile() copies it in its turn, and says why it fails then.
        // Throws when the rename fails.
        bool commit();
        // True once the worker has failed (out of room in the folder, a read error). Does not
        // wait.
        bool failed() const;

        struct State;

    private:
        friend class FileSystem;
        explicit AheadCopy(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };
    // Threads that make copies ahead: each takes the oldest copy that none has started, so that
    // a thread that is done starts the next at once, whatever the caller is doing. As many as
    // asked, or fewer when the system refuses more; started with the first copy given to them,
    // so that a conversion of plain files starts none. It outlives the copies given to it.
    class Workers {
    public:
        explicit Workers(int count);
        ~Workers();
        Workers(const Workers&) = delete;
        Workers& operator=(const Workers&) = delete;
        // As many as asked until they are started, then as many as run.
        int count() const { return m_started ? int(m_threads.size()) : m_wanted; }

        struct Queue;

    private:
        friend class FileSystem;
        // Starts the threads the first time; how many run.
        int start();

        std::unique_ptr<Queue> m_queue;
        int m_wanted = 0;
        bool m_started = false;
        std::vector<std::thread> m_threads;
    };

    // Starts copying `source` to `destination` ahead of its turn, when the source is made by
    // work that any thread can do (a track of a disc image, or of a CD whose audio is kept): the
    // caller commits it in its turn. The copy is queued for `workers`, or has a thread of its own
    // when none is given. nullptr when the source is a plain file or a track of a CD that must be
    // read from the drive, or when the copy cannot start: copyFile() then copies it, or says why
    // not, in its turn. The worker uses nothing of this FileSystem, which stays a one-thread
    // object.
    std::unique_ptr<AheadCopy> startCopy(
        const QString& source, const QString& destination, Workers* workers = nullptr) const;

    // Removes the pending copies that a program killed outright (SIGKILL, a power cut) left in
    // `dosFolder`: only names that copyFile gives, regular files of this user that no running
    // copy still writes. Nothing else in the folder is touched, and nothing at all when the
    // folder is a link or not this user's. Throws when the folder cannot be read.
    void removeLeftoverCopies(const QString& dosFolder) const;

    // The names in a folder (or a drive's root, given as a drive list entry such as "e: [CD audio]"
    // or "E:") that match a ";"-separated list of wildcards, without regard to case, sorted as a
    // user expects. Throws when the folder cannot be listed.
    QStringList list(const QString& dosFolder, const QString& pattern) const;

    // The title of the audio disc on a drive, once it has been listed; empty otherwise.
    QString discTitle(QChar letter) const;
    // What a screen reader says of each of `names` in a folder beyond the name
    // (Volume::description): a track entry's title and length. Never throws: an entry that has
    // nothing to say, or a folder that is not there, gives an empty text.
    QStringList descriptions(const QString& dosFolder, const QStringList& names) const;

    // A conversion from the drive of `dosPath` has ended: an audio disc writes the verification
    // of what was read to its log, on a thread of its own (Volume::conversionEnded). Never throws.
    void conversionEnded(const QString& dosPath) const;

private:
    struct Located {
        std::shared_ptr<const Volume> volume;
        VolumePath path;
    };
    // The volume a path lies on and the path below its root.
    Located locate(const QString& dosPath) const;

    struct VolumeOfDrive {
        QByteArray root;
        QByteArray device;
        int media = -1;
        std::shared_ptr<Volume> volume;
    };

    DriveTable m_drives;
    QByteArray m_tempDir;
    VolumeFactory m_makeVolume;
    std::shared_ptr<Volume> m_temp;
    // Made once per drive, again when its folder or device changes: whether a drive's folder is a
    // disc image is settled once, though every path on the drive asks.
    mutable std::map<char16_t, VolumeOfDrive> m_volumes;
};

} // namespace conwav::files
