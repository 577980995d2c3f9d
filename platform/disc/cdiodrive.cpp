/*
 * Opens a CD drive through libcdio and serves its identity, its table of contents and its audio
 * sectors. open() vets the path, then adopt() wraps the libcdio handle in an object that owns it.
 * toc() and identity() ask that handle directly, while read() goes through cdio-paranoia, which
 * startParanoia() stacks on the same handle. Paranoia reports trouble only through a callback, so
 * read() clears two file-wide counters before each sector and looks at them after it.
 */
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include "platform/disc/cdiodrive.h"

#include "platform/disc/cd.h"
#include "platform/disc/discvolume.h"
#include "platform/disc/log.h"
#include "platform/disc/tracklist.h"
#include "platform/error.h"

#include <QFile>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/memory.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::disc {

namespace {

// cdparanoia's own default: enough for a dusty disc, not minutes on a ruined one.
constexpr int kRetries = 20;

// Paranoia's callback has no context; a drive is used from one thread.
int g_skipped = 0;
// Only logged: an error that a retry made good does not fail the read, whereas a skip does.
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

// A string libcdio made for us: taken, then freed.
QString taken(char* text)
{
    if (!text)
        return {};
    // The QString holds its own copy, so the text can be freed on the next line.
    const QString s = QString::fromLatin1(text).trimmed();
    cdio_free(text);
    return s;
}

// Track 0 is the disc's own.
QString cdText(const cdtext_t* text, cdtext_field_t field, int track = 0)
{
    // This string stays libcdio's own, so unlike those given to taken() it is not freed here.
    const char* value = text ? cdtext_get_const(text, field, track_t(track)) : nullptr;
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

} // namespace

std::unique_ptr<CdioDrive> CdioDrive::open(const QByteArray& device)
{
    installCdioLogHandler();
    // libcdio says nothing of why a device does not open: a device the user may not read is
    // told apart first.
    const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK lets a drive without a disc open too; the missing disc is reported later, by
    // toc().
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            throw PlatformError(Reason::NoDeviceReadRight);
        throw PlatformError(Reason::DeviceWontOpen, { systemReasonText(errno) });
    }
    struct stat st { };
    // A failed fstat counts as "not a block device", so the path is refused.
    const bool block = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
    ::close(fd);
    // A file is never handed to libcdio, whatever it holds.
    if (!block)
        throw PlatformError(Reason::NotACdDrive);
    CdIo_t* cdio = cdio_open(device.constData(), DRIVER_DEVICE);
    if (!cdio)
        throw PlatformError(Reason::DeviceNotACdDrive);
    return adopt(cdio, device);
}

std::unique_ptr<CdioDrive> CdioDrive::adopt(CdIo_t* cdio, const QByteArray& name)
{
    installCdioLogHandler();
    return std::unique_ptr<CdioDrive>(new CdioDrive(cdio, name));
}

CdioDrive::CdioDrive(CdIo_t* cdio, const QByteArray& name)
    : m_name(name)
    , m_cdio(cdio)
{
}

CdioDrive::~CdioDrive()
{
    // Taken down in the reverse order of startParanoia(): paranoia uses the cddap drive, which
    // uses m_cdio. The no_free_cdio variant leaves m_cdio alone, so that it is destroyed just
    // once, below.
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    if (m_paranoiaDrive)
        cdio_cddap_close_no_free_cdio(m_paranoiaDrive);
    if (m_cdio)
        cdio_destroy(m_cdio);
}

DriveIdentity CdioDrive::identity() const
{
    DriveIdentity identity;
    cdio_hwinfo_t hw {};
    // When the drive does not answer, the three strings stay empty and nothing is thrown.
    if (cdio_get_hwinfo(m_cdio, &hw)) {
        identity.vendor = QString::fromLatin1(hw.psz_vendor).trimmed();
        identity.model = QString::fromLatin1(hw.psz_model).trimmed();
        identity.revision = QString::fromLatin1(hw.psz_revision).trimmed();
    }
    return identity;
}

