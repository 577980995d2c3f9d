#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include "platform/disc/source.h"

#include "platform/disc/cd.h"
#include "platform/disc/log.h"
#include "platform/error.h"

#include <QFile>
#include <QtEndian>

#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace conwav::disc {

namespace {

// cdparanoia's own default: enough for a dusty disc, not minutes on a ruined one.
constexpr int kRetries = 20;

// Paranoia's callback has no context; a volume is used from one thread.
int g_skipped = 0;
int g_readErrors = 0;

void paranoiaCallback(long, paranoia_cb_mode_t mode)
{
    if (mode == PARANOIA_CB_SKIP)
        ++g_skipped;
    else if (mode == PARANOIA_CB_READERR)
        ++g_readErrors;
}

QString shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

} // namespace

DiscSource::~DiscSource() = default;

std::optional<std::vector<ByteRange>> DiscSource::ranges(int, int) const
{
    return std::nullopt;
}

std::unique_ptr<CdioSource> CdioSource::openDrive(const QByteArray& device)
{
    std::unique_ptr<CdioSource> source(new CdioSource);
    source->m_name = device;
    // libcdio says nothing of why a device does not open: a device the user may not read is
    // told apart first.
    const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw PlatformError(errno == EACCES || errno == EPERM
                ? QStringLiteral("pas de droit de lecture sur le périphérique")
                : QStringLiteral("le périphérique ne s'ouvre pas (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    source->m_cdio = cdio_open(device.constData(), DRIVER_DEVICE);
    if (!source->m_cdio)
        throw PlatformError(QStringLiteral("le périphérique ne s'ouvre pas comme lecteur de CD"));
    return source;
}

CdioSource::~CdioSource()
{
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    if (m_paranoiaDrive)
        cdio_cddap_close_no_free_cdio(m_paranoiaDrive);
    if (m_cdio)
        cdio_destroy(m_cdio);
}

void CdioSource::read(int first, int count, int16_t* samples)
{
    readDrive(first, count, samples);
}

void CdioSource::readDrive(int first, int count, int16_t* samples)
{
    if (!m_paranoia) {
        m_paranoiaDrive = cdio_cddap_identify_cdio(m_cdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!m_paranoiaDrive)
            throw PlatformError(
                QStringLiteral("%1 is not a drive that reads audio").arg(shown(m_name)));
        if (cdio_cddap_open(m_paranoiaDrive) != 0)
            throw PlatformError(
                QStringLiteral("%1: the audio tracks cannot be read").arg(shown(m_name)));
        m_paranoia = cdio_paranoia_init(m_paranoiaDrive);
        if (!m_paranoia)
            throw PlatformError(
                QStringLiteral("%1: cdio-paranoia cannot start").arg(shown(m_name)));
        cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    }
    if (first != m_next) {
        cdio_paranoia_seek(m_paranoia, first, SEEK_SET);
        m_next = first;
    }
    for (int i = 0; i < count; ++i) {
        g_skipped = 0;
        g_readErrors = 0;
        const int16_t* sector = cdio_paranoia_read_limited(m_paranoia, paranoiaCallback, kRetries);
        if (g_readErrors)
            qCDebug(lcDisc, "sector %d: %d read errors", first + i, g_readErrors);
        if (!sector || g_skipped) {
            m_next = -1;
            throw PlatformError(
                QStringLiteral("%1: sector %2 cannot be read").arg(shown(m_name)).arg(first + i));
        }
        std::copy(
            sector, sector + kFramesPerSector * 2, samples + qsizetype(i) * kFramesPerSector * 2);
        ++m_next;
    }
}

} // namespace conwav::disc
