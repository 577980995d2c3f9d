/*
 * Opens the files that a disc image is made of and measures the audio they hold. SheetFolder keeps
 * the sheet's folder open and finds names below it; openData() then checks the file, records its
 * identity and size, and finds its audio length by its encoding: the whole file for raw samples,
 * the data chunk for WAVE, the decoded frames for FLAC. reopened() takes those facts for a second
 * descriptor on the same file, without measuring again. Checks are made on open descriptors, not
 * on paths, so that what was checked is what gets read. Failures become PlatformError with the
 * name as shown to the user.
 */
#include "platform/disc/imagefiles.h"

#include "platform/disc/sheettext.h"
#include "platform/error.h"
#include "platform/floor/io.h"
#include "platform/floor/riff.h"
#include "platform/floor/wholefile.h"
#include "platform/sound/moduledecoder.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace conwav::disc {

namespace {

// A WAVE file's chunks before its data: "fmt ", and a few others ("LIST", "fact", "bext").
constexpr int kMaxChunks = 64;
// In frames of 4 bytes, so the largest length in bytes is 2^42, far inside a qint64.
constexpr qint64 kFramesLimit = qint64(1) << 40;

QString systemReason(int error)
{
    return systemReasonText(error);
}

QString shownPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

// "album.cue" gives ".", "/album.cue" gives "/", and "/rips/album.cue" gives "/rips".
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

struct stat checkRegular(int fd, const QString& shown)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        throw PlatformError(Reason::InFile, { shown, systemReason(errno) });
    if (!S_ISREG(st.st_mode))
        throw PlatformError(Reason::NotRegular, { shown });
    return st;
}

// The entry of `folder` whose name is `name` without regard to case, if any.
QByteArray caseMatch(int folder, const QByteArray& name)
{
    // Opened anew rather than duplicated: a duplicate would share its read position with the
    // caller's descriptor, and closedir() closes the one it was given.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    // Until fdopendir() succeeds the descriptor is still ours to close.
    if (!dir) {
        ::close(fd);
        return {};
    }
    const QString wanted = QFile::decodeName(name);
    QByteArray found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray candidate(entry->d_name);
        if (candidate == "." || candidate == "..")
            continue;
        // Among several matches the smallest in byte order wins, so the result does not depend on
        // the order of readdir(): for "album.wav", "ALBUM.WAV" is taken before "Album.wav".
        if (QFile::decodeName(candidate).compare(wanted, Qt::CaseInsensitive) == 0
            && (found.isEmpty() || candidate < found))
            found = candidate;
    }
    ::closedir(dir);
    return found;
}

