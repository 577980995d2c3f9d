// Nero images, as the public descriptions of the format give them. Every integer is big-endian.
//
//   the sectors of the tracks, one after the other
//   a chain of chunks: 4-byte id, 32-bit length, that many bytes; the chain ends with "END!"
//   the footer: "NER5" and the chain's 64-bit offset, or (older images) "NERO" and a 32-bit one
//
//   CUEX  8 bytes a cue point: control/ADR (0x40: data), track (BCD), index (BCD), 0, 32-bit LBA
//   CUES  the same with 0, minutes, seconds, frames in place of the LBA
//   DAOX  a disc-at-once session: 4-byte length, 14-byte UPC, 2-byte TOC type, first and last
//         track; then 42 bytes a track: 12-byte ISRC, 16-bit sector size, 16-bit mode, 2 unknown
//         bytes, 64-bit offsets in the image of its INDEX 00, its INDEX 01 and its end
//   DAOI  the same with 32-bit offsets (30 bytes a track)
//   ETN2  a track-at-once session: 32 bytes a track: 64-bit offset and length in the image,
//         32-bit mode, 32-bit LBA, 8 unknown bytes
//   ETNF  the same with 32-bit offset and length (20 bytes a track)
//   SINF  32-bit number of tracks in a session; MTYP the medium; CDTX CD-Text packs of 18 bytes
//
// A mode is 7 for audio (2352 bytes a sector) and 0x10 for audio with sub-channel data (2448
// bytes, the 96 of sub-channel after each sector's 2352); the others are data. Audio sectors
// hold the disc's samples as a drive reads them, 16-bit little-endian: an image without
// sub-channel data plays as raw CD audio from its track offsets.
//
// Positions: a disc-at-once session lays its tracks end to end, from LBA 0 for the first (whose
// first 150 pregap sectors, when the image keeps them, are the disc's lead-in) and for a later
// session from kSessionGapSectors after the end of the one before. A track-at-once track starts
// at its LBA (its INDEX 01). A track runs from its INDEX 01 to the next track's in its session,
// the last of a session to the end of its sectors.

#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <optional>

namespace conwav::disc {

namespace {

constexpr int kSubChannelSector = kBytesPerSector + 96;
constexpr int kCdTextPack = 18;
constexpr int kDaoHeader = 22;

[[noreturn]] void refuse(Reason reason, const QStringList& details = {})
{
    throw PlatformError(Reason::NeroImage, {}, PlatformError(reason, details));
}

QString idText(QByteArrayView id)
{
    QString s;
    for (char c : id)
        s += c >= 0x20 && c < 0x7F ? QChar(char16_t(c)) : QChar(u'?');
    return s;
}

quint64 be(QByteArrayView bytes, qsizetype at, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | quint8(bytes[at + i]);
    return v;
}

// A track as the image stores it: byte offsets of its INDEX 00, INDEX 01 and end.
struct Stored {
    int session = 0;
    bool dao = true;
    bool audio = true;
    int sectorBytes = kBytesPerSector;
    quint64 index0 = 0;
    quint64 index1 = 0;
    quint64 end = 0;
    qint64 lba = 0; // track-at-once only
    QString isrc;
};

std::optional<int> sectorBytesOfMode(quint32 mode)
{
    switch (mode) {
    case 0x00:
        return 2048;
    case 0x02:
    case 0x03:
        return 2336;
    case 0x05:
    case 0x06:
    case 0x07:
        return kBytesPerSector;
    case 0x0F:
    case 0x10:
    case 0x11:
        return kSubChannelSector;
    default:
        return std::nullopt;
    }
}

bool isAudioMode(quint32 mode)
{
    return mode == 0x07 || mode == 0x10;
}

class NrgParser {
public:
    NrgParser(const QByteArray& chunks, qint64 chunkOffset, qint64 imageBytes)
        : m_chunks(chunks)
        , m_chunkOffset(chunkOffset)
        , m_imageBytes(imageBytes)
    {
    }

