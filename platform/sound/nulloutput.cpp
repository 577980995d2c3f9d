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
        throw PlatformError(QStringLiteral("no sound device"));
    return chooseFormat(wanted, m_preferred, [this](const PcmFormat& f) {
        return m_accepted.empty()
            || std::find(m_accepted.begin(), m_accepted.end(), f) != m_accepted.end();
    });
}

void NullOutput::start(QIODevice* source, const PcmFormat& format)
{
    if (!m_available)
        throw PlatformError(QStringLiteral("no sound device"));
    m_source = source;
    m_format = format;
    m_played.clear();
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
    qint64 total = 0;
    while (m_source && total < bytes) {
        const qsizetype start = m_played.size();
        m_played.resize(start + qsizetype(bytes - total));
        const qint64 got = m_source->read(m_played.data() + start, bytes - total);
        m_played.resize(start + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

qint64 NullOutput::playedUSecs() const
{
    if (!m_format.isValid())
        return 0;
    return qint64(m_played.size()) / m_format.bytesPerFrame() * 1000000 / m_format.rate;
}

} // namespace conwav::sound