// openat that never goes through a link: a link fails with ELOOP, whatever it points to.
int openNoLink(int folder, const QByteArray& name, int flags)
{
    const int fd = ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    // With O_DIRECTORY, a link refused by O_NOFOLLOW can come back as ENOTDIR, the same as a plain
    // file. A look at the entry itself tells them apart; errno is then set in both cases, since
    // fstatat() may have changed it.
    if (fd < 0 && errno == ENOTDIR) {
        struct stat st { };
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

// Opens `name` in `folder`, exactly or else without regard to case.
int openIn(int folder, const QByteArray& name, int flags)
{
    const int fd = openNoLink(folder, name, flags);
    // Only a missing name leads to the search without case. A link or a forbidden file of the
    // exact name keeps its own error.
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const QByteArray other = caseMatch(folder, name);
    if (other.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return openNoLink(folder, other, flags);
}

// The file at `components` below `folder`, or -1 with errno.
int openBelow(int folder, const QList<QByteArray>& components)
{
    // Owns the folder reached so far, while `at` is the descriptor to search in. The caller's
    // folder is used first but never owned here.
    Fd dir;
    int at = folder;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QByteArray& c = components[i];
        // Refused wherever it stands, even in "a/../b.wav", which would stay below the folder.
        // ENOENT lets SheetFolder::open() go on to its next try.
        if (c == "..") {
            errno = ENOENT;
            return -1;
        }
        // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way it opens, and
        // checkRegular() then refuses it.
        if (i + 1 == components.size())
            return openIn(at, c, O_RDONLY | O_NONBLOCK);
        Fd next(openIn(at, c, O_RDONLY | O_DIRECTORY));
        if (next.get() < 0)
            return -1;
        dir = std::move(next);
        at = dir.get();
    }
    errno = ENOENT;
    return -1;
}

QByteArray windows1252ToUtf8(const QByteArray& name)
{
    return fromWindows1252(name).toUtf8();
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

// A WAVE file's "fmt " chunk: only PCM 16-bit stereo 44100 Hz.
void checkWaveFormat(const OpenedFile& file, const RiffChunk& chunk)
{
    if (chunk.length < 16)
        throw PlatformError(
            Reason::InFile, { file.shown }, PlatformError(Reason::FormatChunkTooShort));
    // Zeroed, so that fields beyond a short chunk read as 0; a chunk longer than 40 bytes is read
    // only that far.
    char fmt[40] = {};
    preadAll(file.fd.get(), fmt, std::min<qint64>(chunk.length, 40), chunk.body, file.shown);
    quint16 tag = le16(fmt);
    if (tag == 0xFFFE && chunk.length >= 40)
        tag = le16(fmt + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's first field
    const quint16 channels = le16(fmt + 2);
    const quint32 rate = le32(fmt + 4);
    const quint16 bits = le16(fmt + 14);
    // The last test is the block align: 2 channels of 2 bytes make 4 bytes a frame.
    if (tag != 1 || channels != 2 || rate != kDiscRate || bits != 16 || le16(fmt + 12) != 4)
        throw PlatformError(Reason::WaveNotCdAudio,
            { file.shown, QString::number(rate), QString::number(bits),
                QString::number(channels) });
}

// The PCM data of a WAVE file, found by walking its chunks.
void measureWave(OpenedFile& file, qint64 size)
{
    char head[kRiffHeaderBytes];
    if (size < kRiffHeaderBytes)
        throw PlatformError(Reason::NotAWaveFile, { file.shown });
    preadAll(file.fd.get(), head, kRiffHeaderBytes, 0, file.shown);
    const QByteArrayView header(head, kRiffHeaderBytes);
    if (riffForm(header) != RiffForm::Riff || riffType(header) != "WAVE")
        throw PlatformError(Reason::NotAWaveFile, { file.shown });
    bool format = false;
    bool data = false;
    walkRiffChunks(
        size, false, kMaxChunks,
        [&](qint64 at, char* out) {
            preadAll(file.fd.get(), out, kChunkHeaderBytes, at, file.shown);
        },
        [&](const RiffChunk& chunk) {
            // Tested before the bounds check below: a data chunk may claim more than the file
            // holds and is cut to it, while another chunk that does so is refused.
            if (chunk.is("data")) {
                if (!format)
                    throw PlatformError(Reason::DataBeforeFormat, { file.shown });
                // Programs that write as they record leave the length at 0 or at its largest:
                // the file's real end is what counts.
                file.start = chunk.body;
                // In a file of 1044 bytes with the body at 44, a length of 0 and one of 4294967295
                // both give 1000 bytes.
                file.bytes = chunk.length == 0 ? size - chunk.body
                                               : std::min(chunk.length, size - chunk.body);
                data = true;
                return false;
            }
            if (!chunk.inside(size))
                throw PlatformError(Reason::ChunkPastEnd, { file.shown });
            if (chunk.is("fmt ")) {
                checkWaveFormat(file, chunk);
                format = true;
            }
            return true;
        });
    if (!data)
        throw PlatformError(Reason::NoDataChunk, { file.shown });
}

// The frames of a FLAC stream, counted by decoding it to its end, no further than a stream of this
// file's size could hold (a frame of a few bytes can stand for 65535 frames of silence), and never
// beyond the longest file read. The decoder is left at the stream's start.
qint64 countFlacFrames(OpenedFile& file)
{
    struct stat st;
    const qint64 size = ::fstat(file.fd.get(), &st) == 0 ? qint64(st.st_size) : 0;
    // A file of 1000 bytes may count up to 65535000 frames. If the size is unknown or 0, the bound
    // is that of one byte, 65535.
    const qint64 bound = std::min(kFramesLimit, std::max<qint64>(size, 1) * 65535);
    constexpr qint64 kChunk = 65536;
    std::vector<qint16> buffer(size_t(kChunk) * 2);
    qint64 frames = 0;
    for (;;) {
        const qint64 got = file.flac->readShorts(buffer.data(), kChunk);
        if (got <= 0)
            break;
        frames += got;
        // measureFlac() turns this -1 into the "too long" error.
        if (frames > bound)
            return -1;
    }
    if (!file.flac->seek(0))
        throw PlatformError(Reason::FlacUndecodable, { file.shown, file.flac->error() });
    return frames;
}

// The decoder works on the file's own descriptor, which must therefore stay open as long as the
// decoder lives.
void makeDecoder(OpenedFile& file)
{
    try {
        file.flac = std::make_unique<sound::ModuleDecoder>(file.fd.get());
    } catch (const PlatformError& e) {
        throw PlatformError(Reason::Unreadable, { file.shown }, e);
    }
}

void measureFlac(OpenedFile& file)
{
    makeDecoder(file);
    const sound::ModuleDecoder::Info& info = file.flac->info();
    // Comes before any counting: countFlacFrames() has a buffer for two channels only.
    if (info.channels != 2 || info.rate != kDiscRate || !info.pcm16)
        throw PlatformError(Reason::FlacNotCdAudio,
            { file.shown, QString::number(info.rate), QString::number(info.channels) });
    qint64 frames = info.frames;
    // A stream whose header leaves its length unknown (0 samples, as encoders fed from a pipe
    // write it) is decoded once to learn it.
    if (frames == 0 || frames == std::numeric_limits<qint64>::max())
        frames = countFlacFrames(file);
    if (frames < 0 || frames > kFramesLimit)
        throw PlatformError(Reason::TooLongForDisc, { file.shown });
    // The length of the decoded audio, not of the file: 588 frames, one sector, count as 2352
    // bytes.
    file.bytes = frames * 4;
}

} // namespace

Fd openRegularFile(const QByteArray& path, qint64* size)
{
    OpenedRegular opened = openRegular(path);
    if (opened.failure == FileFailure::NotRegular)
        throw PlatformError(Reason::NotRegular, { shownPath(path) });
    if (opened.failure != FileFailure::None)
        throw PlatformError(Reason::InFile, { shownPath(path), systemReason(opened.error) });
    if (size)
        *size = opened.size;
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return.
    return std::move(opened.fd);
}

QByteArray readSheetFile(const QByteArray& path, qint64 limit)
{
    WholeFile whole = readWholeFile(path, limit);
    switch (whole.failure) {
    case FileFailure::None:
        break;
    case FileFailure::NotRegular:
        throw PlatformError(Reason::NotRegular, { shownPath(path) });
    case FileFailure::TooLarge:
        // The size first measured was within the limit, yet reading went past it: the file grew
        // meanwhile, and the error says so instead of blaming its size.
        if (whole.size <= limit)
            throw PlatformError(Reason::ChangedWhileRead, { shownPath(path) });
        throw PlatformError(Reason::FileOverBytes, { shownPath(path), QString::number(limit) });
    case FileFailure::CannotOpen:
    case FileFailure::CannotRead:
        throw PlatformError(Reason::InFile, { shownPath(path), systemReason(whole.error) });
    }
    // The size may change under us: a sheet that grew as it was read is not the one measured.
    if (whole.bytes.size() > whole.size)
        throw PlatformError(Reason::ChangedWhileRead, { shownPath(path) });
    return std::move(whole.bytes);
}

// Fills `out` whole or throws. Reading at a given offset leaves the descriptor's own position
// alone, so callers need no seek before or after.
void preadAll(int fd, char* out, qint64 length, qint64 offset, const QString& shown)
{
    const qint64 got = preadFull(fd, out, length, offset);
    if (got < 0)
        throw PlatformError(Reason::InFile, { shown, systemReason(errno) });
    if (got < length)
        throw PlatformError(Reason::ShorterThanExpected, { shown });
}

// Moving from `o` as a DataFacts takes only that part of it; its descriptor and decoder are still
// there for the two lines that follow.
OpenedFile::OpenedFile(OpenedFile&& o) noexcept
    : DataFacts(std::move(o))
    , fd(std::move(o.fd))
    , flac(std::move(o.flac))
{
}

// Here, where the decoder is a complete type; it goes before the descriptor it reads.
OpenedFile::~OpenedFile() = default;

// Takes over `fd`. The facts are copied from `first`, so a WAVE file's chunks are not walked and a
// FLAC stream is not counted a second time; a FLAC file does get a decoder of its own.
OpenedFile reopened(Fd fd, const DataFacts& first)
{
    OpenedFile file;
    static_cast<DataFacts&>(file) = first;
    file.fd = std::move(fd);
    const struct stat st = checkRegular(file.fd.get(), file.shown);
    // Device and inode together identify a file; the size is compared as well because the copied
    // start and length were measured against it.
    if (st.st_dev != first.device || st.st_ino != first.inode || st.st_size != first.size)
        throw PlatformError(Reason::ReplacedSinceOpened, { file.shown });
    if (file.encoding == DataEncoding::Flac)
        makeDecoder(file);
    return file;
}

SheetFolder::SheetFolder(const QByteArray& sheetPath)
    : m_folder(::open(folderOf(sheetPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_folder.get() < 0)
        throw PlatformError(
            Reason::SheetFolderUnreadable, { shownPath(sheetPath), systemReason(errno) });
}

// Tries each spelling of the name, and for each the path as written, then its last part alone in
// the sheet's folder. The first one that opens decides: if it is no regular file, that is the
// error and no further try is made.
Fd SheetFolder::open(const QByteArray& name) const
{
    const QString shown = decodeSheetText(name);
    // The system would stop reading the name at a NUL, and open another file.
    if (name.contains('\0'))
        throw PlatformError(Reason::NulInFileName, { shown });
    // The bytes as written come first. A name that is not UTF-8 is also tried as Windows-1252: the
    // single byte E9 becomes C3 A9, the UTF-8 form of "é".
    QList<QByteArray> spellings { name };
    if (!isUtf8(name))
        spellings << windows1252ToUtf8(name);
    // Holds the last failure other than a missing file, so that a refused link or a denied
    // permission is reported rather than "not found" when no try succeeds.
    int error = ENOENT;
    for (const QByteArray& spelling : spellings) {
        QByteArray slashed = spelling;
        slashed.replace('\\', '/');
        // "/rips/a.wav" and "C:\rips\a.wav" both count as absolute; their folders belong to
        // another machine or place and are not followed.
        const bool absolute = slashed.startsWith('/')
            || (slashed.size() >= 2 && slashed[1] == ':' && std::isalpha(uchar(slashed[0])));
        QList<QByteArray> components;
        for (const QByteArray& c : slashed.split('/')) {
            if (!c.isEmpty() && c != ".")
                components << c;
        }
        if (components.isEmpty())
            continue;
        // Removes a drive letter. It matters for "C:a.wav", a single component that becomes
        // "a.wav"; without a colon indexOf() gives -1 and 0 bytes go.
        if (absolute)
            components.front().remove(0, components.front().indexOf(':') + 1);
        QList<QList<QByteArray>> tries;
        if (!absolute)
            tries << components;
        // "rips\a.wav" is looked for as "rips/a.wav", then as "a.wav" beside the sheet;
        // "C:\rips\a.wav" only as "a.wav".
        if (absolute || components.size() > 1)
            tries << QList<QByteArray> { components.back() };
        for (const QList<QByteArray>& path : tries) {
            // "C:\" has nothing left once its letter is removed.
            if (path.back().isEmpty())
                continue;
            Fd fd(openBelow(m_folder.get(), path));
            if (fd.get() >= 0) {
                checkRegular(fd.get(), shown);
                return fd;
            }
            if (errno != ENOENT)
                error = errno;
        }
    }
    if (error == ELOOP)
        throw PlatformError(Reason::SymlinkNotFollowed, { shown });
    if (error != ENOENT)
        throw PlatformError(Reason::InFile, { shown, systemReason(error) });
    throw PlatformError(Reason::NotInSheetFolder, { shown });
}

OpenedFile SheetFolder::openData(const DataFile& file) const
{
    OpenedFile opened;
    opened.shown = decodeSheetText(file.name);
    opened.encoding = file.encoding;
    opened.fd = open(file.name);
    // open() has already refused anything but a regular file; this call is for the identity and
    // size that reopened() compares later.
    const struct stat st = checkRegular(opened.fd.get(), opened.shown);
    const qint64 size = st.st_size;
    opened.device = st.st_dev;
    opened.inode = st.st_ino;
    opened.size = size;
    switch (file.encoding) {
    case DataEncoding::Little:
    case DataEncoding::Big:
        opened.bytes = size;
        break;
    case DataEncoding::Wave: {
        // Many programs write WAVE for any sound file, FLAC included.
        char magic[4] = {};
        if (size >= 4)
            preadAll(opened.fd.get(), magic, 4, 0, opened.shown);
        // A file under 4 bytes leaves `magic` zeroed, does not match, and is refused by
        // measureWave().
        if (std::memcmp(magic, "fLaC", 4) == 0) {
            // Records what the file is rather than what the sheet says, so that reopened() makes a
            // decoder for it too.
            opened.encoding = DataEncoding::Flac;
            measureFlac(opened);
        } else {
            measureWave(opened, size);
        }
        break;
    }
    case DataEncoding::Flac:
        measureFlac(opened);
        break;
    }
    return opened;
}

} // namespace conwav::disc