    Toc parse()
    {
        if (m_chunkOffset < 0 || m_imageBytes < 0 || m_chunks.size() > m_imageBytes
            || m_chunkOffset != m_imageBytes - m_chunks.size())
            refuse(Reason::ChunksShortOfEnd);
        const qsizetype area = footer();
        if (area > kMaxSheetBytes)
            refuse(Reason::ChunkTableOverKib, { QString::number(kMaxSheetBytes / 1024) });
        chain(area);
        if (m_stored.empty())
            refuse(Reason::NeroNoTrack);
        return layOut();
    }

private:
    // The chain's length, once the footer is read and found to point at the chain.
    qsizetype footer()
    {
        const qsizetype n = m_chunks.size();
        quint64 offset = 0;
        qsizetype length = 0;
        if (n >= 12 && QByteArrayView(m_chunks).sliced(n - 12, 4) == "NER5") {
            offset = be(m_chunks, n - 8, 8);
            length = 12;
        } else if (n >= 8 && QByteArrayView(m_chunks).sliced(n - 8, 4) == "NERO") {
            offset = be(m_chunks, n - 4, 4);
            length = 8;
        } else {
            refuse(Reason::NoNeroFooter);
        }
        if (offset != quint64(m_chunkOffset))
            refuse(Reason::FooterMisplaced,
                { QString::number(offset), QString::number(m_chunkOffset) });
        return n - length;
    }

    void chain(qsizetype area)
    {
        const QByteArrayView bytes(m_chunks);
        qsizetype at = 0;
        for (;;) {
            if (area - at < 8)
                refuse(Reason::ChunksWithoutEnd);
            const QByteArrayView id = bytes.sliced(at, 4);
            const quint64 length = be(bytes, at + 4, 4);
            if (length > quint64(area - at - 8))
                refuse(Reason::ChunkOverRest,
                    { idText(id), QString::number(length), QString::number(area - at - 8) });
            const QByteArrayView body = bytes.sliced(at + 8, qsizetype(length));
            if (id == "END!")
                return;
            chunk(id, body);
            at += 8 + qsizetype(length);
        }
    }

    void chunk(QByteArrayView id, QByteArrayView body)
    {
        if (id == "CUEX" || id == "CUES")
            cues(id, body);
        else if (id == "DAOX")
            dao(body, 8);
        else if (id == "DAOI")
            dao(body, 4);
        else if (id == "ETN2")
            tao(body, 8);
        else if (id == "ETNF")
            tao(body, 4);
        else if (id == "SINF" && body.size() < 4)
            refuse(Reason::SinfSize, { QString::number(body.size()) });
        else if (id == "CDTX")
            cdText(body);
    }

    void cues(QByteArrayView id, QByteArrayView body)
    {
        if (body.size() % 8 != 0)
            refuse(Reason::ChunkNotWholePoints, { idText(id), QString::number(body.size()) });
        // Only whether a track holds data is taken from the cue points: positions come from
        // the sessions' own offsets, which cannot disagree with the sectors the image holds.
        for (qsizetype at = 0; at < body.size(); at += 8) {
            const quint8 control = quint8(body[at]);
            const quint8 track = quint8(body[at + 1]);
            const int number = (track >> 4) * 10 + (track & 0x0F);
            if ((track >> 4) > 9 || (track & 0x0F) > 9 || number < 1 || number > kMaxTracks)
                continue; // the lead-in (0), the lead-out (0xAA)
            m_dataTrack[number] = (control & 0x40) != 0;
        }
    }

    void addTrack(const Stored& s)
    {
        if (m_stored.size() == size_t(kMaxTracks))
            refuse(Reason::TooManyTracks, { QString::number(kMaxTracks) });
        m_stored.push_back(s);
    }

    QString trackName() const { return QStringLiteral("piste %1").arg(m_stored.size() + 1); }

    void checkRange(const Stored& s)
    {
        if (s.index0 > s.index1 || s.index1 > s.end)
            refuse(Reason::IndexesOutOfOrder, { trackName() });
        if (s.end > quint64(m_chunkOffset))
            refuse(Reason::SectorsPastImageData,
                { trackName(), QString::number(s.end), QString::number(m_chunkOffset) });
        if ((s.end - s.index1) % quint64(s.sectorBytes) != 0
            || (s.index1 - s.index0) % quint64(s.sectorBytes) != 0)
            refuse(Reason::NotWholeSectors, { trackName(), QString::number(s.sectorBytes) });
        if (s.end == s.index1)
            refuse(Reason::NoSector, { trackName() });
        if (s.audio && s.sectorBytes != kBytesPerSector && s.sectorBytes != kSubChannelSector)
            refuse(Reason::AudioSectorSize, { trackName(), QString::number(s.sectorBytes) });
    }

