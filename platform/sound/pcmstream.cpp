#include "platform/sound/pcmstream.h"

#include "platform/error.h"
#include "platform/sound/soundfile.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace conwav::sound {

namespace {

constexpr qint64 kChunkFrames = 4096;

template <typename T> T scaled(float x, double scale, double low, double high)
{
    return T(std::clamp(std::nearbyint(double(x) * scale), low, high));
}

} // namespace

PcmStream::PcmStream(SoundFile& file, const PcmFormat& output, QObject* parent)
    : QIODevice(parent)
    , m_file(file)
    , m_out(output)
{
    if (!m_out.isValid())
        throw PlatformError(QStringLiteral("no output format"));
    m_file.rewind();
    if (m_out.rate != m_file.rate()) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        m_resampler = soxr_create(double(m_file.rate()), double(m_out.rate),
            unsigned(m_file.channels()), &error, &io, &quality, nullptr);
        if (!m_resampler)
            throw PlatformError(QString::fromUtf8(error ? error : "resampler"));
    }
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
        left += qint64(double(m_file.frames()) * ratio) * m_out.bytesPerFrame();
    }
    return left + QIODevice::bytesAvailable();
}

qint64 PcmStream::readData(char* data, qint64 maxSize)
{
    const qint64 frameBytes = m_out.bytesPerFrame();
    maxSize -= maxSize % frameBytes;
    qint64 done = 0;
    while (done < maxSize) {
        if (m_pendingPos >= m_pending.size()) {
            m_pending.clear();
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
    qint64 got = 0;
    if (!m_fileDone) {
        m_in.resize(size_t(kChunkFrames * channels));
        got = m_file.readFloat(m_in.data(), kChunkFrames);
        if (got <= 0) {
            got = 0;
            m_fileDone = true;
        }
    }
    if (!m_resampler) {
        if (got > 0)
            encode(m_in.data(), got, channels);
        return got > 0;
    }
    if (m_flushed)
        return false;

    // Room for the chunk at the new rate plus the filter's delay line.
    const double ratio = double(m_out.rate) / double(m_file.rate());
    const size_t room = size_t(std::ceil(double(kChunkFrames) * ratio)) + 1024;
    m_resampled.resize(room * size_t(channels));
    size_t used = 0;
    size_t made = 0;
    soxr_error_t error = nullptr;
    if (got > 0) {
        error = soxr_process(
            m_resampler, m_in.data(), size_t(got), &used, m_resampled.data(), room, &made);
    } else {
        // End of input: the filter's tail.
        error = soxr_process(m_resampler, nullptr, 0, nullptr, m_resampled.data(), room, &made);
        if (made == 0)
            m_flushed = true;
    }
    if (error) {
        m_fileDone = true;
        m_flushed = true;
        return false;
    }
    if (made > 0)
        encode(m_resampled.data(), qint64(made), channels);
    return !m_flushed;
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
            if (outChannels == 1) {
                double sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += in[c];
                out[0] = float(sum / channels);
            } else if (channels == 1) {
                std::fill(out, out + outChannels, in[0]);
            } else {
                std::copy(in, in + std::min(channels, outChannels), out);
            }
        }
        source = m_mapped.data();
    }

    const qint64 samples = count * outChannels;
    const qsizetype start = m_pending.size();
    m_pending.resize(start + qsizetype(samples * m_out.bytesPerSample()));
    char* out = m_pending.data() + start;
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
        case S::Float:
            std::memcpy(out + 4 * i, &x, 4);
            break;
        }
    }
}

} // namespace conwav::sound
