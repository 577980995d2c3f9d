/*
 * Samples take one of three ways through push(): copied as they are, widened to float and
 * quantized, or, when the rate changes, filtered channel by channel through resampled() and
 * filter() before quantize(). Each way adds to m_written and stops at m_target, so surplus frames
 * are dropped, and finish(), called once after the last push, drains the resamplers and pads what
 * is short. An empty m_channels is the sign that the rate stays as it is. Dither values and
 * resampler state carry over from piece to piece, so the pieces must come in track order. The
 * converters of the whole process share one count, g_resampling, which decides whether a second
 * thread is worth using.
 */
#include "platform/disc/converter.h"

#include "platform/cores.h"
#include "platform/disc/log.h"
#include "platform/disc/piecethread.h"
#include "platform/error.h"

#include <QtEndian>

#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace conwav::disc {

namespace {

// Dither values made at a time: a few pages, refilled as the samples use them.
constexpr size_t kNoiseBlock = 4096;

// Zero is a dead state: shifts and exclusive ors give zero from it again, so a generator must
// start from something else.
quint32 xorshift(quint32 x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

#if defined(__SSE2__)
__m128i xorshift(__m128i x)
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}
#endif

// 2^-24. The difference of two 24-bit numbers fits a float's 24-bit significand, so conversion and
// scaling are both exact and the result stays strictly between -1 and 1.
constexpr float kDitherUnit = 1.0f / 16777216.0f;

} // namespace

Dither::Dither()
{
    // The sum wraps modulo 2^32: generator 1 starts at 0x0b62f3ae. None of the eight seeds comes
    // out as zero.
    for (int j = 0; j < kLanes; ++j)
        m_state[size_t(j)] = kDitherSeed + quint32(j) * kDitherSeedStep;
}

void Dither::fill(float* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The aligned loads and stores rely on the alignas(16) of m_state.
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(m_state.data()));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(m_state.data() + 4));
    const __m128 unit = _mm_set1_ps(kDitherUnit);
    for (; i + kLanes <= n; i += kLanes) {
        const __m128i a1 = xorshift(a);
        const __m128i b1 = xorshift(b);
        a = xorshift(a1);
        b = xorshift(b1);
        // The logical shift leaves 24-bit values without a sign, so the signed subtraction cannot
        // overflow. Here a1 is the first step and a the second, which is also the state kept for
        // the next group.
        const __m128i da = _mm_sub_epi32(_mm_srli_epi32(a1, 8), _mm_srli_epi32(a, 8));
        const __m128i db = _mm_sub_epi32(_mm_srli_epi32(b1, 8), _mm_srli_epi32(b, 8));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(da), unit));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(db), unit));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(m_state.data()), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(m_state.data() + 4), b);
#endif
    // With SSE2 fewer than eight values are left by now and this loop does not run; without it, it
    // makes the same sequence from the same state.
    for (; i + kLanes <= n; i += kLanes) {
        for (size_t j = 0; j < size_t(kLanes); ++j) {
            const quint32 u1 = xorshift(m_state[j]);
            m_state[j] = xorshift(u1);
            out[i + j] = float(qint32(u1 >> 8) - qint32(m_state[j] >> 8)) * kDitherUnit;
        }
    }
}

// The SIMD paths convert with the processor's rounding (to nearest, halves to even) after a clamp
// to the range, so that nothing can overflow; packing saturates, and x86 stores little endian.
void toInt16(const float* samples, size_t count, char* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128i a
            = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(samples + i), lo), hi));
        const __m128i b
            = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(samples + i + 4), lo), hi));
        // Packing puts the four values of a before those of b, which keeps the samples in order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
    }
#endif
    // The last samples, or all of them without SSE2. In the default rounding mode lrint also takes
    // halves to even: 2.5 gives 2 and 3.5 gives 4.
    for (; i < count; ++i)
        qToLittleEndian(
            qint16(std::lrint(std::clamp(samples[i], -32768.0f, 32767.0f))), out + 2 * i);
}

// A sample of 384 is 1.5 steps of 8 bits; with dither of 0.25 it becomes 1.75, rounds to 2 and is
// stored as 130. The clamp maps the extremes to 0 and 255.
void toUInt8(const float* samples, const float* dither, size_t count, unsigned char* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1.0f / 256.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 lo = _mm_set1_ps(-128.0f);
    const __m128 hi = _mm_set1_ps(127.0f);
    const auto step = [&](size_t at) {
        const __m128 s = _mm_mul_ps(_mm_loadu_ps(samples + at), scale);
        // The comparison gives a mask of all ones or all zeros, so the dither is either kept whole
        // or turned into 0.0 without a branch.
        const __m128 noise = _mm_and_ps(_mm_cmpneq_ps(s, zero), _mm_loadu_ps(dither + at));
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(s, noise), lo), hi));
    };
    // Flipping the top bit of a signed byte is the same as adding 128: -128 becomes 0, 0 becomes
    // 0x80 and 127 becomes 255.
    const __m128i offset = _mm_set1_epi8(char(0x80));
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(step(i), step(i + 4));
        const __m128i high = _mm_packs_epi32(step(i + 8), step(i + 12));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packs_epi16(low, high), offset));
    }