    void dao(QByteArrayView body, int width)
    {
        const int entry = 18 + 3 * width;
        if (body.size() < kDaoHeader || (body.size() - kDaoHeader) % entry != 0)
            refuse(Reason::ChunkSize,
                { width == 8 ? QStringLiteral("DAOX") : QStringLiteral("DAOI"),
                    QString::number(body.size()) });
        ++m_sessions;
        // The UPC/EAN: 13 digits and a NUL, or zeros when the disc has none.
        const QByteArrayView upc = body.sliced(4, 13);
        if (m_catalog.isEmpty() && upc != "0000000000000"
            && std::all_of(upc.begin(), upc.end(), [](char c) { return c >= '0' && c <= '9'; }))
            m_catalog = QString::fromLatin1(upc.data(), upc.size());
        for (qsizetype at = kDaoHeader; at < body.size(); at += entry) {
            Stored s;
            s.session = m_sessions;
            s.isrc = isrc(body.sliced(at, 12));
            const quint32 size = quint32(be(body, at + 12, 2));
            quint32 mode = quint32(be(body, at + 14, 2));
            if (mode > 0xFF)
                mode >>= 8; // written in the high byte by some versions
            s.audio = isAudioMode(mode);
            if (size == 0 || size > quint32(kSubChannelSector))
                refuse(Reason::SectorSize, { trackName(), QString::number(size) });
            s.sectorBytes = int(size);
            s.index0 = be(body, at + 18, width);
            s.index1 = be(body, at + 18 + width, width);
            s.end = be(body, at + 18 + 2 * width, width);
            if (s.sectorBytes == kSubChannelSector && s.audio
                && (s.index0 > s.index1 || (s.index1 - s.index0) % kSubChannelSector != 0)) {
                // With sub-channel data, Nero writes a wrong INDEX 00 for audio tracks: the
                // pregap then runs from the end of the track before, or is taken as none.
                const bool follows = !m_stored.empty() && m_stored.back().session == m_sessions;
                const quint64 before = follows ? m_stored.back().end : s.index1;
                s.index0 = before <= s.index1 && (s.index1 - before) % kSubChannelSector == 0
                    ? before
                    : s.index1;
            }
            checkRange(s);
            addTrack(s);
        }
    }

    void tao(QByteArrayView body, int width)
    {
        const int entry = width == 8 ? 32 : 20;
        if (body.size() % entry != 0)
            refuse(Reason::ChunkSize,
                { width == 8 ? QStringLiteral("ETN2") : QStringLiteral("ETNF"),
                    QString::number(body.size()) });
        ++m_sessions;
        for (qsizetype at = 0; at < body.size(); at += entry) {
            Stored s;
            s.session = m_sessions;
            s.dao = false;
            const quint64 offset = be(body, at, width);
            const quint64 length = be(body, at + width, width);
            const quint32 mode = quint32(be(body, at + 2 * width, 4));
            const std::optional<int> size = sectorBytesOfMode(mode);
            if (!size)
                refuse(Reason::UnknownMode, { trackName(), QString::number(mode) });
            s.audio = isAudioMode(mode);
            s.sectorBytes = *size;
            s.lba = qint64(be(body, at + 2 * width + 4, 4));
            if (offset > quint64(m_imageBytes) || length > quint64(m_imageBytes))
                refuse(Reason::PastImageEnd, { trackName() });
            s.index0 = s.index1 = offset;
            s.end = offset + length;
            if (s.lba > kMaxDiscSectors)
                refuse(Reason::LbaPastDisc, { trackName(), QString::number(s.lba) });
            checkRange(s);
            addTrack(s);
        }
    }

    static QString isrc(QByteArrayView bytes)
    {
        QString s;
        for (char c : bytes) {
            if (c == '\0')
                break;
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
                return {};
            s += QChar(char16_t(c));
        }
        return s;
    }

