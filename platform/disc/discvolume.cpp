#include "platform/disc/discvolume.h"
#include "platform/printable.h"

#include "platform/cores.h"

#include "platform/disc/accuraterip.h"
#include "platform/disc/cd.h"
#include "platform/disc/cddrive.h"
#include "platform/disc/cdiodrive.h"
#include "platform/disc/converter.h"
#include "platform/disc/drivesettings.h"
#include "platform/disc/image.h"
#include "platform/disc/imagesource.h"
#include "platform/disc/keptaudio.h"
#include "platform/disc/log.h"
#include "platform/disc/piecethread.h"
#include "platform/disc/qualitytree.h"
#include "platform/disc/riff.h"
#include "platform/disc/source.h"
#include "platform/disc/tracklist.h"
#include "platform/disc/trackreader.h"
#include "platform/disc/zerocopy.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conwav::disc {

namespace {

const QString kDefaultLabel = QStringLiteral("CD audio");

// A WAV file of a track, made from its audio as it comes, at fd's position.
class WavWriter final : public AudioSink {
public:
    WavWriter(int fd, const Quality& quality, const Track& track)
        : m_fd(fd)
        , m_quality(quality)
        , m_frames(framesOf(track.sectors, quality.rate))
        , m_start(::lseek(fd, 0, SEEK_CUR))
    {
    }

    void begin() override
    {
        if (m_converter)
            undo();
        writeAll(m_fd, wavHeader(m_quality, m_frames));
        m_converter = std::make_unique<TrackConverter>(m_quality, m_frames);
    }
    void take(const int16_t* samples, int sectors) override
    {
        m_converter->push(samples, qint64(sectors) * kFramesPerSector, m_out);
        writeAll(m_fd, m_out);
    }
    void finish()
    {
        m_converter->finish(m_out);
        writeAll(m_fd, m_out);
    }
    // fd back where it was, nothing of the file written.
    void undo()
    {
        rewindTo(m_fd, m_start);
        m_converter.reset();
    }

private:
    int m_fd;
    Quality m_quality;
    qint64 m_frames;
    qint64 m_start;
    std::unique_ptr<TrackConverter> m_converter;
    QByteArray m_out;
};

// Tracks read at once, on every thread of the program.
std::atomic<int> g_reading { 0 };

// Gives a track's pieces in order, each read and summed one piece ahead of the caller on a
// thread of its own while the tracks being read leave a core for it (two each, as a converter's
// channels have), else on the caller's when it asks. The caller's share of a piece (converting
// it, writing the bytes) then waits for neither the reading nor the sums. The piece next() gives
// stays as it is until the next call: the pieces fill two buffers by turns.
class ReadAhead {
public:
    // Fills room for a chunk with the next piece and gives its sectors: 0 at the end, -1 where
    // the pieces stop short (kept audio found damaged).
    using Read = std::function<int(int16_t*)>;

