#include "platform/disc/checksums.h"

#include "platform/disc/cd.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace conwav::disc {

namespace {

// Eight tables, so that eight bytes are folded in at once.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables t {};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (quint32 i = 0; i < 256; ++i)
        for (size_t k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    return t;
}

constexpr CrcTables kCrc = makeCrcTables();

// AccurateRip leaves out five sectors at the disc's ends, and one frame less at its start.
constexpr qint64 kSkippedFrames = 5 * kFramesPerSector;
constexpr qint64 kWindowFrames = kFramesPerSector + 2 * qint64(kOffsetSearchFrames);
constexpr qint64 kOffsetSectorFrame = qint64(kOffsetSector) * kFramesPerSector;

inline quint32 frameValue(const int16_t* s)
{
    return quint32(quint16(s[0])) | quint32(quint16(s[1])) << 16;
}

} // namespace

quint32 crc32(quint32 crc, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        const quint32 a = crc
            ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = kCrc[7][a & 0xff] ^ kCrc[6][(a >> 8) & 0xff] ^ kCrc[5][(a >> 16) & 0xff]
            ^ kCrc[4][a >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
    }
    for (; size > 0; --size, ++p)
        crc = kCrc[0][(crc ^ *p) & 0xff] ^ (crc >> 8);
    return ~crc;
}

quint32 TrackChecksums::offsetSum(int shift) const
{
    if (offsetWindow.size() != size_t(kWindowFrames) || shift < -kOffsetSearchFrames
        || shift > kOffsetSearchFrames)
        return 0;
    const quint32* w = offsetWindow.data() + kOffsetSearchFrames + shift;
    quint32 sum = 0;
    for (quint32 k = 0; k < quint32(kFramesPerSector); ++k)
        sum += w[k] * (k + 1);
    return sum;
}

std::vector<quint32> TrackChecksums::offsetSums() const
{
    std::vector<quint32> sums;
    if (offsetWindow.size() != size_t(kWindowFrames))
        return sums;
    sums.reserve(2 * kOffsetSearchFrames + 1);
    // Moving the sector one frame on takes its first frame out, brings one in at weight 589, and
    // lowers every other weight by one: the plain sum of the frames now in it.
    const quint32* w = offsetWindow.data();
    quint32 sum = offsetSum(-kOffsetSearchFrames);
    quint32 plain = 0;
    for (int k = 0; k < kFramesPerSector; ++k)
        plain += w[k];
    sums.push_back(sum);
    for (int i = 0; i < 2 * kOffsetSearchFrames; ++i) {
        const quint32 out = w[i];
        const quint32 in = w[i + kFramesPerSector];
        plain = plain - out + in;
        sum = sum - out + in * quint32(kFramesPerSector + 1) - plain;
        sums.push_back(sum);
    }
    return sums;
}

TrackSummer::TrackSummer(int sectors, bool firstOfDisc, bool lastOfDisc)
    : m_total(qint64(std::max(sectors, 0)) * kFramesPerSector)
    , m_from(firstOfDisc ? kSkippedFrames : 1)
    , m_to(lastOfDisc ? m_total - kSkippedFrames : m_total)
    , m_windowStart(m_total >= kOffsetSectorFrame + kFramesPerSector + kOffsetSearchFrames
              ? kOffsetSectorFrame - kOffsetSearchFrames
              : -1)
{
    if (m_windowStart >= 0)
        m_window.resize(size_t(kWindowFrames));
}

void TrackSummer::push(const int16_t* samples, qint64 frames)
{
    frames = std::clamp<qint64>(frames, 0, m_total - m_position);
    if (frames == 0)
        return;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        m_crc = crc32(m_crc, samples, size_t(frames) * 4);
    } else {
        for (qint64 i = 0; i < frames * 2; ++i) {
            const quint16 le = qToLittleEndian(quint16(samples[i]));
            m_crc = crc32(m_crc, &le, 2);
        }
    }

    // Positions are 1-based: frame i of this chunk is at m_position + i + 1.
    const qint64 first = std::max<qint64>(m_from - m_position - 1, 0);
    const qint64 last = std::min<qint64>(m_to - m_position, frames); // one past
    quint32 low = m_low;
    quint32 high = m_high;
    for (qint64 i = first; i < last; ++i) {
        const quint64 product = quint64(frameValue(samples + 2 * i)) * quint64(m_position + i + 1);
        low += quint32(product);
        high += quint32(product >> 32);
    }
    m_low = low;
    m_high = high;

    if (m_windowStart >= 0) {
        const qint64 from = std::max(m_windowStart, m_position);
        const qint64 to = std::min(m_windowStart + kWindowFrames, m_position + frames);
        for (qint64 f = from; f < to; ++f)
            m_window[size_t(f - m_windowStart)] = frameValue(samples + 2 * (f - m_position));
    }
    m_position += frames;
}

TrackChecksums TrackSummer::result() const
{
    TrackChecksums sums;
    sums.crc32 = m_crc;
    sums.v1 = m_low;
    sums.v2 = m_low + m_high;
    if (m_windowStart >= 0 && m_position >= m_windowStart + kWindowFrames)
        sums.offsetWindow = m_window;
    return sums;
}

} // namespace conwav::disc
