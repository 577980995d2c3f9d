#include "platform/disc/checksums.h"

#include "platform/disc/cd.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::atomic<SumInstructions> g_widest { SumInstructions::Avx2 };

[[maybe_unused]] bool mayUse(SumInstructions instructions)
{
    return int(instructions) <= int(g_widest.load(std::memory_order_relaxed));
}

// AccurateRip leaves out five sectors at the disc's ends, and one frame less at its start.
constexpr qint64 kSkippedFrames = 5 * kFramesPerSector;
constexpr qint64 kWindowFrames = kFramesPerSector + 2 * qint64(kOffsetSearchFrames);
constexpr qint64 kOffsetSectorFrame = qint64(kOffsetSector) * kFramesPerSector;

inline quint32 frameValue(const int16_t* s)
{
    return quint32(quint16(s[0])) | quint32(quint16(s[1])) << 16;
}

} // namespace

namespace {

// The register (not inverted) after `size` more bytes, eight at a time.
quint32 crcTables(quint32 crc, const unsigned char* p, size_t size)
{
    for (; size >= 8; size -= 8, p += 8) {
        const quint32 a = crc
            ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = kCrc[7][a & 0xff] ^ kCrc[6][(a >> 8) & 0xff] ^ kCrc[5][(a >> 16) & 0xff]
            ^ kCrc[4][a >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
    }
    for (; size > 0; --size, ++p)
        crc = kCrc[0][(crc ^ *p) & 0xff] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) || defined(__i386__)
#define CONWAV_CRC_FOLDING 1

#define CONWAV_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

CONWAV_FOLDING_TARGET inline __m128i load(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times 2^(bits) folded onto the next 128 bits: its halves multiplied by the constants.
CONWAV_FOLDING_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// 128 bits reduced to the 32-bit register: to 64 bits, then to 32 (with the 32 low bits of the 64
// kept apart), then Barrett's reduction.
CONWAV_FOLDING_TARGET inline quint32 reduce(__m128i x)
{
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x10), _mm_srli_si128(x, 8));
    x = _mm_xor_si128(
        _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return quint32(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// Folding by carry-less multiplication (Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction", with its constants for this polynomial, bit-reflected): four
// 128-bit lanes folded 64 bytes at a time, then into one, then reduced to 32 bits (Barrett).
// `size` is at least 64 and a multiple of 16; the register goes in and comes out not inverted.
CONWAV_FOLDING_TARGET quint32 crcFolded(quint32 crc, const unsigned char* p, size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold(x1, k3k4, load(p));

    return reduce(x1);
}

bool canFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#define CONWAV_WIDE_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq,sse4.1")))

CONWAV_WIDE_TARGET inline __m256i load256(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Both 128-bit halves of x folded onto the next 256 bits at once.
CONWAV_WIDE_TARGET inline __m256i fold256(__m256i x, __m256i k, __m256i next)
{
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                _mm256_clmulepi64_epi128(x, k, 0x11)),
        next);
}

// The same folding eight 128-bit lanes wide, 128 bytes at a time, two lanes to a 256-bit
// register (the processor's wide carry-less multiplication, VPCLMULQDQ): the constants fold by
// 1024 bits, x^(1024+32) and x^(1024-32) modulo the polynomial, bit-reflected and shifted as
// Intel's are. The lanes are then folded into one in their order, 128 bits at a time, and
// reduced as the narrow folding's are. `size` is at least 128 and a multiple of 128.
CONWAV_WIDE_TARGET quint32 crcWide(quint32 crc, const unsigned char* p, size_t size)
{
    const __m256i k1024 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m256i x1 = _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(crc))));
    __m256i x2 = load256(p + 32);
    __m256i x3 = load256(p + 64);
    __m256i x4 = load256(p + 96);
    p += 128;
    size -= 128;
    for (; size >= 128; p += 128, size -= 128) {
        x1 = fold256(x1, k1024, load256(p));
        x2 = fold256(x2, k1024, load256(p + 32));
        x3 = fold256(x3, k1024, load256(p + 64));
        x4 = fold256(x4, k1024, load256(p + 96));
    }
    const __m128i lanes[8] = { _mm256_castsi256_si128(x1), _mm256_extracti128_si256(x1, 1),
        _mm256_castsi256_si128(x2), _mm256_extracti128_si256(x2, 1), _mm256_castsi256_si128(x3),
        _mm256_extracti128_si256(x3, 1), _mm256_castsi256_si128(x4),
        _mm256_extracti128_si256(x4, 1) };
    __m128i x = lanes[0];
    for (int i = 1; i < 8; ++i)
        x = fold(x, k3k4, lanes[i]);
    return reduce(x);
}

bool canFoldWide()
{
    static const bool can
        = canFold() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return can;
}

// Eight frames' products with their positions (even frames' in `even`, odd ones' in `odd`),
// their low halves added to l and their high halves to h, in 64-bit lanes.
__attribute__((target("avx2"))) inline void addProducts(
    __m256i v, __m256i even, __m256i odd, __m256i& l, __m256i& h)
{
    const __m256i mask = _mm256_set1_epi64x(0xffffffff);
    const __m256i e = _mm256_mul_epu32(v, even);
    const __m256i o = _mm256_mul_epu32(_mm256_srli_epi64(v, 32), odd);
    l = _mm256_add_epi64(l, _mm256_add_epi64(_mm256_and_si256(e, mask), _mm256_and_si256(o, mask)));
    h = _mm256_add_epi64(h, _mm256_add_epi64(_mm256_srli_epi64(e, 32), _mm256_srli_epi64(o, 32)));
}