#endif
    for (; i < count; ++i) {
        float s = samples[i] * (1.0f / 256.0f);
        if (s != 0.0f)
            s += dither[i];
        out[i] = static_cast<unsigned char>(std::lrint(std::clamp(s, -128.0f, 127.0f)) + 128);
    }
}

namespace {

// Converters that resample, on every thread of the program: each takes a core.
std::atomic<int> g_resampling { 0 };

// Whether a converter has a core to spare for its second channel: two threads each while
// converters are no more than half the cores (a whole disc converted on every core shares none).
bool coreToSpare(int cores)
{
    // With 8 cores four converters may share; a fifth makes 10 threads, and none starts sharing a
    // piece until one has gone. The relaxed read may be slightly stale, which alters the speed but
    // not the samples.
    return 2 * g_resampling.load(std::memory_order_relaxed) <= cores;
}

[[noreturn]] void soxrFailed(soxr_error_t error)
{
    throw PlatformError(Reason::ResamplingFailed, { QString::fromUtf8(error) });
}

} // namespace

TrackConverter::TrackConverter(const Quality& q, qint64 frames)
    : m_quality(q)
    , m_target(frames)
    , m_cores(usableCores())
{
    if (q.rate == kDiscRate)
        return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // The converter runs its own threads: soxr's stays single.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    m_channels.resize(size_t(q.channels));
    for (Channel& c : m_channels) {
        soxr_error_t error = nullptr;
        c.resampler
            = soxr_create(double(kDiscRate), double(q.rate), 1, &error, &io, &quality, &runtime);
        if (!c.resampler) {
            // An exception from the constructor means that the destructor will not run, so the
            // resamplers already made are freed here.
            for (Channel& made : m_channels) {
                if (made.resampler)
                    soxr_delete(made.resampler);
            }
            soxrFailed(error);
        }
    }
    // Counted last, once nothing more can throw, so that the destructor's subtraction has an
    // addition to match.
    g_resampling.fetch_add(1, std::memory_order_relaxed);
}

TrackConverter::~TrackConverter()
{
    // The helper may still be at a piece the caller gave up on: it finishes before its
    // resampler goes.
    m_helper.reset();
    if (!m_channels.empty())
        g_resampling.fetch_sub(1, std::memory_order_relaxed);
    for (Channel& c : m_channels)
        soxr_delete(c.resampler);
}

void TrackConverter::push(const int16_t* stereo, qint64 frames, QByteArray& out)
{
    out.clear();
    if (m_quality.asOnDisc()) {
        // Four bytes a frame: two channels of 16 bits. Frames past the track's length are left
        // out.
        const qint64 n = std::min(frames, m_target - m_written);
        out.resize(n * 4);
        qToLittleEndian<qint16>(stereo, n * 2, out.data());
        m_written += n;
        return;
    }
    if (!m_channels.empty()) {
        resampled(stereo, size_t(frames), out);
        return;
    }
    // Samples stay in units of the disc's 16-bit steps: the mean of two channels is then exact.
    m_mixed.resize(size_t(frames * m_quality.channels));
    if (m_quality.channels == 1) {
        for (qint64 i = 0; i < frames; ++i)
            m_mixed[i] = (float(stereo[2 * i]) + float(stereo[2 * i + 1])) * 0.5f;
    } else {
        for (qint64 i = 0; i < frames * 2; ++i)
            m_mixed[i] = float(stereo[i]);
    }
    quantize(m_mixed.data(), frames, out);
}

// Writes to nothing but its own Channel, so two threads can run it at once on different channels.
// A null `stereo` means the end of the input: soxr then gives out what it still holds.
void TrackConverter::filter(Channel& c, int index, const int16_t* stereo, size_t frames) const
{
    const float* in = nullptr;
    if (stereo) {
        c.in.resize(frames);
        if (m_quality.channels == 1) {
            for (size_t i = 0; i < frames; ++i)
                c.in[i] = (float(stereo[2 * i]) + float(stereo[2 * i + 1])) * 0.5f;
        } else {
            for (size_t i = 0; i < frames; ++i)
                c.in[i] = float(stereo[2 * i + size_t(index)]);
        }
        in = c.in.data();
    }
    // soxr gives about in * out/in frames per call, plus what it held back; room for twice that
    // never caps its output (a capped buffer loses the filter's tail).
    const size_t room = frames * size_t(m_quality.rate) / kDiscRate * 2 + 4096;
    c.made = 0;
    for (;;) {
        // The buffer grows but is not shrunk between pieces, so `made`, not the vector's size,
        // tells how much of it is valid. For 588 frames to 48000 Hz the room is 640 * 2 + 4096 =
        // 5376 samples.
        if (c.out.size() < c.made + room)
            c.out.resize(c.made + room);
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error
            = soxr_process(c.resampler, in, frames, &used, c.out.data() + c.made, room, &made);
        if (error)
            soxrFailed(error);
        c.made += made;
        // Fed input is normally taken whole; at the end (in == nullptr) drain until it is empty.
        if (in) {
            in += used;
            frames -= used;
            if (frames == 0)
                return;
        } else if (made == 0) {
            return;
        }
    }
}

