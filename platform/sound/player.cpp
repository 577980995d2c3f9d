#include "platform/sound/player.h"

#include "platform/error.h"
#include "platform/sound/audiooutput.h"
#include "platform/sound/log.h"
#include "platform/sound/pcmstream.h"
#include "platform/sound/qtoutput.h"
#include "platform/sound/soundfile.h"

Q_LOGGING_CATEGORY(lcSound, "conwav.sound", QtWarningMsg)

namespace conwav::sound {

SoundPlayer::SoundPlayer(std::unique_ptr<AudioOutput> output)
    : m_output(std::move(output))
{
}

SoundPlayer::~SoundPlayer()
{
    close();
}

void SoundPlayer::open(const QByteArray& nativePath)
{
    close();
    m_file = std::make_unique<SoundFile>(nativePath);
}

qint64 SoundPlayer::lengthMs() const
{
    if (!m_file)
        throw PlatformError(QStringLiteral("nothing open"));
    return m_file->lengthMs();
}

void SoundPlayer::play()
{
    if (!m_file)
        throw PlatformError(QStringLiteral("nothing open"));
    stop();
    const PcmFormat format = m_output->formatFor(m_file->format());
    auto stream = std::make_unique<PcmStream>(*m_file, format);
    m_output->start(stream.get(), format);
    m_stream = std::move(stream);
    qCDebug(lcSound) << "playing";
}

void SoundPlayer::stop() noexcept
{
    m_output->stop();
    m_stream.reset();
}

void SoundPlayer::close() noexcept
{
    stop();
    m_file.reset();
}

PcmFormat SoundPlayer::outputFormat() const
{
    return m_stream ? m_stream->outputFormat() : PcmFormat {};
}

std::shared_ptr<Player> makeDevicePlayer()
{
    return std::make_shared<SoundPlayer>(std::make_unique<QtOutput>());
}

} // namespace conwav::sound
