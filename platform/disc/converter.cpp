#include "platform/disc/converter.h"

#include "platform/error.h"

#include <QtEndian>

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace conwav::disc {

TrackConverter::TrackConverter(const Quality& q, qint64 frames)
    : m_quality(q)
    , m_target(frames)
{
    if (q.rate == kDiscRate)
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: a track is converted while the user waits for it, and soxr's thread pool
    // costs more than it saves on pieces of a few thousand frames.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    m_resampler = soxr_create(
        double(kDiscRate), double(q.rate), unsigned(q.channels), &error, &io, &quality, &runtime);
    if (!m_resampler)
        throw PlatformError(QStringLiteral("soxr: %1").arg(QString::fromUtf8(error)));
}

TrackConverter::~TrackConverter()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

void TrackConverter::push(const int16_t* stereo, qint64 frames, QByteArray& out)
{
    out.clear();
    if (m_quality.asOnDisc()) {
        const qint64 n = std::min(frames, m_target - m_written);
        out.resize(n * 4);
        qToLittleEndian<qint16>(stereo, n * 2, out.data());
        m_written += n;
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
    if (m_resampler)
        resampled(m_mixed.data(), size_t(frames), out);
    else
        quantize(m_mixed.data(), frames, out);
}

void TrackConverter::resampled(const float* in, size_t frames, QByteArray& out)
{
    // soxr gives about in * out/in frames per call, plus what it held back; room for twice that
    // never caps its output (a capped buffer loses the filter's tail).
    const size_t room = frames * size_t(m_quality.rate) / kDiscRate * 2 + 4096;
    m_resampled.resize(room * size_t(m_quality.channels));
    for (;;) {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error
            = soxr_process(m_resampler, in, frames, &used, m_resampled.data(), room, &made);
        if (error)
            throw PlatformError(QStringLiteral("soxr: %1").arg(QString::fromUtf8(error)));
        quantize(m_resampled.data(), qint64(made), out);
        // Fed input is normally taken whole; at the end (in == nullptr) drain until it is empty.
        if (in) {
            in += used * size_t(m_quality.channels);
            frames -= used;
            if (frames == 0)
                return;
        } else if (made == 0) {
            return;
        }
    }
}

quint32 TrackConverter::nextRandom()
{
    // xorshift32: fast, and the same sequence for every run of the same file.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return m_random;
}

void TrackConverter::quantize(const float* samples, qint64 frames, QByteArray& out)
{
    frames = std::min(frames, m_target - m_written);
    if (frames <= 0)
        return;
    const qint64 count = frames * m_quality.channels;
    const qsizetype at = out.size();
    out.resize(at + count * (m_quality.bits / 8));
    if (m_quality.bits == 16) {
        char* p = out.data() + at;
        for (qint64 i = 0; i < count; ++i, p += 2) {
            const float s = std::clamp(std::nearbyint(samples[i]), -32768.0f, 32767.0f);
            qToLittleEndian(qint16(s), p);
        }
    } else {
        unsigned char* p = reinterpret_cast<unsigned char*>(out.data() + at);
        constexpr float kUnit = 1.0f / 4294967296.0f;
        for (qint64 i = 0; i < count; ++i) {
            float s = samples[i] / 256.0f;
            // Triangular dither of one 8-bit step; digital silence is left alone, so a silent
            // track is all 0x80 as a listener expects.
            if (s != 0.0f)
                s += float(nextRandom()) * kUnit - float(nextRandom()) * kUnit;
            p[i] = static_cast<unsigned char>(
                int(std::clamp(std::nearbyint(s), -128.0f, 127.0f)) + 128);
        }
    }
    m_written += frames;
}

void TrackConverter::finish(QByteArray& out)
{
    out.clear();
    if (m_resampler)
        resampled(nullptr, 0, out);
    const qint64 missing = m_target - m_written;
    if (missing > 0) {
        const char silence = m_quality.bits == 8 ? char(0x80) : char(0);
        out.append(QByteArray(missing * m_quality.bytesPerFrame(), silence));
        m_written = m_target;
    }
}

} // namespace conwav::disc
