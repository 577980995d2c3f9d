#include "platform/sound/qtoutput.h"

#include "platform/error.h"
#include "platform/sound/log.h"
#include "platform/sound/pcmstream.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace conwav::sound {

namespace {

QAudioFormat toQt(const PcmFormat& f)
{
    QAudioFormat q;
    q.setSampleRate(f.rate);
    q.setChannelCount(f.channels);
    switch (f.sample) {
    case PcmFormat::Sample::UInt8:
        q.setSampleFormat(QAudioFormat::UInt8);
        break;
    case PcmFormat::Sample::Int16:
        q.setSampleFormat(QAudioFormat::Int16);
        break;
    case PcmFormat::Sample::Int32:
        q.setSampleFormat(QAudioFormat::Int32);
        break;
    case PcmFormat::Sample::Float:
        q.setSampleFormat(QAudioFormat::Float);
        break;
    }
    return q;
}

PcmFormat fromQt(const QAudioFormat& q)
{
    PcmFormat f { q.sampleRate(), q.channelCount(), PcmFormat::Sample::Int16 };
    switch (q.sampleFormat()) {
    case QAudioFormat::UInt8:
        f.sample = PcmFormat::Sample::UInt8;
        break;
    case QAudioFormat::Int32:
        f.sample = PcmFormat::Sample::Int32;
        break;
    case QAudioFormat::Float:
        f.sample = PcmFormat::Sample::Float;
        break;
    default:
        break;
    }
    return f;
}

QAudioDevice defaultDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw PlatformError(Reason::NoSoundDevice);
    return device;
}

} // namespace

QtOutput::QtOutput() = default;

QtOutput::~QtOutput()
{
    stop();
}

PcmFormat QtOutput::formatFor(const PcmFormat& wanted)
{
    const QAudioDevice device = defaultDevice();
    // 8-bit sound goes out widened to 16 bits: the sink starts with a buffer of zero bytes, which
    // in unsigned 8-bit is the lowest value, not silence, and is heard as a click.
    PcmFormat asked = wanted;
    if (asked.sample == PcmFormat::Sample::UInt8)
        asked.sample = PcmFormat::Sample::Int16;
    const PcmFormat chosen = chooseFormat(asked, fromQt(device.preferredFormat()),
        [&device](const PcmFormat& f) { return device.isFormatSupported(toQt(f)); });
    qCDebug(lcSound) << "device" << device.description() << "takes" << chosen.rate << "Hz,"
                     << chosen.channels << "channels," << chosen.bytesPerSample() << "bytes";
    return chosen;
}

void QtOutput::start(QIODevice* source, const PcmFormat& format)
{
    stop();
    const QAudioDevice device = defaultDevice();
    if (auto* stream = qobject_cast<PcmStream*>(source))
        stream->setSilenceAfterEnd(true);
    auto sink = std::make_unique<QAudioSink>(device, toQt(format));
    sink->start(source);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        qCDebug(lcSound) << "sink refused to start:" << sink->error();
        sink->stop();
        throw PlatformError(Reason::SoundDeviceRefused);
    }
    m_sink = std::move(sink);
}

void QtOutput::stop() noexcept
{
    if (!m_sink)
        return;
    // reset() drops what the server still holds, so the sound ends at once.
    m_sink->reset();
    m_sink->stop();
    m_sink.reset();
}

qint64 QtOutput::processedUSecs() const
{
    return m_sink ? m_sink->processedUSecs() : 0;
}

bool QtOutput::isActive() const
{
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

} // namespace conwav::sound
