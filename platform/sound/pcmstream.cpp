#include "platform/sound/pcmstream.h"

#include "platform/error.h"
#include "platform/sound/log.h"
#include "platform/sound/soundfile.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace conwav::sound {

namespace {

// What bytesAvailable() promises at most of the sound still to come.
constexpr qint64 kMaxAnnounced = 64 * 1024 * 1024;

// A float file may hold anything, NaN and infinities included: the device gets -1..1 only.
float sane(float x)
{
    return std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
}

template <typename T> T scaled(float x, double scale, double low, double high)
{
    return T(std::clamp(std::nearbyint(double(sane(x)) * scale), low, high));
}

} // namespace

PcmStream::PcmStream(SoundFile& file, const PcmFormat& output, QObject* parent)
    : QIODevice(parent)
    , m_file(file)
    , m_out(output)
{
    if (!m_out.isValid() || m_out.bytesPerSample() == 0)
        throw PlatformError(Reason::NoOutputFormat);
    m_file.rewind();
    const int channels = m_file.channels();
    if (m_out.rate != m_file.rate()) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        m_resampler = soxr_create(double(m_file.rate()), double(m_out.rate), unsigned(channels),
            &error, &io, &quality, nullptr);
        if (!m_resampler)
            throw PlatformError(
                Reason::ResamplerRefused, { QString::fromUtf8(error ? error : "") });
        // A chunk that resamples to no more than the output buffer holds.
        m_chunkFrames = std::clamp<qint64>(
            qint64(double(kMaxOutFrames) * m_file.rate() / m_out.rate), 1, kMaxChunkFrames);
        m_resampled.resize(size_t(kMaxOutFrames * channels));
    }
    m_in.resize(size_t(m_chunkFrames * channels));
    open(QIODevice::ReadOnly);
}

PcmStream::~PcmStream()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

bool PcmStream::atEnd() const
{
    return !m_silenceAfterEnd && m_pendingPos >= m_pending.size() && m_fileDone
        && (!m_resampler || m_flushed);
}

qint64 PcmStream::bytesAvailable() const
{
    qint64 left = m_pending.size() - m_pendingPos;
    if (!m_fileDone) {
        // An estimate: what the rest of the file gives at the output's rate.
        const double ratio = double(m_out.rate) / double(m_file.rate());
        const double rest = double(m_file.frames()) * ratio * m_out.bytesPerFrame();
        left += qint64(std::min(rest, double(kMaxAnnounced)));
    }
    return left + QIODevice::bytesAvailable();
}

qint64 PcmStream::readData(char* data, qint64 maxSize)
{
    // Called from the sound device's event handling: nothing may escape from here.
    try {
        return fill(data, maxSize);
    } catch (const std::exception& e) {
        qCDebug(lcSound) << "decoding failed:" << e.what();
    } catch (...) {
        qCDebug(lcSound) << "decoding failed";
    }
    m_fileDone = true;
    m_flushed = true;
    m_pending.clear();
    m_pendingPos = 0;
    return -1;
}

qint64 PcmStream::fill(char* data, qint64 maxSize)
{
    const qint64 frameBytes = m_out.bytesPerFrame();
    maxSize -= maxSize % frameBytes;
    qint64 done = 0;
    while (done < maxSize) {
        if (m_pendingPos >= m_pending.size()) {
            m_pending.resize(0);
            m_pendingPos = 0;
            if (!produce()) {
                if (!m_silenceAfterEnd)
                    break;
                const char silence = m_out.sample == PcmFormat::Sample::UInt8 ? char(0x80) : 0;
                std::memset(data + done, silence, size_t(maxSize - done));
                done = maxSize;
            }
            continue;
        }
        const qint64 n = std::min<qint64>(maxSize - done, m_pending.size() - m_pendingPos);
        std::memcpy(data + done, m_pending.constData() + m_pendingPos, size_t(n));
        m_pendingPos += n;
        done += n;
    }
    return done;
}

bool PcmStream::produce()
{
    const int channels = m_file.channels();
    if (!m_resampler) {
        if (m_fileDone)
            return false;
        const qint64 got = m_file.readFloat(m_in.data(), m_chunkFrames);
        if (got <= 0) {
            m_fileDone = true;
            return false;
        }
        encode(m_in.data(), got, channels);
        return true;
    }
    // The resampler may make nothing from a small piece; go on until it makes something.
    while (!m_flushed) {
        if (resample())
            return true;
    }
    return false;
}

bool PcmStream::resample()
{
    const int channels = m_file.channels();
    if (m_inPos >= m_inHave && !m_fileDone) {
        m_inHave = m_file.readFloat(m_in.data(), m_chunkFrames);
        m_inPos = 0;
        if (m_inHave <= 0) {
            m_inHave = 0;
            m_fileDone = true;
        }
    }
    size_t used = 0;
    size_t made = 0;
    soxr_error_t error = nullptr;
    if (m_inPos < m_inHave) {
        error = soxr_process(m_resampler, m_in.data() + m_inPos * channels,
            size_t(m_inHave - m_inPos), &used, m_resampled.data(), size_t(kMaxOutFrames), &made);
        m_inPos += qint64(used);
        if (!error && used == 0 && made == 0)
            error = "the resampler takes nothing";
    } else {
        // End of input: the filter's tail, a buffer at a time.
        error = soxr_process(
            m_resampler, nullptr, 0, nullptr, m_resampled.data(), size_t(kMaxOutFrames), &made);
        if (made == 0)
            m_flushed = true;
    }
    if (error) {
        qCDebug(lcSound) << "resampling failed:" << error;
        m_fileDone = true;
        m_flushed = true;
        return false;
    }
    if (made == 0)
        return false;
    encode(m_resampled.data(), qint64(made), channels);
    return true;
}

void PcmStream::encode(const float* frames, qint64 count, int channels)
{
    const int outChannels = m_out.channels;
    const float* source = frames;
    if (outChannels != channels) {
        m_mapped.assign(size_t(count * outChannels), 0.0f);
        for (qint64 f = 0; f < count; ++f) {
            const float* in = frames + f * channels;
            float* out = m_mapped.data() + f * outChannels;
            if (channels > outChannels) {
                for (int k = 0; k < outChannels; ++k) {
                    double sum = 0;
                    int n = 0;
                    for (int c = k; c < channels; c += outChannels, ++n)
                        sum += in[c];
                    out[k] = float(sum / n);
                }
            } else if (channels == 1) {
                std::fill(out, out + outChannels, in[0]);
            } else {
                std::copy(in, in + channels, out);
            }
        }
        source = m_mapped.data();
    }

    const qint64 samples = count * outChannels;
    m_pending.resize(qsizetype(samples * m_out.bytesPerSample()));
    char* out = m_pending.data();
    using S = PcmFormat::Sample;
    for (qint64 i = 0; i < samples; ++i) {
        const float x = source[i];
        switch (m_out.sample) {
        case S::UInt8: {
            const auto v = quint8(scaled<int>(x, 128.0, -128.0, 127.0) + 128);
            std::memcpy(out + i, &v, 1);
            break;
        }
        case S::Int16: {
            const auto v = scaled<qint16>(x, 32768.0, -32768.0, 32767.0);
            std::memcpy(out + 2 * i, &v, 2);
            break;
        }
        case S::Int32: {
            const auto v = scaled<qint32>(x, 2147483648.0, -2147483648.0, 2147483647.0);
            std::memcpy(out + 4 * i, &v, 4);
            break;
        }
        case S::Float: {
            const float v = sane(x);
            std::memcpy(out + 4 * i, &v, 4);
            break;
        }
        }
    }
}

} // namespace conwav::sound
