#include "platform/files/filesystem.h"

#include "platform/disc/discvolume.h"
#include "platform/error.h"
#include "platform/files/names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

Q_LOGGING_CATEGORY(lcFiles, "conwav.files", QtWarningMsg)

namespace conwav::files {

namespace {

QString noSuchFile(const QString& dosPath)
{
    return QStringLiteral("no such file: ") + dosPath;
}

QString systemReason(const QString& what, int err)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

struct Split {
    QByteArray base; // native folder the components start from
    QStringList components;
};

// The components of "X:\a\b" below its drive; refuses what could leave the drive.
QStringList components(const QString& dosPath)
{
    QString rest = dosPath.mid(2);
    if (rest.startsWith(u'\\'))
        rest.remove(0, 1);
    if (rest.endsWith(u'\\'))
        rest.chop(1);
    QStringList parts;
    if (!rest.isEmpty())
        parts = rest.split(u'\\');
    for (const QString& c : std::as_const(parts)) {
        if (c.isEmpty() || c == u"." || c == u".." || c.contains(u'/') || c.contains(QChar(0)))
            throw PlatformError(noSuchFile(dosPath));
    }
    return parts;
}

const Drive& driveOf(const FileSystem& fs, const QString& dosPath)
{
    if (dosPath.size() < 2 || dosPath.at(1) != u':' || !dosPath.at(0).isLetter())
        throw PlatformError(noSuchFile(dosPath));
    const Drive* drive = fs.drives().find(dosPath.at(0));
    if (!drive)
        throw PlatformError(noSuchFile(dosPath));
    return *drive;
}

// What an audio disc drive reads from: an optical drive's device when no disc of it is mounted
// (an audio CD cannot be), or a disc image mapped on the letter. Empty for an ordinary folder.
QByteArray discSource(const Drive& drive)
{
    if (drive.kind == Drive::Kind::Optical && drive.root.isEmpty())
        return drive.device;
    struct stat st;
    if (!drive.root.isEmpty() && ::stat(drive.root.constData(), &st) == 0 && S_ISREG(st.st_mode)
        && disc::isDiscImage(drive.root))
        return drive.root;
    return {};
}

// Splits "X:\a\b" into the drive's folder and its components.
Split split(const FileSystem& fs, const Drive& drive, bool onDisc, const QString& dosPath)
{
    Split s;
    s.components = components(dosPath);
    // An optical drive without a disc has no folder at all, and a disc has no native path.
    if (drive.root.isEmpty() || onDisc)
        throw PlatformError(noSuchFile(dosPath));
    s.base = drive.root;
    // "C:\Windows\Temp" is the user's temporary folder.
    if (drive.letter == u'C' && s.components.size() >= 2
        && s.components.at(0).compare(u"Windows", Qt::CaseInsensitive) == 0
        && s.components.at(1).compare(u"Temp", Qt::CaseInsensitive) == 0) {
        s.base = fs.tempDir();
        s.components.remove(0, 2);
    }
    return s;
}

// The native path of "X:\\a\\b" spelled exactly as given, for a path that needs nothing else:
// on an ordinary folder drive, outside the temporary folder, every component a plain name.
// Empty otherwise.
QByteArray plainPath(const Drive& drive, bool onDisc, const QString& dosPath)
{
    if (drive.root.isEmpty() || onDisc || drive.letter == u'C')
        return {};
    QStringView rest = QStringView(dosPath).mid(2);
    if (rest.startsWith(u'\\'))
        rest = rest.mid(1);
    if (rest.endsWith(u'\\'))
        rest.chop(1);
    if (rest.isEmpty())
        return drive.root;
    for (const QStringView c : rest.tokenize(u'\\')) {
        if (c.isEmpty() || c == u"." || c == u".." || c.contains(u'/') || c.contains(QChar(0)))
            return {};
    }
    QByteArray relative = encodeName(rest.toString());
    relative.replace('\\', '/');
    return joined(drive.root, relative);
}

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

FileSystem::FileSystem(DriveTable drives, QByteArray tempDir)
    : m_drives(std::move(drives))
    , m_tempDir(std::move(tempDir))
{
}

QByteArray FileSystem::matchComponent(const QByteArray& folder, const QString& name) const
{
    const QByteArray exact = encodeName(name);
    if (exists(joined(folder, exact)))
        return exact;
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    FolderIndex& index = m_folders[folder];
    if (index.device != quint64(st.st_dev) || index.inode != quint64(st.st_ino)
        || index.mtimeNs != nanoseconds(st.st_mtim) || index.ctimeNs != nanoseconds(st.st_ctim)
        || index.byFoldedName.isEmpty()) {
        index = FolderIndex();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
        if (!dir) {
            m_folders.erase(folder);
            return {};
        }
        while (const dirent* e = ::readdir(dir.get())) {
            const QByteArray entry(e->d_name);
            if (entry == "." || entry == "..")
                continue;
            QByteArray& best = index.byFoldedName[decodeName(entry).toCaseFolded()];
            if (best.isEmpty() || entry < best)
                best = entry;
        }
        index.device = quint64(st.st_dev);
        index.inode = quint64(st.st_ino);
        index.mtimeNs = nanoseconds(st.st_mtim);
        index.ctimeNs = nanoseconds(st.st_ctim);
    }
    return index.byFoldedName.value(name.toCaseFolded());
}

QByteArray FileSystem::resolveWithStat(const QString& dosPath, struct stat& st) const
{
    const Drive& drive = driveOf(*this, dosPath);
    const bool disc = !discSourceOf(drive).isEmpty();
    // Most paths are spelled as they are on disk: one look-up settles them.
    if (const QByteArray exact = plainPath(drive, disc, dosPath);
        !exact.isEmpty() && ::stat(exact.constData(), &st) == 0)
        return exact;

    const Split s = split(*this, drive, disc, dosPath);
    QByteArray path = s.base;
    for (const QString& c : s.components) {
        const QByteArray name = matchComponent(path, c);
        if (name.isEmpty())
            throw PlatformError(noSuchFile(dosPath));
        path = joined(path, name);
    }
    if (::stat(path.constData(), &st) != 0) {
        // A link that leads nowhere is still an entry of its folder.
        if (::lstat(path.constData(), &st) != 0)
            throw PlatformError(noSuchFile(dosPath));
    }
    return path;
}

QByteArray FileSystem::resolve(const QString& dosPath) const
{
    struct stat st;
    return resolveWithStat(dosPath, st);
}

QByteArray FileSystem::resolveNew(const QString& dosPath) const
{
    const Drive& drive = driveOf(*this, dosPath);
    Split s = split(*this, drive, !discSourceOf(drive).isEmpty(), dosPath);
    if (s.components.isEmpty())
        throw PlatformError(noSuchFile(dosPath));
    const QString leaf = s.components.takeLast();
    QByteArray path = s.base;
    for (const QString& c : std::as_const(s.components)) {
        const QByteArray name = matchComponent(path, c);
        if (name.isEmpty())
            throw PlatformError(noSuchFile(dosPath));
        path = joined(path, name);
    }
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw PlatformError(noSuchFile(dosPath));
    const QByteArray name = matchComponent(path, leaf);
    return joined(path, name.isEmpty() ? encodeName(leaf) : name);
}

void FileSystem::createFolder(const QString& dosPath) const
{
    const QByteArray path = resolveNew(dosPath);
    if (::mkdir(path.constData(), 0700) != 0)
        throw PlatformError(systemReason(QStringLiteral("cannot create ") + dosPath, errno));
}

QStringList FileSystem::list(const QString& dosFolder, const QString& pattern) const
{
    const QString folder = dosFolder.size() >= 2 && dosFolder.at(1) == u':'
            && (dosFolder.size() == 2 || dosFolder.at(2) == u' ')
        ? DriveTable::driveText(dosFolder)
        : dosFolder;
    const auto byName = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : encodeName(a) < encodeName(b);
    };
    // Listing a disc's root is choosing that drive: the disc in it now is the one read.
    if (const auto onDisc = this->onDisc(folder, true)) {
        QStringList names;
        for (const disc::Entry& e : onDisc->volume->list(onDisc->components)) {
            if (!e.folder && matchesPattern(e.name, pattern))
                names.append(e.name);
        }
        std::sort(names.begin(), names.end(), byName);
        return names;
    }
    const QByteArray path = resolve(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
        throw PlatformError(systemReason(QStringLiteral("cannot list ") + dosFolder, errno));

    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            // A disc that cannot be read half-way is no listing at all.
            if (errno != 0)
                throw PlatformError(
                    systemReason(QStringLiteral("cannot list ") + dosFolder, errno));
            break;
        }
        const QByteArray entry(e->d_name);
        // Hidden files, as a file manager hides them.
        if (entry.startsWith('.'))
            continue;
        struct stat st;
        if (::stat(joined(path, entry).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QString name = decodeName(entry);
        if (matchesPattern(name, pattern))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), byName);
    return names;
}

const QByteArray& FileSystem::discSourceOf(const Drive& drive) const
{
    // Whether a drive's folder is a disc image is settled once for that folder: every path on
    // the drive asks it.
    SourceOfDrive& known = m_sources[drive.letter.unicode()];
    if (!known.settled || known.root != drive.root || known.device != drive.device) {
        known.settled = true;
        known.root = drive.root;
        known.device = drive.device;
        known.source = discSource(drive);
    }
    return known.source;
}

std::optional<FileSystem::DiscPath> FileSystem::onDisc(const QString& dosPath, bool fresh) const
{
    const Drive& drive = driveOf(*this, dosPath);
    const QByteArray source = discSourceOf(drive);
    if (source.isEmpty())
        return std::nullopt;
    DiscPath found;
    found.components = components(dosPath);
    DiscCache& cached = m_discs[drive.letter.unicode()];
    if (fresh || !cached.volume || cached.source != source) {
        cached = DiscCache();
        try {
            cached.volume = disc::DiscVolume::open(source);
        } catch (const PlatformError& e) {
            qCDebug(lcFiles) << "no disc in" << dosPath.left(2) << e.reason();
            throw;
        }
        cached.source = source;
    }
    found.volume = cached.volume;
    return found;
}

} // namespace conwav::files
