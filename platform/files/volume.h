#pragma once

// What a drive letter leads to. Every kind of drive is one of these: a folder (a mounted volume,
// a folder mapped with --drive, the root file system), or an audio disc (a CD in a drive, a disc
// image mapped with --drive) whose track entries and quality folders are made from its table of
// contents and its audio. FileSystem picks the volume by the path's letter and asks it; it never
// asks what kind of volume it has.
//
//   VolumePath p { { "Mono", "8Bit", "11025Hz", "Piste01.wav" }, dosPath };
//   volume.files({});             // the files of the root (folders left out)
//   volume.stat(p).size;          // throws when nothing is there
//   auto file = volume.open(p);   // checked now, before anything is written anywhere
//   file->copyTo(fd);             // the whole file at fd's current position
//
// Components come checked: never empty, ".", "..", nor holding "/" or NUL. They are matched
// exactly, else without regard to case. Every failure throws PlatformError.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace conwav::files {

struct Drive;

// A path below a volume's root, and the path as the program spelled it, for messages.
struct VolumePath {
    QStringList components; // {} is the root
    QString shown; // "E:\Mono\8Bit\11025Hz\Piste01.wav"

    // The entry `name` of this folder (`shown` is the folder's, ready for a name).
    VolumePath child(const QString& name) const
    {
        return { components + QStringList { name }, shown + name };
    }
};

struct VolumeStat {
    enum class Type { File, Folder, Other };
    Type type = Type::Other; // Other: a device, a FIFO, a socket, a link that leads nowhere
    qint64 size = 0; // bytes, for a file
};

// A folder kept for a run of look-ups of the files in it: an estimate asks for every selected
// track of one quality folder, and the folder is found once for all of them. It sees the folder
// as it is when made (a change made since the last run is seen); a change made during the run
// may be seen or not.
class VolumeFolder {
public:
    virtual ~VolumeFolder() = default;
    // What Volume::stat says of the entry `name` of the folder; `name` is a checked component.
    virtual VolumeStat stat(const QString& name) const = 0;
};

// Thrown by the copyTo() of a file opened for a worker when it cannot be made there after all
// (the kept audio it was to be made from is gone): it is copied in its turn instead.
struct NotMadeAhead { };

// A file opened for copying.
class VolumeFile {
public:
    virtual ~VolumeFile() = default;
    // Writes the whole file at fd's current position. After a failure fd holds part of it.
    virtual void copyTo(int fd) = 0;
};

class Volume {
public:
    virtual ~Volume() = default;

    // The names of the files in a folder, as the volume spells them, in no particular order:
    // no folders, no hidden files. Listing an audio disc's root reads its table of contents again
    // (the disc may have been changed since).
    virtual QStringList files(const VolumePath& folder) const = 0;
    virtual VolumeStat stat(const VolumePath& path) const = 0;
    // The folder for a run of look-ups; never throws: when nothing is there, each look-up fails
    // as stat() would. By default each look-up is a stat() of the whole path.
    virtual std::unique_ptr<VolumeFolder> folder(const VolumePath& path) const;
    // Throws unless the path is a file that can be read.
    virtual std::unique_ptr<VolumeFile> open(const VolumePath& path) const = 0;
    // Like open(), for a file that takes work to make (a track of a disc image, or of a CD whose
    // audio is kept): its copyTo() may run on another thread, at the same time as other such
    // files and as this volume's own use, and may throw NotMadeAhead. nullptr where the file is
    // plainly read (a folder's) or where one reader at a time is best (a CD in a drive, for a
    // track not kept). Throws as open() does.
    virtual std::unique_ptr<VolumeFile> openForWorker(const VolumePath& path) const;

    // The disc's own title (CD-Text, a sheet's TITLE) once the disc has been read; empty for a
    // folder, a disc without one, or one not read yet. Never reads anything.
    virtual QString title() const { return QString(); }
    // What a screen reader says of an entry beyond its name: a track entry's title, where the
    // disc gives one, and its length ("Premier morceau, 3 min 25 s"). Empty for a folder's files
    // and for a disc not read yet. Never reads anything.
    virtual QString description(const VolumePath& path) const
    {
        Q_UNUSED(path);
        return QString();
    }
    // A conversion from this volume has ended: an audio disc reports the checksums of what was
    // read, and their verification, to its log. Returns at once.
    virtual void conversionEnded() const { }

    // The native path of an existing entry; an audio disc has none and throws.
    virtual QByteArray nativePath(const VolumePath& path) const;
    // For an entry about to be created: the parent must exist; the last component is the
    // existing entry that matches it without regard to case, else the name as given.
    virtual QByteArray nativePathNew(const VolumePath& path) const;
};

// Makes the volume of a drive. Called again only when the drive's folder or device changes.
using VolumeFactory = std::function<std::shared_ptr<Volume>(const Drive& drive)>;

// Every drive a folder (one that is missing, or a drive without one, lists nothing and has no
// files). The machine's own factory, which also knows audio discs, is volumes::machineVolume
// (platform/volumes), above both this layer and the disc layer.
std::shared_ptr<Volume> folderVolume(const Drive& drive);

} // namespace conwav::files