    // Packs of 18 bytes: type (0x80 titles, 0x81 performers), track, sequence, block and
    // character position, 12 bytes of text, CRC. The texts of one type are NUL-separated, the
    // disc's first when the first pack is for track 0.
    void cdText(QByteArrayView body)
    {
        if (body.size() % kCdTextPack != 0)
            refuse(Reason::CdTextNotWholePacks,
                { QString::number(body.size()), QString::number(kCdTextPack) });
        QByteArray title;
        QByteArray performer;
        // Every title pack in order, from the track of the first: the disc's title, then each
        // track's.
        QByteArray titles;
        int firstTitled = -1;
        for (qsizetype at = 0; at < body.size(); at += kCdTextPack) {
            const quint8 type = quint8(body[at]);
            const quint8 block = quint8(body[at + 3]);
            if ((block & 0x70) != 0 || (block & 0x80) != 0)
                continue; // another language, or double-byte text
            QByteArray* text = type == 0x80 ? &title : type == 0x81 ? &performer : nullptr;
            if (!text)
                continue;
            if (type == 0x80) {
                if (firstTitled < 0)
                    firstTitled = quint8(body[at + 1]) & 0x7F;
                titles.append(body.sliced(at + 4, 12).data(), 12);
            }
            if (text->isEmpty() && (quint8(body[at + 1]) & 0x7F) != 0)
                text = nullptr; // no text for the disc itself
            if (text && !text->contains('\0'))
                text->append(body.sliced(at + 4, 12).data(), 12);
        }
        m_title = firstString(title);
        m_performer = firstString(performer);
        const QList<QByteArray> strings = titles.split('\0');
        QString previous;
        for (qsizetype k = 0; k < strings.size() && firstTitled >= 0; ++k) {
            const qsizetype number = firstTitled + k;
            if (number > kMaxTracks)
                break;
            // A lone tab repeats the text before it.
            const QString text
                = strings[k] == "\t" ? previous : decodeSheetText(strings[k]).trimmed();
            if (number >= 1)
                m_trackTitles[int(number)] = text;
            previous = text;
        }
    }

    static QString firstString(const QByteArray& text)
    {
        const qsizetype nul = text.indexOf('\0');
        return decodeSheetText(QByteArrayView(text).first(nul < 0 ? text.size() : nul)).trimmed();
    }

    // The audio of `sectors` sectors stored from `offset`.
    static void audioRuns(std::vector<Run>& runs, const Stored& s, quint64 offset, qint64 sectors)
    {
        if (s.sectorBytes == kBytesPerSector) {
            appendRun(runs, { 0, qint64(offset), sectors * kBytesPerSector });
            return;
        }
        for (qint64 k = 0; k < sectors; ++k)
            appendRun(runs, { 0, qint64(offset) + k * s.sectorBytes, kBytesPerSector });
    }

    // Where a stored track lies on the disc, in sectors.
    struct Placement {
        qint64 start = 0;
        qint64 pregap = 0;
        qint64 sectors = 0;
    };

    Toc layOut()
    {
        const size_t n = m_stored.size();
        std::vector<Placement> placed(n);
        qint64 end = 0;
        for (size_t i = 0; i < n; ++i) {
            placed[i] = place(i, end);
            end = placed[i].start + placed[i].sectors;
        }

        Toc toc;
        toc.files.push_back({ QByteArray(), DataEncoding::Little, m_imageBytes });
        toc.title = m_title;
        toc.performer = m_performer;
        toc.catalog = m_catalog;
        toc.tracks.reserve(n);
        for (size_t i = 0; i < n; ++i)
            toc.tracks.push_back(track(i, placed));
        // What comes before track 1, when disc-at-once kept it past the lead-in.
        if (const Stored& first = m_stored.front(); first.audio && first.dao && placed[0].start > 0)
            audioRuns(toc.hidden, first,
                first.index1 - quint64(placed[0].start) * quint64(first.sectorBytes),
                placed[0].start);
        toc.leadOut = int(end);
        checkToc(toc);
        return toc;
    }