// The AccurateRip sums of `count` frames (a multiple of 16) whose first is at `position`, eight
// frames to a 256-bit register, two registers at a time: the same arithmetic as the 128-bit loop
// below, added to low and high.
__attribute__((target("avx2"))) void accurateRipWide(
    const int16_t* samples, size_t count, quint32 position, quint32& low, quint32& high)
{
    const __m256i sixteen = _mm256_set1_epi64x(16);
    // Positions in 64-bit lanes: of the even frames of the eight, and of the odd ones.
    __m256i evenAt = _mm256_setr_epi64x(
        qint64(position), qint64(position) + 2, qint64(position) + 4, qint64(position) + 6);
    __m256i oddAt = _mm256_add_epi64(evenAt, _mm256_set1_epi64x(1));
    const __m256i eight = _mm256_set1_epi64x(8);
    __m256i lows = _mm256_setzero_si256();
    __m256i highs = _mm256_setzero_si256();
    __m256i lows2 = _mm256_setzero_si256();
    __m256i highs2 = _mm256_setzero_si256();
    for (size_t i = 0; i < count; i += 16) {
        const auto* at = reinterpret_cast<const __m256i*>(samples + 2 * i);
        addProducts(_mm256_loadu_si256(at), evenAt, oddAt, lows, highs);
        addProducts(_mm256_loadu_si256(at + 1), _mm256_add_epi64(evenAt, eight),
            _mm256_add_epi64(oddAt, eight), lows2, highs2);
        evenAt = _mm256_add_epi64(evenAt, sixteen);
        oddAt = _mm256_add_epi64(oddAt, sixteen);
    }
    alignas(32) quint64 l[4];
    alignas(32) quint64 h[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), _mm256_add_epi64(lows, lows2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), _mm256_add_epi64(highs, highs2));
    low += quint32(l[0] + l[1] + l[2] + l[3]);
    high += quint32(h[0] + h[1] + h[2] + h[3]);
}

bool canSumWide()
{
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}
#endif

} // namespace

void useSumInstructions(SumInstructions widest)
{
    g_widest.store(widest, std::memory_order_relaxed);
}

quint32 crc32ByTables(quint32 crc, const void* data, size_t size)
{
    return ~crcTables(~crc, static_cast<const unsigned char*>(data), size);
}

quint32 crc32(quint32 crc, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
#if defined(CONWAV_CRC_FOLDING)
    if (size >= 256 && mayUse(SumInstructions::Avx2) && canFoldWide()) {
        const size_t folded = size & ~size_t(127);
        crc = crcWide(crc, p, folded);
        p += folded;
        size -= folded;
    }
    if (size >= 64 && mayUse(SumInstructions::Sse) && canFold()) {
        const size_t folded = size & ~size_t(15);
        crc = crcFolded(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    return ~crcTables(crc, p, size);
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
    // A track's positions fit in 32 bits (2^32 frames are 27 hours).
    quint32 low = m_low;
    quint32 high = m_high;
    qint64 i = first;
#if defined(CONWAV_CRC_FOLDING)
    if (last - i >= 16 && mayUse(SumInstructions::Avx2) && canSumWide()) {
        const qint64 wide = (last - i) & ~qint64(15);
        accurateRipWide(samples + 2 * i, size_t(wide), quint32(m_position + i + 1), low, high);
        i += wide;
    }
#endif
#if defined(__SSE2__)
    if (last - i >= 8 && mayUse(SumInstructions::Sse)) {
        // Two 64-bit products per multiplication, their low and high halves summed in 64-bit
        // lanes whose low 32 bits are the sums modulo 2^32.
        const __m128i mask = _mm_set1_epi64x(0xffffffff);
        const __m128i four = _mm_set1_epi32(4);
        const auto position = quint32(m_position + i + 1);
        __m128i at = _mm_setr_epi32(
            int(position), int(position + 1), int(position + 2), int(position + 3));
        __m128i lows = _mm_setzero_si128();
        __m128i highs = _mm_setzero_si128();
        for (; i + 4 <= last; i += 4) {
            // Four frames as 32-bit values, left in the low half: x86 stores them so.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * i));
            const __m128i even = _mm_mul_epu32(v, at);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), _mm_srli_epi64(at, 32));
            lows = _mm_add_epi64(
                lows, _mm_add_epi64(_mm_and_si128(even, mask), _mm_and_si128(odd, mask)));
            highs = _mm_add_epi64(
                highs, _mm_add_epi64(_mm_srli_epi64(even, 32), _mm_srli_epi64(odd, 32)));
            at = _mm_add_epi32(at, four);
        }
        alignas(16) quint64 l[2];
        alignas(16) quint64 h[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lows);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), highs);
        low += quint32(l[0] + l[1]);
        high += quint32(h[0] + h[1]);
    }
#endif
    for (; i < last; ++i) {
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
