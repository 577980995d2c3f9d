#include "platform/sound/soundfile.h"

#include "platform/error.h"
#include "platform/sound/log.h"

#include <sndfile.h>

namespace conwav::sound {

SoundFile::SoundFile(const QByteArray& nativePath)
{
    SF_INFO info {};
    m_file = sf_open(nativePath.constData(), SFM_READ, &info);
    if (!m_file) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        qCDebug(lcSound) << "cannot open" << nativePath << reason;
        throw PlatformError(reason);
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(m_file);
        m_file = nullptr;
        throw PlatformError(QStringLiteral("no sound in the file"));
    }
    m_frames = info.frames;
    m_rate = info.samplerate;
    m_channels = info.channels;
    m_subtype = info.format & SF_FORMAT_SUBMASK;
    qCDebug(lcSound) << "opened" << nativePath << m_frames << "frames at" << m_rate << "Hz,"
                     << m_channels << "channels";
}

SoundFile::~SoundFile()
{
    if (m_file)
        sf_close(m_file);
}

PcmFormat SoundFile::format() const
{
    using S = PcmFormat::Sample;
    S sample = S::Int16;
    switch (m_subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        sample = S::UInt8;
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        sample = S::Int32;
        break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        sample = S::Float;
        break;
    default:
        break;
    }
    return { m_rate, m_channels, sample };
}

qint64 SoundFile::lengthMs() const
{
    return m_frames * 1000 / m_rate;
}

void SoundFile::rewind()
{
    if (sf_seek(m_file, 0, SEEK_SET) < 0)
        throw PlatformError(QString::fromUtf8(sf_strerror(m_file)));
}

qint64 SoundFile::readFloat(float* interleaved, qint64 count)
{
    return sf_readf_float(m_file, interleaved, count);
}

} // namespace conwav::sound
