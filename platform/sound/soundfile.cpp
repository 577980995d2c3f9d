#include "platform/sound/soundfile.h"

#include "platform/error.h"
#include "platform/floor/io.h"
#include "platform/floor/riff.h"
#include "platform/sound/log.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::sound {

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kALaw = 6;
constexpr quint16 kMuLaw = 7;
constexpr quint16 kExtensible = 0xFFFE;

struct Reader {
    QByteArrayView bytes;
    bool bigEndian;

    quint32 u16(qsizetype at) const { return riff16(bytes.data() + at, bigEndian); }
    quint32 u32(qsizetype at) const { return riff32(bytes.data() + at, bigEndian); }
};

std::optional<PlatformError> formatProblem(const Reader& r, qsizetype body, qint64 size)
{
    if (size < 16)
        return PlatformError(Reason::FormatChunkTooShort);
    if (body + 16 > r.bytes.size())
        return PlatformError(Reason::FormatChunkCutShort);
    quint32 tag = r.u16(body);
    const quint32 channels = r.u16(body + 2);
    const quint32 rate = r.u32(body + 4);
    if (tag == kExtensible) {
        if (size < 40 || body + 40 > r.bytes.size())
            return PlatformError(Reason::ExtensibleFormatTooShort);
        tag = r.u16(body + 24); // the first two bytes of the sub-format's GUID
    }
    if (tag != kPcm && tag != kFloat && tag != kALaw && tag != kMuLaw)
        return PlatformError(Reason::EncodingNotPlayed, { QString::number(tag) });
    if (channels < 1 || channels > quint32(kMaxChannels))
        return PlatformError(
            Reason::TooManyChannels, { QString::number(channels), QString::number(kMaxChannels) });
    if (rate < quint32(kMinRate) || rate > quint32(kMaxRate))
        return PlatformError(Reason::RateOutOfRange,
            { QString::number(rate), QString::number(kMinRate), QString::number(kMaxRate) });
    return std::nullopt;
}

} // namespace

std::optional<PlatformError> waveHeaderProblem(QByteArrayView head)
{
    if (head.size() < 12)
        return PlatformError(Reason::WavTooShort);
    const RiffForm form = riffForm(head);
    if (form == RiffForm::None)
        return PlatformError(Reason::NotARiffFile);
    if (riffType(head) != "WAVE")
        return PlatformError(Reason::NotAWaveForm);
    const Reader r { head, form == RiffForm::Rifx };
    std::optional<PlatformError> problem = PlatformError(Reason::NoFormatChunk);
    walkRiffChunks(head, r.bigEndian, std::numeric_limits<int>::max(), [&](const RiffChunk& c) {
        if (!c.is("fmt "))
            return true;
        problem = formatProblem(r, qsizetype(c.body), c.length);
        return false;
    });
    return problem;
}

SoundFile::SoundFile(const QByteArray& nativePath)
{
    auto fail = [this, &nativePath](const PlatformError& failure) {
        if (m_file)
            sf_close(m_file);
        m_file = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        qCDebug(lcSound) << "cannot open" << nativePath << failure.reason() << failure.details();
        return failure;
    };

    // Not blocking, so that a FIFO with no writer fails here instead of waiting for one.
    m_fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throw fail(PlatformError::fromSystem(errno));
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        throw fail(PlatformError::fromSystem(errno));
    if (!S_ISREG(st.st_mode))
        throw fail(PlatformError(Reason::NotARegularFile, { QFile::decodeName(nativePath) }));

    QByteArray head(qsizetype(std::min<qint64>(st.st_size, kHeaderWindow)), Qt::Uninitialized);
    const qint64 got = preadFull(m_fd, head.data(), head.size(), 0);
    if (got < 0)
        throw fail(PlatformError::fromSystem(errno));
    if (std::optional<PlatformError> problem = waveHeaderProblem(QByteArrayView(head).first(got)))
        throw fail(*problem);

    // The descriptor stays ours: libsndfile does not close it on a failed open either way.
    SF_INFO info {};
    m_file = sf_open_fd(m_fd, SFM_READ, &info, SF_FALSE);
    if (!m_file)
        throw fail(
            PlatformError(Reason::SoundUndecodable, { QString::fromUtf8(sf_strerror(nullptr)) }));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
        throw fail(PlatformError(Reason::NotAWavFile));
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinRate
        || info.samplerate > kMaxRate || info.frames < 0)
        throw fail(PlatformError(Reason::NoSoundInFile));
    m_rate = info.samplerate;
    m_channels = info.channels;
    // At least one byte a sample: more frames than that is a header that lies.
    m_frames = std::min<qint64>(info.frames, st.st_size / info.channels);
    m_subtype = info.format & SF_FORMAT_SUBMASK;
    qCDebug(lcSound) << "opened" << nativePath << m_frames << "frames at" << m_rate << "Hz,"
                     << m_channels << "channels";
}

SoundFile::~SoundFile()
{
    if (m_file)
        sf_close(m_file);
    if (m_fd >= 0)
        ::close(m_fd);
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
        throw PlatformError(Reason::SoundUndecodable, { QString::fromUtf8(sf_strerror(m_file)) });
}

qint64 SoundFile::readFloat(float* interleaved, qint64 count)
{
    const sf_count_t got = sf_readf_float(m_file, interleaved, count);
    return got > 0 ? got : 0;
}

} // namespace conwav::sound