    // Stored track i, after the disc's tracks up to `end`.
    Placement place(size_t i, qint64 end)
    {
        Stored& s = m_stored[i];
        if (auto it = m_dataTrack.find(int(i) + 1); it != m_dataTrack.end() && it->second)
            s.audio = false;
        Placement p;
        p.sectors = qint64((s.end - s.index1) / quint64(s.sectorBytes));
        p.pregap = qint64((s.index1 - s.index0) / quint64(s.sectorBytes));
        if (!s.dao) {
            p.start = s.lba;
            p.pregap = 0;
        } else if (i == 0) {
            // The first 150 sectors of the disc's first pregap lie in its lead-in.
            p.start = std::max<qint64>(0, p.pregap - kLeadInSectors);
            p.pregap = p.start;
        } else if (m_stored[i - 1].session != s.session) {
            // A later session's first pregap lies in the gap before it.
            p.start = end + std::max<qint64>(kSessionGapSectors, p.pregap);
        } else {
            p.start = end + p.pregap;
        }
        if (p.start < end)
            refuse(Reason::TrackBeforePreviousEnd,
                { QString::number(i + 1), QString::number(p.start), QString::number(end) });
        if (p.start > kMaxDiscSectors - p.sectors)
            refuse(Reason::DiscTooLong);
        return p;
    }

    TocTrack track(size_t i, const std::vector<Placement>& placed) const
    {
        const Stored& s = m_stored[i];
        const Placement& p = placed[i];
        TocTrack t;
        t.number = int(i) + 1;
        t.audio = s.audio;
        t.start = int(p.start);
        t.pregap = int(p.pregap);
        t.isrc = s.isrc;
        t.title = m_trackTitles.value(t.number);
        const bool sameSession = i + 1 < m_stored.size() && m_stored[i + 1].session == s.session;
        // Disc-at-once: the next track's pregap, as stored. Track-at-once: the sectors up to
        // the next track, which the image does not hold (its pregap and run-out), as silence.
        qint64 gap = !sameSession ? 0
            : s.dao               ? placed[i + 1].pregap
                                  : placed[i + 1].start - p.start - p.sectors;
        if (!s.dao && gap >= kSessionGapSectors)
            gap = 0; // a lead-out and a lead-in: the next session, in the same chunk

        t.sectors = int(p.sectors + gap);
        if (s.audio) {
            audioRuns(t.runs, s, s.index1, p.sectors);
            const Stored* next = sameSession ? &m_stored[i + 1] : nullptr;
            if (gap > 0 && s.dao && next->audio)
                audioRuns(t.runs, *next, next->index0, gap);
            else if (gap > 0)
                appendRun(t.runs, { -1, 0, gap * kBytesPerSector });
        }
        return t;
    }

    const QByteArray& m_chunks;
    const qint64 m_chunkOffset;
    const qint64 m_imageBytes;
    int m_sessions = 0;
    std::vector<Stored> m_stored;
    std::map<int, bool> m_dataTrack;
    QString m_title;
    QHash<int, QString> m_trackTitles; // CD-Text, by track number
    QString m_performer;
    QString m_catalog;
};

} // namespace

qint64 nrgChunkOffset(QByteArrayView tail, qint64 imageBytes)
{
    if (tail.size() > 12)
        tail = tail.last(12);
    if (imageBytes < tail.size())
        refuse(Reason::FileShorterThanFooter);
    quint64 offset = 0;
    qint64 footer = 0;
    if (tail.size() == 12 && tail.first(4) == "NER5") {
        offset = be(tail, 4, 8);
        footer = 12;
    } else if (tail.size() >= 8 && tail.last(8).first(4) == "NERO") {
        offset = be(tail, tail.size() - 4, 4);
        footer = 8;
    } else {
        refuse(Reason::NoNeroFooter);
    }
    if (offset > quint64(imageBytes - footer))
        refuse(Reason::FooterPastEnd, { QString::number(offset), QString::number(imageBytes) });
    if (imageBytes - footer - qint64(offset) > kMaxSheetBytes)
        refuse(Reason::ChunkTableOverKib, { QString::number(kMaxSheetBytes / 1024) });
    return qint64(offset);
}

Toc readNrg(const QByteArray& chunks, qint64 chunkOffset, qint64 imageBytes)
{
    return NrgParser(chunks, chunkOffset, imageBytes).parse();
}

} // namespace conwav::disc