    ReadAhead(Read read, TrackSummer* summer)
        : m_read(std::move(read))
        , m_summer(summer)
        , m_cores(usableCores())
    {
        for (std::vector<int16_t>& b : m_buffers)
            b.resize(kRoom);
        g_reading.fetch_add(1, std::memory_order_relaxed);
    }
    ~ReadAhead()
    {
        // A piece under way is finished before its buffer goes.
        m_thread.reset();
        g_reading.fetch_sub(1, std::memory_order_relaxed);
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece and its sectors, as Read gives them; throws what reading it threw.
    std::pair<const int16_t*, int> next()
    {
        m_turn ^= 1;
        int16_t* piece = m_buffers[size_t(m_turn)].data();
        int sectors = 0;
        if (m_ahead) {
            m_ahead = false;
            m_thread->wait();
            sectors = m_got;
        } else {
            sectors = fill(piece);
        }
        // The one after, into the buffer the caller gave back by asking.
        if (sectors > 0 && shared()) {
            m_thread->start(m_buffers[size_t(m_turn ^ 1)].data(), kRoom);
            m_ahead = true;
        }
        return { piece, sectors };
    }

private:
    static constexpr size_t kRoom = size_t(TrackReader::kChunkSectors) * kFramesPerSector * 2;

    int fill(int16_t* room)
    {
        const int sectors = m_read(room);
        if (sectors > 0 && m_summer)
            m_summer->push(room, qint64(sectors) * kFramesPerSector);
        return sectors;
    }

    // Whether the next piece is read on the thread: made the first time it is.
    bool shared()
    {
        const int reading = g_reading.load(std::memory_order_relaxed);
        if (2 * reading > m_cores)
            return false;
        if (!m_thread) {
            // It watches for the next piece only where it, a converter's second channel's
            // thread and the caller each have a core: on two cores, it would take the processor
            // from the conversion while it watches.
            const bool watch = 3 * reading <= m_cores;
            try {
                m_thread = std::make_unique<PieceThreadOf<int16_t>>(
                    [this](int16_t* room, size_t) { m_got = fill(room); },
                    watch ? kHandoffSpin : std::chrono::microseconds(0));
            } catch (const std::system_error& e) {
                qCDebug(lcDisc) << "pieces read on the converting thread:" << e.what();
                m_cores = 0;
                return false;
            }
        }
        return true;
    }

    const Read m_read;
    TrackSummer* const m_summer;
    int m_cores; // that the process may run on; 0 once no thread can be made
    std::vector<int16_t> m_buffers[2];
    int m_turn = 0; // the buffer of the piece the caller has
    bool m_ahead = false; // the thread is at the piece after the caller's
    int m_got = 0; // the thread's, from a piece's start to the next wait
    std::unique_ptr<PieceThreadOf<int16_t>> m_thread; // last: it goes first
};

} // namespace

DiscVolume::DiscVolume(std::unique_ptr<DiscSource> source, const Toc& toc,
    const DriveIdentity* drive, const ReadOptions& options)
    : m_source(std::move(source))
    , m_toc(std::make_unique<Toc>(toc))
    , m_checksums(options.checksums)
    , m_tracks(audioTracks(toc))
    , m_label(kDefaultLabel)
{
    std::vector<int> starts;
    for (const TocTrack& t : toc.tracks)
        starts.push_back(t.start);
    m_serial = freedbId(starts, toc.leadOut);
    if (const QString title = toc.title.trimmed(); !title.isEmpty())
        m_label = title;
    prepareReading(options, drive, starts, toc.leadOut);
    // An image says whether it holds what comes before track 1; a drive is asked by reading.
    if (drive || !toc.hidden.empty())
        findHiddenTrack(toc);
}

DiscVolume::~DiscVolume() = default;

std::unique_ptr<DiscVolume> DiscVolume::open(
    const QByteArray& deviceOrImage, const ReadOptions& options)
{
    const ImageKind kind = imageKind(deviceOrImage);
    if (kind != ImageKind::None) {
        std::unique_ptr<ImageSource> source;
        try {
            source = ImageSource::open(deviceOrImage, kind);
        } catch (const PlatformError& e) {
            qCInfo(lcDisc, "%s", qUtf8Printable(printable(e.reason())));
            throw;
        }
        const Toc toc = source->toc();
        std::unique_ptr<DiscVolume> volume(
            new DiscVolume(std::move(source), toc, nullptr, options));
        volume->m_imagePath = deviceOrImage;
        qCDebug(lcDisc, "%s: %zu audio tracks, label %s", deviceOrImage.constData(),
            volume->m_tracks.size(), qUtf8Printable(volume->m_label));
        return volume;
    }
    if (!isCdDevice(deviceOrImage))
        throw PlatformError(Reason::NeitherDriveNorImage);
    return openDrive(CdioDrive::open(deviceOrImage), options);
}

std::unique_ptr<DiscVolume> DiscVolume::openDrive(
    std::unique_ptr<CdDrive> drive, const ReadOptions& options)
{
    const Toc toc = drive->toc();
    const DriveIdentity identity = drive->identity();
    ReadOptions reading = options;
    // A drive that tries each sector again itself (cdio-paranoia) is not tried again here.
    if (drive->retriesItself())
        reading.attempts = 1;
    std::unique_ptr<DiscVolume> volume(new DiscVolume(std::move(drive), toc, &identity, reading));
    qCDebug(lcDisc, "drive: %zu audio tracks, label %s", volume->m_tracks.size(),
        qUtf8Printable(volume->m_label));
    return volume;
}

void DiscVolume::prepareReading(const ReadOptions& options, const DriveIdentity* drive,
    const std::vector<int>& starts, int leadOut)
{
    if (!m_tracks.empty())
        m_discStart = m_tracks.front().firstSector;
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
    // The whole table of contents, not only the freedb number: two discs share that often.
    QByteArray key = "conwav kept audio 1\nstarts";
    for (const int start : starts)
        key += ' ' + QByteArray::number(start);
    key += "\nlead-out " + QByteArray::number(leadOut) + "\noffset " + QByteArray::number(m_offset);
    m_discKey = key;
    if (!drive || options.keptAudio.isEmpty())
        return;
    m_kept = std::make_unique<KeptAudio>(options.keptAudio, key, options.keptBytes);
    if (!m_kept->usable())
        m_kept.reset();
}

void DiscVolume::findHiddenTrack(const Toc& toc)
{
    const std::optional<Track> place = hiddenTrackPlace(toc);
    if (!place)
        return;
    // Kept, it was offered before, so it holds sound: nothing is read.
    bool sound = m_kept && m_kept->find(place->number, place->sectors);
    if (!sound) {
        Reading reading;
        reading.discEnd = place->sectors;
        reading.attempts = m_attempts;
        TrackReader reader(*m_source, *place, reading);
        std::vector<int16_t> samples(size_t(TrackReader::kChunkSectors) * kFramesPerSector * 2);
        try {
            // Up to the first sample that is not digital silence.
            while (!sound) {
                const int n = reader.next(samples.data());
                if (n == 0)
                    break;
                const auto end = samples.begin() + qsizetype(n) * kFramesPerSector * 2;
                sound = std::any_of(samples.begin(), end, [](int16_t v) { return v != 0; });
            }
        } catch (const PlatformError& e) {
            qCWarning(lcDisc, "no hidden track: the %d sectors before track 1 cannot be read (%s)",
                place->sectors, qUtf8Printable(e.reason()));
            return;
        }
    }
    if (!sound) {
        qCDebug(lcDisc, "the %d sectors before track 1 are silence", place->sectors);
        return;
    }
    qCInfo(lcDisc, "a hidden track of %d sectors before track 1", place->sectors);
    m_tracks.insert(m_tracks.begin(), *place);
    m_discStart = 0;
}

ReadOptions ReadOptions::user()
{
    ReadOptions options;
    options.keptAudio = keptAudioPath();
    options.driveSettings = driveSettingsPath();
    return options;
}

QString DiscVolume::label() const
{
    return m_label;
}

bool DiscVolume::isDrive() const
{
    return m_drive;
}

bool DiscVolume::readsInParallel() const
{
    return !m_drive && m_source->readsInParallel();
}

std::vector<Entry> DiscVolume::list(const QStringList& folder) const
{
    const std::optional<TreeNode> node = resolveTreePath(m_tracks, folder);
    if (!node)
        throw PlatformError(Reason::NoFolderOnDisc, { folder.join(u'/') });
    if (node->depth < 0)
        throw PlatformError(Reason::FileNotFolderOnDisc, { folder.join(u'/') });
    return listTree(m_tracks, *node);
}

std::optional<Entry> DiscVolume::stat(const QStringList& path) const
{
    const std::optional<TreeNode> node = resolveTreePath(m_tracks, path);
    if (!node)
        return std::nullopt;
    return entryOf(*node, path);
}

void DiscVolume::writeFile(const QStringList& path, int fd) const
{
    const std::optional<TreeNode> node = resolveTreePath(m_tracks, path);
    if (!node)
        throw PlatformError(Reason::NoFileOnDisc, { path.join(u'/') });
    if (node->depth >= 0)
        throw PlatformError(Reason::FolderOnDisc, { path.join(u'/') });
    const Track& track = *node->track;
    if (!node->wav) {
        writeAll(fd, trackEntry(track, m_serial));
        return;
    }
    if (node->quality.asOnDisc()) {
        // The disc's own samples: where the image stores them plainly, they go from its files to
        // the output without passing through the program.
        if (const auto stored = ranges(track)) {
            writeAll(fd, wavHeader(node->quality, framesOf(track.sectors, node->quality.rate)));
            for (const ByteRange& range : *stored)
                copyRange(range, fd);
            return;
        }
    }
    WavWriter wav(fd, node->quality, track);
    passAudio(track, wav, false);
    wav.finish();
}

bool DiscVolume::isKept(const QStringList& path) const
{
    const std::optional<TreeNode> node = resolveTreePath(m_tracks, path);
    return node && node->depth < 0 && node->wav && m_kept
        && m_kept->find(node->track->number, node->track->sectors);
}

bool DiscVolume::writeKeptFile(const QStringList& path, int fd) const
{
    const std::optional<TreeNode> node = resolveTreePath(m_tracks, path);
    if (!node || node->depth >= 0 || !node->wav)
        throw PlatformError(Reason::NoWavOnDisc, { path.join(u'/') });
    WavWriter wav(fd, node->quality, *node->track);
    if (!passAudio(*node->track, wav, true)) {
        wav.undo();
        return false;
    }
    wav.finish();
    return true;
}

void DiscVolume::readAudio(const Track& track, AudioSink& sink) const
{
    passAudio(track, sink, false);
}

bool DiscVolume::passAudio(const Track& track, AudioSink& out, bool keptOnly) const
{
    // Every track's audio passes here whole and in order: its checksums are summed on the way.
    const auto tocTrack = std::find_if(m_toc->tracks.begin(), m_toc->tracks.end(),
        [&track](const TocTrack& t) { return t.number == track.number; });
    std::optional<TrackSummer> fresh;
    if (m_checksums && tocTrack != m_toc->tracks.end())
        fresh = trackSummer(*m_toc, *tocTrack);
    std::optional<TrackSummer> summer;
    // The pieces `read` gives, from the track's start, summed; false where they stop short.
    const auto pass = [&](ReadAhead::Read read) {
        summer = fresh;
        out.begin();
        ReadAhead ahead(std::move(read), summer ? &*summer : nullptr);
        for (;;) {
            const auto [samples, sectors] = ahead.next();
            if (sectors <= 0)
                return sectors == 0;
            out.take(samples, sectors);
        }
    };
    const auto done = [&] {
        if (summer && summer->frames() == qint64(track.sectors) * kFramesPerSector)
            m_checksums->put(m_discKey, track.number, summer->result());
        return true;
    };
    static_assert(TrackReader::kChunkSectors == kKeptChunkSectors);
    if (const auto kept = m_kept ? m_kept->find(track.number, track.sectors) : nullptr) {
        // Read back, checked as it comes: no sector of the disc is read.
        int left = track.sectors;
        const bool whole = pass([&](int16_t* samples) {
            const int n = std::min(TrackReader::kChunkSectors, left);
            if (n == 0)
                return 0;
            if (!kept->transfer(samples, n))
                return -1;
            left -= n;
            return n;
        });
        if (whole)
            return done();
    }
    if (keptOnly)
        return false;

    Reading reading;
    reading.offset = m_offset;
    reading.discStart = m_discStart;
    reading.discEnd = m_discEnd;
    reading.attempts = m_attempts;
    TrackReader reader(*m_source, track, reading);
    // Kept only once read whole: a read that fails drops it.
    const auto keeping = m_kept ? m_kept->keep(track.number, track.sectors) : nullptr;
    pass([&](int16_t* samples) {
        const int n = reader.next(samples);
        if (keeping && n > 0)
            keeping->transfer(samples, n);
        return n;
    });
    if (keeping)
        keeping->commit();
    return done();
}

QByteArray DiscVolume::writeKeptNote(const QByteArray& name, const QByteArray& bytes) const
{
    if (!m_kept || !m_kept->writeNote(name, bytes))
        return {};
    return m_kept->path() + '/' + name;
}

std::optional<TrackChecksums> DiscVolume::checksums(int number) const
{
    return m_checksums ? m_checksums->get(m_discKey, number) : std::nullopt;
}

void TrackChecksumStore::put(const QByteArray& disc, int number, const TrackChecksums& sums)
{
    const std::lock_guard lock(m_lock);
    if (disc != m_disc) {
        m_sums.clear();
        m_disc = disc;
    }
    m_sums[number] = sums;
}

std::optional<TrackChecksums> TrackChecksumStore::get(const QByteArray& disc, int number) const
{
    const std::lock_guard lock(m_lock);
    if (disc != m_disc)
        return std::nullopt;
    const auto at = m_sums.find(number);
    return at == m_sums.end() ? std::nullopt : std::optional<TrackChecksums>(at->second);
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

} // namespace conwav::disc
