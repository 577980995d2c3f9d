#include "platform/disc/discvolume.h"

#include "platform/disc/cd.h"
#include "platform/disc/cddrive.h"
#include "platform/disc/converter.h"
#include "platform/disc/drivesettings.h"
#include "platform/disc/image.h"
#include "platform/disc/imagesource.h"
#include "platform/disc/keptaudio.h"
#include "platform/disc/log.h"
#include "platform/disc/quality.h"
#include "platform/disc/riff.h"
#include "platform/disc/source.h"
#include "platform/disc/trackreader.h"

#include <QFile>
#include <QScopeGuard>

#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cdio/device.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conwav::disc {

namespace {

const QString kDefaultLabel = QStringLiteral("CD audio");

// "Piste07.wav": built directly, since listings make one per track.
QString trackName(int number, const char* extension)
{
    const char16_t name[] = { u'P', u'i', u's', u't', u'e', char16_t(u'0' + number / 10 % 10),
        char16_t(u'0' + number % 10), u'.', char16_t(extension[0]), char16_t(extension[1]),
        char16_t(extension[2]) };
    return QString(reinterpret_cast<const QChar*>(name), std::size(name));
}

template <typename Table> int find(const Table& table, QStringView name)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (name.compare(QStringView(table[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The number in a track's name ("piste07.WAV" with extension "wav" gives 7), matched as the
// names that trackName() makes, without regard to case; -1 for any other name.
int trackNumber(QStringView name, QStringView extension)
{
    if (name.size() != 8 + extension.size() || name.at(7) != u'.')
        return -1;
    const char16_t tens = name.at(5).unicode();
    const char16_t units = name.at(6).unicode();
    if (tens < u'0' || tens > u'9' || units < u'0' || units > u'9')
        return -1;
    if (name.first(5).compare(u"Piste", Qt::CaseInsensitive) != 0
        || name.sliced(8).compare(extension, Qt::CaseInsensitive) != 0)
        return -1;
    return (tens - u'0') * 10 + (units - u'0');
}

// Tracks are in disc order, so by number.
const Track* trackOf(const std::vector<Track>& tracks, int number)
{
    const auto at = std::lower_bound(
        tracks.begin(), tracks.end(), number, [](const Track& t, int n) { return t.number < n; });
    return at != tracks.end() && at->number == number ? &*at : nullptr;
}

// What a path names: the root, a folder of the tree (depth 1 to 3), a track entry or a WAV.
struct Node {
    int depth = 0; // folders: number of components; files: -1
    Quality quality;
    const Track* track = nullptr;
    bool wav = false;
};

void writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw PlatformError(
                QStringLiteral("write: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO))));
        data += n;
        size -= n;
    }
}

void writeAll(int fd, const QByteArray& bytes)
{
    writeAll(fd, bytes.constData(), bytes.size());
}

[[noreturn]] void readFailed(int err)
{
    throw PlatformError(QStringLiteral("read: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
}

// Refusals that mean "not between these two files": the next way is tried.
bool unsupported(int err)
{
    return err == ENOSYS || err == EXDEV || err == EOPNOTSUPP || err == EINVAL || err == EBADF
        || err == EPERM;
}

// A window of a file mapped in memory and populated from the page cache; unmapped when dropped.
class MappedWindow {
public:
    MappedWindow() = default;
    MappedWindow(int fd, qint64 base, qint64 length)
        : m_base(base)
        , m_length(length)
    {
        // Populated at once: cheaper than a fault per page as write reads it.
        m_map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, base);
        if (m_map == MAP_FAILED)
            m_error = errno;
    }
    MappedWindow(MappedWindow&& other) noexcept { *this = std::move(other); }
    MappedWindow& operator=(MappedWindow&& other) noexcept
    {
        std::swap(m_map, other.m_map);
        std::swap(m_base, other.m_base);
        std::swap(m_length, other.m_length);
        std::swap(m_error, other.m_error);
        return *this;
    }
    ~MappedWindow()
    {
        if (m_map != MAP_FAILED)
            ::munmap(m_map, size_t(m_length));
    }

    bool mapped() const { return m_map != MAP_FAILED; }
    int error() const { return m_error; }
    const char* data() const { return static_cast<const char*>(m_map); }
    qint64 base() const { return m_base; }
    qint64 length() const { return m_length; }

private:
    void* m_map = MAP_FAILED;
    qint64 m_base = 0;
    qint64 m_length = 0;
    int m_error = 0;
};

// Hands the kernel windows of the file mapped in memory to write: the bytes go from the image's
// pages to the output's without the program touching them (a file cut short meanwhile makes
// write fail with EFAULT; nothing here reads the mapping). A few MiB at a time keep the resident
// memory small. Populating a window's page tables takes about a tenth of the copy, so the next
// window is mapped on a helper thread while this one is written. False, with nothing written,
// when the file cannot be mapped.
bool writeMapped(int in, qint64& offset, qint64& left, int out)
{
    constexpr qint64 kWindow = qint64(4) << 20;
    constexpr qint64 kWrite = qint64(1) << 20;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 first = offset / page * page;
    MappedWindow window(in, first, std::min(kWindow, offset - first + left));
    if (!window.mapped())
        return false;
    while (left > 0) {
        if (!window.mapped())
            readFailed(window.error());
        // What follows this window, from its end: page-aligned, as the first one's start.
        const qint64 nextBase = window.base() + window.length();
        const qint64 nextLength = std::min(kWindow, offset + left - nextBase);
        std::future<MappedWindow> next;
        if (nextLength > 0) {
            try {
                next = std::async(std::launch::async,
                    [in, nextBase, nextLength] { return MappedWindow(in, nextBase, nextLength); });
            } catch (const std::system_error&) {
                // No thread to spare: mapped in line below.
            }
        }
        for (qint64 at = offset - window.base(); at < window.length();) {
            const ssize_t n
                = ::write(out, window.data() + at, size_t(std::min(kWrite, window.length() - at)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EFAULT)
                throw PlatformError(QStringLiteral("an image's file is shorter than its table"));
            if (n <= 0)
                throw PlatformError(
                    QStringLiteral("write: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO))));
            at += n;
            offset += n;
            left -= n;
        }
        if (nextLength > 0)
            window = next.valid() ? next.get() : MappedWindow(in, nextBase, nextLength);
    }
    return true;
}

// One byte range of an image appended to `out` as the disc holds it: silence; samples handed to
// the kernel to copy; or read, swapped to little endian and written where they are stored big
// endian or where the kernel's ways do not apply. The WAV header puts the output 44 bytes off the
// image's page boundaries, and copy_file_range and sendfile then copy every page in two pieces,
// a third slower than cp: they are used where the two line up (a WAVE file's data, after its own
// 44-byte header), the mapped file is written elsewhere.
void copyRange(const ByteRange& range, int out)
{
    constexpr size_t kBlock = size_t(1) << 20;
    qint64 offset = range.offset;
    qint64 left = range.length;
    const off_t position = ::lseek(out, 0, SEEK_CUR);
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (range.fd >= 0 && !range.bigEndian && position >= 0 && (position - offset) % page != 0)
        writeMapped(range.fd, offset, left, out);
    if (range.fd >= 0 && !range.bigEndian) {
        for (int way = 0; way < 2 && left > 0; ++way) {
            bool copied = false;
            while (left > 0) {
                const size_t n = size_t(std::min<qint64>(left, qint64(1) << 30));
                loff_t from = offset;
                off_t at = offset;
                const ssize_t done = way == 0
                    ? ::copy_file_range(range.fd, &from, out, nullptr, n, 0)
                    : ::sendfile(out, range.fd, &at, n);
                if (done > 0) {
                    copied = true;
                    offset += done;
                    left -= done;
                    continue;
                }
                if (done == 0)
                    throw PlatformError(
                        QStringLiteral("an image's file is shorter than its table"));
                if (errno == EINTR)
                    continue;
                if (!copied && unsupported(errno))
                    break;
                readFailed(errno);
            }
        }
    }
    std::vector<char> block;
    while (left > 0) {
        const size_t n = size_t(std::min<qint64>(left, qint64(kBlock)));
        block.assign(n, 0);
        if (range.fd >= 0) {
            for (size_t got = 0; got < n;) {
                const ssize_t r
                    = ::pread(range.fd, block.data() + got, n - got, offset + qint64(got));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    readFailed(errno);
                if (r == 0)
                    throw PlatformError(
                        QStringLiteral("an image's file is shorter than its table"));
                got += size_t(r);
            }
            if (range.bigEndian) {
                for (size_t i = 0; i + 1 < n; i += 2)
                    std::swap(block[i], block[i + 1]);
            }
        }
        writeAll(out, block.data(), qsizetype(n));
        offset += qint64(n);
        left -= qint64(n);
    }
}

} // namespace

class PathResolver {
public:
    static std::optional<Node> resolve(const std::vector<Track>& tracks, const QStringList& path)
    {
        Node node;
        for (qsizetype i = 0; i < path.size(); ++i) {
            const QString& name = path[i];
            const bool last = i == path.size() - 1;
            if (node.depth == 3
                || (node.depth == 0
                    && name.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive))) {
                if (!last)
                    return std::nullopt;
                node.track = trackOf(tracks, trackNumber(name, node.depth == 3 ? u"wav" : u"cda"));
                if (!node.track)
                    return std::nullopt;
                node.wav = node.depth == 3;
                node.depth = -1;
                return node;
            }
            int at = -1;
            switch (node.depth) {
            case 0:
                at = find(kChannelFolders, name);
                if (at >= 0)
                    node.quality.channels = kChannelFolders[at].value;
                break;
            case 1:
                at = find(kBitFolders, name);
                if (at >= 0)
                    node.quality.bits = kBitFolders[at].value;
                break;
            case 2:
                at = find(kRateFolders, name);
                if (at >= 0)
                    node.quality.rate = kRateFolders[at].value;
                break;
            default:
                break;
            }
            if (at < 0)
                return std::nullopt;
            ++node.depth;
        }
        return node;
    }
};

DiscVolume::DiscVolume(std::unique_ptr<DiscSource> source)
    : m_source(std::move(source))
    , m_label(kDefaultLabel)
{
}

DiscVolume::~DiscVolume() = default;

std::unique_ptr<DiscVolume> DiscVolume::open(
    const QByteArray& deviceOrImage, const ReadOptions& options)
{
    installCdioLogHandler();
    const ImageKind kind = imageKind(deviceOrImage);
    if (kind != ImageKind::None)
        return openImage(deviceOrImage, kind, options);
    if (!isCdDevice(deviceOrImage))
        throw PlatformError(QStringLiteral("ni un lecteur de CD, ni une image de disque"));
    std::unique_ptr<CdioSource> source = CdioSource::openDrive(deviceOrImage);

    CdIo_t* cdio = source->cdio();
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    const lsn_t leadOut = cdio_get_disc_last_lsn(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0
        || leadOut == CDIO_INVALID_LSN)
        throw PlatformError(QStringLiteral("pas de disque, ou un disque sans table des matières"));

    // On a CD-Extra disc the audio session ends 11400 sectors before the data session starts;
    // those sectors do not exist and a drive cannot read them.
    lsn_t lastSession = CDIO_INVALID_LSN;
    if (cdio_get_last_session(cdio, &lastSession) != DRIVER_OP_SUCCESS)
        lastSession = CDIO_INVALID_LSN;

    std::unique_ptr<DiscVolume> volume(new DiscVolume(std::move(source)));
    std::vector<int> starts;
    for (int t = first; t < first + count; ++t) {
        const lsn_t start = cdio_get_track_lsn(cdio, track_t(t));
        if (start == CDIO_INVALID_LSN)
            throw PlatformError(QStringLiteral("%1: track %2 has no start")
                                    .arg(QFile::decodeName(deviceOrImage))
                                    .arg(t));
        starts.push_back(start);
    }
    for (int i = 0; i < count; ++i) {
        const int t = first + i;
        if (cdio_get_track_format(cdio, track_t(t)) != TRACK_FORMAT_AUDIO)
            continue;
        int end = std::min<int>(i + 1 < count ? starts[i + 1] : leadOut, leadOut);
        if (i + 1 < count && end == lastSession && lastSession > kSessionGapSectors
            && cdio_get_track_format(cdio, track_t(t + 1)) != TRACK_FORMAT_AUDIO)
            end -= kSessionGapSectors;
        if (end <= starts[i]) {
            qCDebug(lcDisc, "track %d is empty (%d to %d)", t, starts[i], end);
            continue;
        }
        volume->m_tracks.push_back({ t, starts[i], end - starts[i] });
    }
    volume->m_serial = freedbId(starts, leadOut);

    if (cdtext_t* text = cdio_get_cdtext(cdio)) {
        if (const char* title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0)) {
            const QString t = QString::fromUtf8(title).trimmed();
            if (!t.isEmpty())
                volume->m_label = t;
        }
    }
    qCDebug(lcDisc, "%s: %zu audio tracks, label %s", deviceOrImage.constData(),
        volume->m_tracks.size(), qUtf8Printable(volume->m_label));
    DriveIdentity identity;
    cdio_hwinfo_t hw {};
    if (cdio_get_hwinfo(cdio, &hw)) {
        identity.vendor = QString::fromLatin1(hw.psz_vendor).trimmed();
        identity.model = QString::fromLatin1(hw.psz_model).trimmed();
        identity.revision = QString::fromLatin1(hw.psz_revision).trimmed();
    }
    // cdio-paranoia tries each sector again itself.
    ReadOptions throughParanoia = options;
    throughParanoia.attempts = 1;
    volume->prepareReading(throughParanoia, &identity, starts, leadOut);
    return volume;
}

std::unique_ptr<DiscVolume> DiscVolume::openDrive(
    std::unique_ptr<CdDrive> drive, const ReadOptions& options)
{
    const Toc toc = drive->toc();
    const DriveIdentity identity = drive->identity();
    std::vector<int> starts;
    std::unique_ptr<DiscVolume> volume(new DiscVolume(std::move(drive)));
    for (const TocTrack& t : toc.tracks) {
        starts.push_back(t.start);
        if (t.audio && t.sectors > 0)
            volume->m_tracks.push_back({ t.number, t.start, t.sectors });
    }
    volume->m_serial = freedbId(starts, toc.leadOut);
    if (const QString title = toc.title.trimmed(); !title.isEmpty())
        volume->m_label = title;
    volume->prepareReading(options, &identity, starts, toc.leadOut);
    return volume;
}

void DiscVolume::prepareReading(const ReadOptions& options, const DriveIdentity* drive,
    const std::vector<int>& starts, int leadOut)
{
    for (const Track& t : m_tracks)
        m_discEnd = std::max(m_discEnd, t.firstSector + t.sectors);
    m_drive = drive != nullptr;
    m_attempts = std::max(1, options.attempts);
    std::optional<int> offset = options.offset;
    if (!offset && drive && !options.driveSettings.isEmpty())
        offset = offsetFor(readDriveSettings(options.driveSettings), *drive);
    m_offset = offset.value_or(0);
    if (drive)
        qCInfo(lcDisc, "drive \"%s\" \"%s\" \"%s\": read offset %+d", qUtf8Printable(drive->vendor),
            qUtf8Printable(drive->model), qUtf8Printable(drive->revision), m_offset);
    if (!drive || options.keptAudio.isEmpty())
        return;
    // The whole table of contents, not only the freedb number: two discs share that often.
    QByteArray key = "conwav kept audio 1\nstarts";
    for (const int start : starts)
        key += ' ' + QByteArray::number(start);
    key += "\nlead-out " + QByteArray::number(leadOut) + "\noffset " + QByteArray::number(m_offset);
    m_kept = std::make_unique<KeptAudio>(options.keptAudio, key, options.keptBytes);
    if (!m_kept->usable())
        m_kept.reset();
}

ReadOptions ReadOptions::user()
{
    ReadOptions options;
    options.keptAudio = keptAudioPath();
    options.driveSettings = driveSettingsPath();
    return options;
}

std::unique_ptr<DiscVolume> DiscVolume::openImage(
    const QByteArray& path, ImageKind kind, const ReadOptions& options)
{
    std::unique_ptr<ImageSource> source;
    try {
        source = ImageSource::open(path, kind);
    } catch (const PlatformError& e) {
        qCInfo(lcDisc, "%s", qUtf8Printable(e.reason()));
        throw;
    }
    const Toc& toc = source->toc();
    std::vector<int> starts;
    std::vector<Track> tracks;
    for (const TocTrack& t : toc.tracks) {
        starts.push_back(t.start);
        if (t.audio)
            tracks.push_back({ t.number, t.start, t.sectors });
    }
    const QString title = toc.title.trimmed();
    std::unique_ptr<DiscVolume> volume(new DiscVolume(std::move(source)));
    volume->m_tracks = std::move(tracks);
    volume->m_serial = freedbId(starts, toc.leadOut);
    if (!title.isEmpty())
        volume->m_label = title;
    qCDebug(lcDisc, "%s: %zu audio tracks, label %s", path.constData(), volume->m_tracks.size(),
        qUtf8Printable(volume->m_label));
    volume->prepareReading(options, nullptr, starts, toc.leadOut);
    return volume;
}

QString DiscVolume::label() const
{
    return m_label;
}

bool DiscVolume::isDrive() const
{
    return m_drive;
}

std::vector<Entry> DiscVolume::list(const QStringList& folder) const
{
    const std::optional<Node> node = PathResolver::resolve(m_tracks, folder);
    if (!node)
        throw PlatformError(QStringLiteral("no folder %1 on the disc").arg(folder.join(u'/')));
    std::vector<Entry> entries;
    auto folders = [&entries](const auto& table) {
        for (const auto& f : table)
            entries.push_back({ QString::fromUtf16(f.name), true, 0 });
    };
    switch (node->depth) {
    case 0:
        for (const Track& t : m_tracks)
            entries.push_back({ trackName(t.number, "cda"), false, kTrackEntryBytes });
        folders(kChannelFolders);
        break;
    case 1:
        folders(kBitFolders);
        break;
    case 2:
        folders(kRateFolders);
        break;
    case 3:
        for (const Track& t : m_tracks)
            entries.push_back(
                { trackName(t.number, "wav"), false, wavBytes(node->quality, t.sectors) });
        break;
    default:
        throw PlatformError(
            QStringLiteral("%1 on the disc is a file, not a folder").arg(folder.join(u'/')));
    }
    return entries;
}

std::optional<Entry> DiscVolume::stat(const QStringList& path) const
{
    const std::optional<Node> node = PathResolver::resolve(m_tracks, path);
    if (!node)
        return std::nullopt;
    if (node->depth >= 0) {
        QString name;
        if (node->depth == 1)
            name = QString::fromUtf16(kChannelFolders[node->quality.channels == 1 ? 0 : 1].name);
        else if (node->depth == 2)
            name = QString::fromUtf16(kBitFolders[node->quality.bits == 8 ? 0 : 1].name);
        else if (node->depth == 3)
            name = QString::fromUtf16(kRateFolders[size_t(find(kRateFolders, path.back()))].name);
        return Entry { name, true, 0 };
    }
    if (!node->wav)
        return Entry { trackName(node->track->number, "cda"), false, kTrackEntryBytes };
    return Entry { trackName(node->track->number, "wav"), false,
        wavBytes(node->quality, node->track->sectors) };
}

void DiscVolume::writeFile(const QStringList& path, int fd) const
{
    const std::optional<Node> node = PathResolver::resolve(m_tracks, path);
    if (!node)
        throw PlatformError(QStringLiteral("no file %1 on the disc").arg(path.join(u'/')));
    if (node->depth >= 0)
        throw PlatformError(QStringLiteral("%1 on the disc is a folder").arg(path.join(u'/')));
    const Track& track = *node->track;
    if (!node->wav) {
        writeAll(fd, trackEntry(track, m_serial));
        return;
    }

    static_assert(TrackReader::kChunkSectors == kKeptChunkSectors);
    if (node->quality.asOnDisc() && m_offset == 0) {
        // The disc's own samples: where the image stores them plainly, they go from its files to
        // the output without passing through the program.
        if (const auto stored = m_source->ranges(track.firstSector, track.sectors)) {
            writeAll(fd, wavHeader(node->quality, framesOf(track.sectors, node->quality.rate)));
            for (const ByteRange& range : *stored)
                copyRange(range, fd);
            return;
        }
    }
    // From the kept audio when the track is kept; kept audio found damaged is read again.
    if (writeKept(track, node->quality, fd))
        return;

    Reading reading;
    reading.offset = m_offset;
    reading.discEnd = m_discEnd;
    reading.attempts = m_attempts;
    TrackReader reader(*m_source, track, reading);
    // Kept only once read whole: a read that fails drops it.
    const auto keeping = m_kept ? m_kept->keep(track.number, track.sectors) : nullptr;
    convert(track, node->quality, fd, [&](int16_t* s) {
        const int n = reader.next(s);
        if (keeping && n > 0)
            keeping->transfer(s, n);
        return n;
    });
    if (keeping)
        keeping->commit();
}

bool DiscVolume::isKept(const QStringList& path) const
{
    const std::optional<Node> node = PathResolver::resolve(m_tracks, path);
    return node && node->depth < 0 && node->wav && m_kept
        && m_kept->find(node->track->number, node->track->sectors);
}

bool DiscVolume::writeKeptFile(const QStringList& path, int fd) const
{
    const std::optional<Node> node = PathResolver::resolve(m_tracks, path);
    if (!node || node->depth >= 0 || !node->wav)
        throw PlatformError(QStringLiteral("no WAV file %1 on the disc").arg(path.join(u'/')));
    return writeKept(*node->track, node->quality, fd);
}

bool DiscVolume::writeKept(const Track& track, const Quality& quality, int fd) const
{
    const auto kept = m_kept ? m_kept->find(track.number, track.sectors) : nullptr;
    if (!kept)
        return false;
    // Read back, checked as it comes: no sector of the disc is read.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    int left = track.sectors;
    const bool whole = convert(track, quality, fd, [&](int16_t* s) {
        const int n = std::min(TrackReader::kChunkSectors, left);
        if (n > 0 && !kept->transfer(s, n))
            return -1;
        left -= n;
        return n;
    });
    if (whole)
        return true;
    if (start < 0 || ::ftruncate(fd, start) != 0 || ::lseek(fd, start, SEEK_SET) != start)
        throw PlatformError(
            QStringLiteral("write: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

template <typename Next>
bool DiscVolume::convert(const Track& track, const Quality& quality, int fd, Next&& next) const
{
    const qint64 frames = framesOf(track.sectors, quality.rate);
    writeAll(fd, wavHeader(quality, frames));
    TrackConverter converter(quality, frames);
    std::vector<int16_t> samples(size_t(TrackReader::kChunkSectors) * kFramesPerSector * 2);
    QByteArray out;
    for (;;) {
        const int n = next(samples.data());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        converter.push(samples.data(), qint64(n) * kFramesPerSector, out);
        writeAll(fd, out);
    }
    converter.finish(out);
    writeAll(fd, out);
    return true;
}

std::optional<std::vector<ByteRange>> DiscVolume::ranges(const Track& track) const
{
    if (m_offset != 0)
        return std::nullopt;
    return m_source->ranges(track.firstSector, track.sectors);
}

bool isDiscImage(const QByteArray& path)
{
    return imageKind(path) != ImageKind::None;
}

bool isCdDevice(const QByteArray& path)
{
    installCdioLogHandler();
    struct stat st { };
    if (::stat(path.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return cdio_is_device(path.constData(), DRIVER_LINUX);
}

} // namespace conwav::disc