Toc CdioDrive::toc()
{
    const track_t first = cdio_get_first_track_num(m_cdio);
    const track_t count = cdio_get_num_tracks(m_cdio);
    const lsn_t leadOut = cdio_get_disc_last_lsn(m_cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0
        || leadOut == CDIO_INVALID_LSN)
        throw PlatformError(Reason::NoDiscOrToc);
    // What the disc says is checked as any outside input: numbers and starts in order, inside
    // the disc.
    if (first < 1 || int(first) + int(count) - 1 > kMaxTracks || leadOut <= 0)
        throw PlatformError(Reason::IncoherentToc,
            { shown(m_name), QString::number(first), QString::number(int(first) + int(count) - 1),
                QString::number(leadOut) });
    Toc toc;
    toc.leadOut = leadOut;
    for (int t = first; t < first + count; ++t) {
        TocTrack track;
        track.number = t;
        track.audio = cdio_get_track_format(m_cdio, track_t(t)) == TRACK_FORMAT_AUDIO;
        track.start = cdio_get_track_lsn(m_cdio, track_t(t));
        // Starts may be equal but never go back; the first track is compared with 0.
        const int before = toc.tracks.empty() ? 0 : toc.tracks.back().start;
        if (track.start == CDIO_INVALID_LSN || track.start < before || track.start >= leadOut)
            throw PlatformError(Reason::TrackWithoutStart, { shown(m_name), QString::number(t) });
        // The sectors before the first track are its pregap, whatever the drive says of them.
        const lsn_t pregap = cdio_get_track_pregap_lsn(m_cdio, track_t(t));
        // For a later track, the drive's pregap counts only if it lies between the previous
        // track's start and this one's: a start of 15000 with a pregap at 14850 gives 150 sectors.
        if (t == first)
            track.pregap = track.start;
        else if (pregap != CDIO_INVALID_LSN && pregap >= before && pregap <= track.start)
            track.pregap = track.start - pregap;
        if (track.audio)
            track.isrc = taken(cdio_get_track_isrc(m_cdio, track_t(t)));
        toc.tracks.push_back(std::move(track));
    }
    // On a CD-Extra disc the audio session ends kSessionGapSectors before the data session
    // starts; those sectors do not exist and a drive cannot read them.
    lsn_t lastSession = CDIO_INVALID_LSN;
    if (cdio_get_last_session(m_cdio, &lastSession) != DRIVER_OP_SUCCESS)
        lastSession = CDIO_INVALID_LSN;
    // -1 stands for a last session that libcdio could not tell.
    setDriveLengths(toc.tracks, leadOut, lastSession == CDIO_INVALID_LSN ? -1 : lastSession);

    const cdtext_t* text = cdio_get_cdtext(m_cdio);
    toc.title = cdText(text, CDTEXT_FIELD_TITLE);
    for (TocTrack& track : toc.tracks)
        track.title = cdText(text, CDTEXT_FIELD_TITLE, track.number);
    toc.performer = cdText(text, CDTEXT_FIELD_PERFORMER);
    toc.catalog = taken(cdio_get_mcn(m_cdio));
    qCDebug(lcDisc, "%s: tracks %d to %d, lead-out %d, last session at %d, title %s",
        m_name.constData(), first, first + count - 1, leadOut, lastSession,
        qUtf8Printable(toc.title));
    return toc;
}

void CdioDrive::startParanoia()
{
    m_paranoiaDrive = cdio_cddap_identify_cdio(m_cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!m_paranoiaDrive)
        throw PlatformError(Reason::DriveReadsNoAudio, { shown(m_name) });
    if (cdio_cddap_open(m_paranoiaDrive) != 0)
        throw PlatformError(Reason::AudioTracksUnreadable, { shown(m_name) });
    m_paranoia = cdio_paranoia_init(m_paranoiaDrive);
    if (!m_paranoia)
        throw PlatformError(Reason::ParanoiaWontStart, { shown(m_name) });
    // FULL has every mode bit set, so the XOR clears NEVERSKIP. With that bit left on, paranoia
    // would not give up on a bad sector after kRetries.
    cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
}

void CdioDrive::read(int first, int count, int16_t* samples)
{
    if (!m_paranoia)
        startParanoia();
    // A read that carries on where the last one ended needs no seek: after read(100, 10), m_next
    // is 110. The initial -1 makes the first read seek.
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
        // After a skip paranoia still hands back a buffer, but its samples are not verified, so it
        // counts as unreadable. Setting m_next to -1 forces a seek on the next call, even for the
        // same sector. Sectors before this one are already in `samples`.
        if (!sector || g_skipped) {
            m_next = -1;
            throw PlatformError(
                Reason::SectorUnreadable, { shown(m_name), QString::number(first + i) });
        }
        // Paranoia's buffer lasts only until its next read, hence the copy. A sector is 588 × 2 =
        // 1176 values, so sector i = 2 lands at index 2352.
        std::copy(
            sector, sector + kFramesPerSector * 2, samples + qsizetype(i) * kFramesPerSector * 2);
        ++m_next;
    }
}

bool isCdDevice(const QByteArray& path)
{
    installCdioLogHandler();
    struct stat st { };
    // stat follows links, so a link to a drive passes, while an image file stops here and never
    // reaches libcdio.
    if (::stat(path.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return cdio_is_device(path.constData(), DRIVER_LINUX);
}

} // namespace conwav::disc
