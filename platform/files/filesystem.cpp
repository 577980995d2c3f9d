/*
 * Answers questions about DOS-form paths by handing them to the volume behind the drive letter.
 * locate() is the common step: it checks the form of the path, splits it into components, sends
 * the temporary folder to a volume of its own, and otherwise takes the drive's volume from a cache
 * keyed by letter. That cache changes inside const methods and has no lock, so even look-ups must
 * stay on one thread.
 */
#include "platform/files/filesystem.h"

#include "platform/error.h"
#include "platform/files/foldervolume.h"
#include "platform/files/names.h"

#include <QStringTokenizer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Debug and info messages stay off unless the logging rules turn them on.
Q_LOGGING_CATEGORY(lcFiles, "conwav.files", QtWarningMsg)

namespace conwav::files {

namespace {

// The components of "X:\a\b" below its drive; refuses what could leave the drive.
QStringList components(const QString& dosPath)
{
    // Read in place: an estimate looks up every selected track's path.
    QStringView rest = QStringView(dosPath).sliced(2);
    if (rest.startsWith(u'\\'))
        rest = rest.sliced(1);
    // One closing backslash is allowed, so "E:\Mono\8Bit\" gives the same two components as
    // "E:\Mono\8Bit". A second one leaves an empty component, which is refused below.
    if (rest.endsWith(u'\\'))
        rest.chop(1);
    QStringList parts;
    if (rest.isEmpty())
        return parts;
    parts.reserve(rest.count(u'\\') + 1);
    for (const QStringView c : QStringTokenizer(rest, u'\\')) {
        // A folder volume joins components with "/" and passes them on as C strings, so a "/"
        // would add a level and a NUL would cut the path short.
        if (c.isEmpty() || c == u"." || c == u".." || c.contains(u'/') || c.contains(QChar(0)))
            throw PlatformError(Reason::NoSuchFile, { dosPath });
        parts.append(c.toString());
    }
    return parts;
}

} // namespace

// m_temp reads the member, as the parameter has been moved from by then; this relies on m_tempDir
// being declared before m_temp.
FileSystem::FileSystem(DriveTable drives, QByteArray tempDir, VolumeFactory volumes)
    : m_drives(std::move(drives))
    , m_tempDir(std::move(tempDir))
    , m_makeVolume(std::move(volumes))
    , m_temp(std::make_shared<FolderVolume>(m_tempDir))
{
}

void FileSystem::conversionEnded(const QString& dosPath) const
{
    try {
        locate(dosPath).volume->conversionEnded();
    } catch (const PlatformError&) {
        // A drive gone since: nothing to report.
    }
}

FileSystem::Located FileSystem::locate(const QString& dosPath) const
{
    // The length test comes first because at(1) here and sliced(2) in components() need two
    // characters.
    if (dosPath.size() < 2 || dosPath.at(1) != u':' || !dosPath.at(0).isLetter())
        throw PlatformError(Reason::NoSuchFile, { dosPath });
    const Drive* drive = m_drives.find(dosPath.at(0));
    if (!drive)
        throw PlatformError(Reason::NoSuchFile, { dosPath });

    Located at;
    at.path.components = components(dosPath);
    at.path.shown = dosPath;
    // "C:\Windows\Temp" is the user's temporary folder.
    if (drive->letter == u'C' && at.path.components.size() >= 2
        && at.path.components.at(0).compare(u"Windows", Qt::CaseInsensitive) == 0
        && at.path.components.at(1).compare(u"Temp", Qt::CaseInsensitive) == 0) {
        // "C:\Windows\Temp\ConWav\Piste01.wav" keeps "ConWav" and "Piste01.wav", looked up below
        // the temporary folder, while errors still show the full path.
        at.path.components.remove(0, 2);
        at.volume = m_temp;
        return at;
    }
    // The first use of a letter adds an entry with a null volume, which makes the test below build
    // one.
    VolumeOfDrive& known = m_volumes[drive->letter.unicode()];
    if (!known.volume || known.root != drive->root || known.device != drive->device
        || known.media != drive->media) {
        known.root = drive->root;
        known.device = drive->device;
        known.media = drive->media;
        known.volume = m_makeVolume(*drive);
    }
    at.volume = known.volume;
    return at;
}

QByteArray FileSystem::resolve(const QString& dosPath) const
{
    const Located at = locate(dosPath);
    return at.volume->nativePath(at.path);
}

QByteArray FileSystem::resolveNew(const QString& dosPath) const
{
    const Located at = locate(dosPath);
    return at.volume->nativePathNew(at.path);
}

void FileSystem::createFolder(const QString& dosPath) const
{
    const QByteArray path = resolveNew(dosPath);
    // resolveNew() gives an existing entry's own spelling, so asking for "mono" beside "Mono"
    // fails here instead of making a second folder.
    if (::mkdir(path.constData(), 0700) != 0)
        throw PlatformError(Reason::CannotCreateFolder, { dosPath, systemReasonText(errno) });
}

qint64 FileSystem::fileLength(const QString& dosPath) const
{
    const Located at = locate(dosPath);
    // Only the length is read: a file that may not be opened still has one, and the conversion
    // is where reading it fails.
    const VolumeStat st = at.volume->stat(at.path);
    if (st.type != VolumeStat::Type::File)
        throw PlatformError(Reason::NotAFile, { dosPath });
    return st.size;
}

FileSystem::Folder::Folder(const FileSystem& files, QString dosFolder)
    : m_files(files)
    , m_dosFolder(std::move(dosFolder))
{
    // Without the closing backslash, folder and name would run together; m_folder stays null and
    // look-ups take the joined text as it is.
    if (!m_dosFolder.endsWith(u'\\'))
        return;
    try {
        Located at = files.locate(m_dosFolder);
        m_folder = at.volume->folder(at.path);
        // The opened folder may refer to its volume, as FolderVolume's does, so the volume is kept
        // too. It is declared before m_folder and thus destroyed after it.
        m_volume = std::move(at.volume);
    } catch (const PlatformError&) {
        // Each look-up says why, as fileLength() does.
    }
}

qint64 FileSystem::Folder::fileLength(const QString& name) const
{
    // A name that is not one component is looked up as the whole path would be.
    const auto separator = [](QChar c) {
        return c == u'\\' || c == u'/' || c.isNull();
    };
    const QStringView n(name);
    if (!m_folder || n.isEmpty() || n == u"." || n == u".."
        || std::any_of(n.begin(), n.end(), separator))
        return m_files.fileLength(m_dosFolder + name);
    const VolumeStat st = m_folder->stat(name);
    if (st.type != VolumeStat::Type::File)
        throw PlatformError(Reason::NotAFile, { m_dosFolder + name });
    return st.size;
}

FileSystem::Folder FileSystem::folder(const QString& dosFolder) const
{
    return Folder(*this, dosFolder);
}

QString FileSystem::discTitle(QChar letter) const
{
    // Only looks in the cache: asking for a title neither makes a volume nor adds an entry. Keys
    // are upper case, hence toUpper().
    const auto known = m_volumes.find(letter.toUpper().unicode());
    const Drive* drive = m_drives.find(letter);
    // A disc ejected or changed since it was read has no title to show.
    if (known == m_volumes.end() || !known->second.volume || !drive
        || known->second.root != drive->root || known->second.device != drive->device
        || known->second.media != drive->media)
        return QString();
    return known->second.volume->title();
}

QStringList FileSystem::descriptions(const QString& dosFolder, const QStringList& names) const
{
    QStringList out;
    out.reserve(names.size());
    try {
        const Located at = locate(dosFolder);
        for (const QString& name : names)
            out.append(at.volume->description(at.path.child(name)));
    } catch (const PlatformError&) {
        // A failure part-way drops the texts already gathered, and the loop below still gives one
        // text per name.
        out.clear();
    }
    while (out.size() < names.size())
        out.append(QString());
    return out;
}

QStringList FileSystem::list(const QString& dosFolder, const QString& pattern) const
{
    // "e: [CD audio]" becomes "E:", whereas "E:\Mono" has a backslash third and is kept.
    const QString folder = dosFolder.size() >= 2 && dosFolder.at(1) == u':'
            && (dosFolder.size() == 2 || dosFolder.at(2) == u' ')
        ? DriveTable::driveText(dosFolder)
        : dosFolder;
    const Located at = locate(folder);
    QStringList names = at.volume->files(at.path);
    names.removeIf([&](const QString& name) { return !matchesPattern(name, pattern); });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names differing only in case tie above; comparing their bytes keeps the order
        // independent of how the folder was read.
        return c != 0 ? c < 0 : encodeName(a) < encodeName(b);
    });
    return names;
}

} // namespace conwav::files
