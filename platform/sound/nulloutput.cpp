#include "platform/sound/nulloutput.h"

#include "platform/error.h"

#include <QIODevice>
#include <algorithm>

namespace conwav::sound {

NullOutput::NullOutput(std::vector<PcmFormat> accepted, PcmFormat preferred)
    : m_accepted(std::move(accepted))
    , m_preferred(preferred)
{
}

PcmFormat NullOutput::formatFor(const PcmFormat& wanted)
{
    if (!m_available)
        throw PlatformError(Reason::NoSoundDevice);
    return chooseFormat(wanted, m_preferred, [this](const PcmFormat& f) {
        if (m_supported)
            return m_supported(f);
        return m_accepted.empty()
            || std::find(m_accepted.begin(), m_accepted.end(), f) != m_accepted.end();
    });
}

void NullOutput::start(QIODevice* source, const PcmFormat& format)
{
    if (!m_available)
        throw PlatformError(Reason::NoSoundDevice);
    if (m_refusedAtStart && m_refusedAtStart(format))
        throw PlatformError(Reason::SoundDeviceRefusesFormat);
    m_source = source;
    m_format = format;
    m_played.clear();
    m_playedBytes = 0;
    m_clockUSecs = 0;
    ++m_starts;
}

void NullOutput::stop() noexcept
{
    m_source = nullptr;
}

qint64 NullOutput::advance(qint64 usecs)
{
    if (!m_source)
        return 0;
    const qint64 before = m_clockUSecs * m_format.rate / 1000000;
    m_clockUSecs += usecs;
    const qint64 after = m_clockUSecs * m_format.rate / 1000000;
    return pull((after - before) * m_format.bytesPerFrame());
}

qint64 NullOutput::drain()
{
    qint64 total = 0;
    while (m_source) {
        const qint64 got = pull(qint64(m_format.bytesPerFrame()) * 1024);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

qint64 NullOutput::pull(qint64 bytes)
{
    // A device's own buffer: read a period of whole frames at a time.
    const qint64 frame = m_format.bytesPerFrame();
    const qint64 period = std::max<qint64>(frame, 64 * 1024 / frame * frame);
    QByteArray scratch;
    qint64 total = 0;
    while (m_source && total < bytes) {
        const qint64 want = std::min(bytes - total, period);
        char* into = nullptr;
        if (m_keepPlayed) {
            m_played.resize(m_played.size() + qsizetype(want));
            into = m_played.data() + m_played.size() - want;
        } else {
            scratch.resize(qsizetype(want));
            into = scratch.data();
        }
        const qint64 got = std::max<qint64>(m_source->read(into, want), 0);
        if (m_keepPlayed)
            m_played.resize(m_played.size() - qsizetype(want - got));
        m_playedBytes += got;
        total += got;
        if (got < want)
            break;
    }
    return total;
}

qint64 NullOutput::playedUSecs() const
{
    if (!m_format.isValid())
        return 0;
    return m_playedBytes / m_format.bytesPerFrame() * 1000000 / m_format.rate;
}

} // namespace conwav::sound