void TrackConverter::resampled(const int16_t* stereo, size_t frames, QByteArray& out)
{
    if (m_channels.size() == 1) {
        filter(m_channels[0], 0, stereo, frames);
        quantize(m_channels[0].out.data(), qint64(m_channels[0].made), out);
        return;
    }
    // The tail at the end is short: it is not worth a handoff.
    m_shared = stereo && coreToSpare(m_cores);
    // Kept for later pieces once made. If the system refuses a thread, m_helper stays null: this
    // piece is filtered on the caller's thread, and the next one that may share tries again.
    if (m_shared && !m_helper) {
        try {
            m_helper = std::make_unique<PieceThread>(
                [this](const int16_t* s, size_t n) { filter(m_channels[1], 1, s, n); },
                kHandoffSpin);
        } catch (const std::system_error& e) {
            qCDebug(lcDisc) << "one thread for both channels:" << e.what();
            m_shared = false;
        }
    }
    if (m_shared) {
        m_helper->start(stereo, frames);
        // The helper is still reading `stereo` and writing its channel, so a failure on this side
        // is held until wait() returns; leaving sooner would let the caller reuse the samples
        // under it.
        std::exception_ptr failure;
        try {
            filter(m_channels[0], 0, stereo, frames);
        } catch (...) {
            failure = std::current_exception();
        }
        m_helper->wait();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        filter(m_channels[0], 0, stereo, frames);
        filter(m_channels[1], 1, stereo, frames);
    }
    const Channel& left = m_channels[0];
    const Channel& right = m_channels[1];
    // Both resamplers were fed equally many frames at the same rates. Interleaving takes left.made
    // samples from each, so unequal counts would pair stale or absent samples.
    if (left.made != right.made)
        throw PlatformError(Reason::ResamplingOutOfStep);
    m_mixed.resize(left.made * 2);
    for (size_t i = 0; i < left.made; ++i) {
        m_mixed[2 * i] = left.out[i];
        m_mixed[2 * i + 1] = right.out[i];
    }
    quantize(m_mixed.data(), qint64(left.made), out);
}

void TrackConverter::quantize(const float* samples, qint64 frames, QByteArray& out)
{
    // With 1000 frames wanted and 900 written, a piece of 150 gives its first 100. Once the length
    // is reached, nothing is appended.
    frames = std::min(frames, m_target - m_written);
    if (frames <= 0)
        return;
    const size_t count = size_t(frames * m_quality.channels);
    const qsizetype at = out.size();
    out.resize(at + qsizetype(count) * (m_quality.bits / 8));
    if (m_quality.bits == 16) {
        toInt16(samples, count, out.data() + at);
    } else {
        unsigned char* p = reinterpret_cast<unsigned char*>(out.data() + at);
        for (size_t done = 0; done < count;) {
            // Also true at the very first sample, when both are 0. Unused values wait for the next
            // call, so the cutting into pieces does not shift the dither: after 3000 samples, the
            // next 3000 take the 1096 left and then 1904 of a new block.
            if (m_noiseAt == m_noise.size()) {
                m_noise.resize(kNoiseBlock);
                m_dither.fill(m_noise.data(), m_noise.size());
                m_noiseAt = 0;
            }
            const size_t n = std::min(count - done, m_noise.size() - m_noiseAt);
            toUInt8(samples + done, m_noise.data() + m_noiseAt, n, p + done);
            m_noiseAt += n;
            done += n;
        }
    }
    m_written += frames;
}

void TrackConverter::finish(QByteArray& out)
{
    out.clear();
    if (!m_channels.empty())
        resampled(nullptr, 0, out);
    const qint64 missing = m_target - m_written;
    if (missing > 0) {
        // Unsigned 8-bit samples have their middle at 0x80; zero bytes there would be the lowest
        // level, not silence.
        const char silence = m_quality.bits == 8 ? char(0x80) : char(0);
        out.append(QByteArray(missing * m_quality.bytesPerFrame(), silence));
        m_written = m_target;
    }
}

} // namespace conwav::disc
