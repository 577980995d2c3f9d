#include "platform/disc/trackreader.h"

#include "platform/disc/cd.h"
#include "platform/disc/log.h"
#include "platform/disc/source.h"
#include "platform/error.h"

#include <algorithm>
#include <cstring>

namespace conwav::disc {

namespace {

constexpr qsizetype kSectorSamples = qsizetype(kFramesPerSector) * 2;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

TrackReader::TrackReader(DiscSource& source, const Track& track, const Reading& reading)
    : m_source(source)
    , m_track(track)
    , m_reading(reading)
    , m_buffer(size_t(kChunkSectors + 2) * kFramesPerSector * 2)
{
}

int TrackReader::next(int16_t* samples)
{
    const int sectors = std::min(kChunkSectors, left());
    if (sectors <= 0)
        return 0;
    const qint64 frames = qint64(sectors) * kFramesPerSector;
    const qint64 from
        = (qint64(m_track.firstSector) + m_done) * kFramesPerSector + m_reading.offset;
    if (m_reading.offset == 0) {
        // As the disc gives it: straight into the caller's buffer.
        readSectors(int(from / kFramesPerSector), sectors, samples);
    } else {
        const qint64 firstSector = floorDiv(from, kFramesPerSector);
        const qint64 endSector = floorDiv(from + frames + kFramesPerSector - 1, kFramesPerSector);
        // The sector that the last chunk ended in starts this one: it is not read again (a drive
        // would seek back for it).
        qint64 read = firstSector;
        if (m_last >= 0 && m_last == firstSector) {
            std::copy(m_buffer.end() - kSectorSamples, m_buffer.end(), m_buffer.begin());
            ++read;
        }
        readSectors(int(read), int(endSector - read),
            m_buffer.data() + (read - firstSector) * kSectorSamples);
        const qsizetype lastAt = (endSector - 1 - firstSector) * kSectorSamples;
        std::copy(m_buffer.begin() + lastAt, m_buffer.begin() + lastAt + kSectorSamples,
            m_buffer.end() - kSectorSamples);
        m_last = endSector - 1;
        const qint64 skip = from - firstSector * kFramesPerSector;
        std::memcpy(samples, m_buffer.data() + skip * 2, size_t(frames) * 4);
    }
    m_done += sectors;
    return sectors;
}

void TrackReader::readSectors(int first, int count, int16_t* samples)
{
    // Only sectors that hold audio are asked for; the rest is silence.
    const int from = std::clamp(m_reading.discStart, first, first + count);
    const int to = std::clamp(m_reading.discEnd, from, first + count);
    // The source fills what it is asked for, or throws: only what lies outside is made silence.
    std::fill(samples, samples + qsizetype(from - first) * kSectorSamples, int16_t(0));
    std::fill(samples + qsizetype(to - first) * kSectorSamples,
        samples + qsizetype(count) * kSectorSamples, int16_t(0));
    if (from == to)
        return;
    int16_t* at = samples + qsizetype(from - first) * kSectorSamples;
    try {
        m_source.read(from, to - from, at);
        return;
    } catch (const PlatformError& e) {
        if (m_reading.attempts <= 1)
            throw;
        qCDebug(lcDisc, "sectors %d to %d: %s; each sector is tried again", from, to - 1,
            qUtf8Printable(e.reason()));
    }
    // The read of the whole run was the first try of each of its sectors.
    for (int s = from; s < to; ++s) {
        int16_t* sector = at + qsizetype(s - from) * kSectorSamples;
        for (int attempt = 2;; ++attempt) {
            try {
                m_source.read(s, 1, sector);
                break;
            } catch (const PlatformError& e) {
                if (attempt >= m_reading.attempts)
                    throw PlatformError(Reason::SectorUnreadableAfterTries,
                        { QString::number(s), QString::number(m_reading.attempts) }, e);
            }
        }
    }
}

} // namespace conwav::disc
