#include "platform/files/filesystem.h"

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

// The entry of `folder` that is `name` exactly, or else the first in byte order that equals it
// without regard to case. Empty when there is none.
QByteArray matchComponent(const QByteArray& folder, const QString& name)
{
    const QByteArray exact = encodeName(name);
    if (exists(joined(folder, exact)))
        return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return {};
    QByteArray best;
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        if (decodeName(entry).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (best.isEmpty() || entry < best)
            best = entry;
    }
    return best;
}

struct Split {
    QByteArray base; // native folder the components start from
    QStringList components;
};

// Splits "X:\a\b" into the drive's folder and its components; refuses what could leave the drive.
Split split(const FileSystem& fs, const QString& dosPath)
{
    if (dosPath.size() < 2 || dosPath.at(1) != u':' || !dosPath.at(0).isLetter())
        throw PlatformError(noSuchFile(dosPath));
    const Drive* drive = fs.drives().find(dosPath.at(0));
    if (!drive)
        throw PlatformError(noSuchFile(dosPath));
    QString rest = dosPath.mid(2);
    if (rest.startsWith(u'\\'))
        rest.remove(0, 1);
    if (rest.endsWith(u'\\'))
        rest.chop(1);
    // An optical drive without a disc has no folder at all.
    if (drive->root.isEmpty())
        throw PlatformError(noSuchFile(dosPath));
    Split s;
    s.base = drive->root;
    if (!rest.isEmpty())
        s.components = rest.split(u'\\');
    for (const QString& c : std::as_const(s.components)) {
        if (c.isEmpty() || c == u"." || c == u".." || c.contains(u'/') || c.contains(QChar(0)))
            throw PlatformError(noSuchFile(dosPath));
    }
    // "C:\Windows\Temp" is the user's temporary folder.
    if (drive->letter == u'C' && s.components.size() >= 2
        && s.components.at(0).compare(u"Windows", Qt::CaseInsensitive) == 0
        && s.components.at(1).compare(u"Temp", Qt::CaseInsensitive) == 0) {
        s.base = fs.tempDir();
        s.components.remove(0, 2);
    }
    return s;
}

} // namespace

FileSystem::FileSystem(DriveTable drives, QByteArray tempDir)
    : m_drives(std::move(drives))
    , m_tempDir(std::move(tempDir))
{
}

QByteArray FileSystem::resolve(const QString& dosPath) const
{
    const Split s = split(*this, dosPath);
    QByteArray path = s.base;
    for (const QString& c : s.components) {
        const QByteArray name = matchComponent(path, c);
        if (name.isEmpty())
            throw PlatformError(noSuchFile(dosPath));
        path = joined(path, name);
    }
    if (!exists(path))
        throw PlatformError(noSuchFile(dosPath));
    return path;
}

QByteArray FileSystem::resolveNew(const QString& dosPath) const
{
    Split s = split(*this, dosPath);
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
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : encodeName(a) < encodeName(b);
    });
    return names;
}

} // namespace conwav::files
