#include "platform/sound/player.h"

#include "platform/error.h"
#include "platform/sound/audiooutput.h"
#include "platform/sound/log.h"
#include "platform/sound/pcmstream.h"
#include "platform/sound/soundfile.h"

#include <exception>
#include <new>

namespace conwav::sound {

namespace {

// Runs a step of open or play; a library's failure of any kind, running out of memory included,
// becomes the one error the media control reports.
template <typename Step> void guarded(Step step)
{
    try {
        step();
    } catch (const PlatformError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw PlatformError(Reason::OutOfMemory);
    } catch (const std::exception& e) {
        throw PlatformError(Reason::SoundFailed, { QString::fromLocal8Bit(e.what()) });
    }
}

} // namespace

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
    guarded([&] { m_file = std::make_unique<SoundFile>(nativePath); });
}

qint64 SoundPlayer::lengthMs() const
{
    if (!m_file)
        throw PlatformError(Reason::NothingOpen);
    return m_file->lengthMs();
}

void SoundPlayer::play()
{
    if (!m_file)
        throw PlatformError(Reason::NothingOpen);
    stop();
    guarded([&] {
        auto start = [this](const PcmFormat& format) {
            auto stream = std::make_unique<PcmStream>(*m_file, format);
            m_output->start(stream.get(), format);
            m_stream = std::move(stream);
        };
        const PcmFormat format = m_output->formatFor(m_file->format());
        try {
            start(format);
        } catch (const PlatformError& e) {
            // A device may claim a format (32 channels, say) and then refuse to open in it:
            // its own standard format, stereo at its preferred rate, is tried once more.
            const PcmFormat standard = m_output->formatFor(PcmFormat {});
            if (standard == format)
                throw;
            qCDebug(lcSound) << "the device refused its own format:" << e.reason();
            start(standard);
        }
    });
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

} // namespace conwav::sound
