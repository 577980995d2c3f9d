// readNrg over Nero images that the test builds from bytes: track sectors, a chain of chunks,
// END! and a footer ("NER5" with a 64-bit offset, or "NERO" with a 32-bit one). A table of
// contents is compared as one line, as in test_tocreader: "2a 12+5 p2 f0@12+5" is audio track 2
// at LBA 12, 5 sectors with a 2-sector pregap, read from the image at sector 12; "b" marks bytes.

#include "platform/disc/discvolume.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

// Signed twin of S below, for file offsets and sizes, which Qt and readNrg take as qint64.
constexpr qint64 kSector = kBytesPerSector;

// Big-endian field of a fixed width, filled from the last byte backwards. Bits that do not fit are
// dropped: be(0x12345, 2) gives 23 45.
QByteArray be(quint64 value, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        b[i] = char(value & 0xFF);
    return b;
}

// The size field counts the body alone, not the 8 bytes of name and size, so chunk("SINF", be(2,
// 4)) is 12 bytes long. id must have at least four characters.
QByteArray chunk(const char* id, const QByteArray& body)
{
    return QByteArray(id, 4) + be(quint64(body.size()), 4) + body;
}

// The last three fields are byte offsets in the image, not sector numbers: start of the pregap,
// start of the track proper, and one past its last byte. A track without pregap has index0 equal
// to index1.
struct DaoTrack {
    int sectorBytes;
    int mode;
    quint64 index0, index1, end;
};

// The body is a 22-byte header, then 42 bytes per track with 64-bit offsets or 30 with 32-bit
// ones. The first-track byte is 1 in every call, so the second session of cdExtra() says 1 as
// well, although the expected table numbers its track 2.
QByteArray dao(const std::vector<DaoTrack>& tracks, bool v2)
{
    const int width = v2 ? 8 : 4;
    // The catalogue literals have 13 characters; the length 14 takes in the terminating NUL as the
    // field's last byte. The all-zero one must read back as no catalogue, which cdTextAndIsrc
    // checks.
    QByteArray body = be(0, 4) + QByteArray(v2 ? "3760123456789" : "0000000000000", 14) + be(0, 2)
        + be(1, 1) + be(quint64(tracks.size()), 1);
    for (const DaoTrack& t : tracks)
        body += QByteArray("FRXXX0000001", 12) + be(quint64(t.sectorBytes), 2)
            + be(quint64(t.mode), 2) + be(0, 2) + be(t.index0, width) + be(t.index1, width)
            + be(t.end, width);
    return chunk(v2 ? "DAOX" : "DAOI", body);
}

// offset and length are bytes in the image, while lba is a position on the disc. The two may drift
// apart, since gaps between tracks need not be stored.
struct TaoTrack {
    quint64 offset, length;
    int mode;
    int lba;
};

// An entry takes 32 bytes in ETN2 and 20 in ETNF, with no header before the first one.
QByteArray tao(const std::vector<TaoTrack>& tracks, bool v2)
{
    QByteArray body;
    const int width = v2 ? 8 : 4;
    for (const TaoTrack& t : tracks) {
        body += be(t.offset, width) + be(t.length, width) + be(quint64(t.mode), 4)
            + be(quint64(t.lba), 4) + be(0, v2 ? 8 : 4);
    }
    return chunk(v2 ? "ETN2" : "ETNF", body);
}

// Cue points: control, BCD track, BCD index, then an LBA (CUEX) or 0 m s f (CUES).
QByteArray cues(const std::vector<std::pair<int, int>>& controlAndTrack, bool v2)
{
    // Each track yields two 8-byte points, INDEX 00 and INDEX 01. Their positions are all written
    // as 0, so the positions in the expected tables have to come from the DAO chunk; only the
    // control and track bytes carry information here.
    QByteArray body;
    for (auto [control, track] : controlAndTrack) {
        // Track 12 becomes 0x12. The lead-out number 0xAA is already in its stored form and must
        // bypass the conversion, which would give 272 and be cut to 0x10 in one byte.
        const int bcd = track == 0xAA ? 0xAA : (track / 10) * 16 + track % 10;
        for (int index = 0; index < 2; ++index)
            body += be(quint64(control), 1) + be(quint64(bcd), 1) + be(quint64(index), 1) + be(0, 1)
                + be(0, 4);
    }
    return chunk(v2 ? "CUEX" : "CUES", body);
}

// CD-Text packs of one type for the disc (track 0) and track 1, NUL-separated.
QByteArray cdText(int type, const QByteArray& disc, const QByteArray& track1)
{
    // Both strings keep their NUL, and the text is padded to whole 12-byte payloads. "Mon disque"
    // and "Piste un" make 11 + 9 = 20 bytes, padded to 24, hence two packs.
    QByteArray text = disc + '\0' + track1 + '\0';
    while (text.size() % 12)
        text += '\0';
    QByteArray body;
    for (int i = 0; i * 12 < text.size(); ++i) {
        // A pack is labelled with the track whose text its first byte belongs to. With "Mon
        // disque", pack 0 holds the disc title, its NUL and the "P" of "Piste un"; pack 1 starts
        // at byte 12, past the 11 of the disc, and is labelled 1. A reader must therefore carry
        // text across packs.
        const int track = i * 12 < disc.size() + 1 ? 0 : 1;
        // A pack is 4 header bytes, 12 of text and 2 that stay 0, 18 in all. The sequence number
        // restarts at 0 with each call, so it repeats when two types are joined as in daoxAudio().
        body += be(quint64(type), 1) + be(quint64(track), 1) + be(quint64(i), 1) + be(0, 1)
            + text.mid(i * 12, 12) + be(0, 2);
    }
    return body;
}

// Sector data with a fixed, non-silent pattern. The bytes argument gives the stored sector size,
// such as 2048 for data or 2448 with sub-channel.
QByteArray sectors(int count, int bytes = kBytesPerSector)
{
    QByteArray data(qsizetype(count) * bytes, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    return data;
}

// An image: its data, then the chain, END! and the footer pointing at the chain.
QByteArray image(const QByteArray& data, const QByteArray& chain, bool v2)
{
    // END! has an empty body, so it adds 8 bytes to any chain.
    const QByteArray end = chunk("END!", {});
    return data + chain + end
        + (v2 ? QByteArray("NER5") + be(quint64(data.size()), 8)
              : QByteArray("NERO") + be(quint64(data.size()), 4));
}

// The true chain offset is kept beside the bytes rather than read from the footer, so a test can
// check the footer against it or make the two disagree.
struct Image {
    QByteArray bytes;
    qint64 chunkOffset;
};

Toc read(const Image& i)
{
    // Only the chain and footer are handed over, never the sector data. Track offsets can thus be
    // checked against the image size but not against content.
    return readNrg(i.bytes.mid(i.chunkOffset), i.chunkOffset, i.bytes.size());
}

QString figure(qint64 bytes)
{
    // 4704 prints as "2" and 2448 as "2448b", so an offset that is off by a few bytes cannot pass
    // for a sector number.
    return bytes % kSector == 0 ? QString::number(bytes / kSector) : QString::number(bytes) + u'b';
}

QString describeRuns(const std::vector<Run>& runs)
{
    QString s;
    for (const Run& r : runs) {
        // A negative file index marks a run with nothing behind it in the image, such as the 150
        // sectors between the tracks of etn(), printed as "-+150".
        if (r.file < 0)
            s += QStringLiteral(" -+") + figure(r.bytes);
        else
            s += QStringLiteral(" f%1@%2+%3").arg(r.file).arg(figure(r.offset), figure(r.bytes));
    }
    return s;
}

QString describe(const Toc& toc)
{
    QStringList parts;
    // What the image holds before track 1.
    if (!toc.hidden.empty())
        parts << QStringLiteral("hidden") + describeRuns(toc.hidden);
    for (const TocTrack& t : toc.tracks) {
        QString s = QStringLiteral("%1%2 %3+%4")
                        .arg(t.number)
                        .arg(QChar(t.audio ? u'a' : u'd'))
                        .arg(t.start)
                        .arg(t.sectors);
        // A zero pregap is left out, so an expected line without "p" also asserts that there is
        // none.
        if (t.pregap)
            s += QStringLiteral(" p%1").arg(t.pregap);
        parts << s + describeRuns(t.runs);
    }
    parts << QStringLiteral("end %1").arg(toc.leadOut);
    return parts.join(QStringLiteral(" | "));
}

// Unsigned, to match the fields of DaoTrack and TaoTrack.
constexpr quint64 S = kBytesPerSector;

// Two audio tracks by disc-at-once, the second with a 2-sector pregap; CD-Text; chunks that
// are skipped.
Image daoxAudio()
{
    // Track 2 has its pregap at sectors 10 and 11 and starts at 12, so track 1 is expected to run
    // for 12 sectors, not 10. The 5-byte ZZZZ body is followed directly by END!, which shows that
    // chunks are not padded to an even length.
    const QByteArray chain = cues({ { 0x01, 0 }, { 0x01, 1 }, { 0x01, 2 }, { 0x01, 0xAA } }, true)
        + dao({ { kBytesPerSector, 7, 0, 0, 10 * S },
                  { kBytesPerSector, 7, 10 * S, 12 * S, 17 * S } },
            true)
        + chunk("CDTX", cdText(0x80, "Mon disque", "Piste un") + cdText(0x81, "Quatuor", "Quatuor"))
        + chunk("SINF", be(2, 4)) + chunk("MTYP", be(1, 4)) + chunk("ZZZZ", "odd..");
    return { image(sectors(17), chain, true), 17 * kSector };
}

// The older layout: the first track keeps 152 pregap sectors, of which 150 are the lead-in.
Image daoiLeadIn()
{
    // LBA 0 falls on image sector 150 here. Of the 152 pregap sectors, 152 - 150 = 2 remain as
    // hidden audio at sector 150, track 1 starts at LBA 2, and the lead-out is 163 - 150 = 13.
    const QByteArray chain = cues({ { 0x01, 1 }, { 0x01, 2 } }, false)
        + dao({ { kBytesPerSector, 7, 0, 152 * S, 160 * S },
                  { kBytesPerSector, 7, 160 * S, 160 * S, 163 * S } },
            false)
        + chunk("SINF", be(2, 4));
    return { image(sectors(163), chain, false), 163 * kSector };
}

// A CD-Extra: an audio session, then a data session of 2048-byte sectors.
Image cdExtra()
{
    // The data sectors are stored as 2048 bytes, so the image is 10 * 2352 + 3 * 2048 = 29664
    // bytes and its length is no multiple of kSector.
    const QByteArray data = sectors(10) + sectors(3, 2048);
    // Each session has its own cue, DAO and SINF chunks. The second is expected 11400 sectors
    // after the first ends: 10 + 11400 = 11410.
    const QByteArray chain = cues({ { 0x01, 1 } }, true)
        + dao({ { kBytesPerSector, 7, 0, 0, 10 * S } }, true) + chunk("SINF", be(1, 4))
        + cues({ { 0x41, 2 } }, true)
        + dao({ { 2048, 0, 10 * S, 10 * S, 10 * S + 3 * 2048 } }, true) + chunk("SINF", be(1, 4));
    return { image(data, chain, true), data.size() };
}

Image etn(bool v2)
{
    // The image stores the tracks back to back, but the second starts at LBA 160 while the first
    // ends at 10. The missing 150 sectors are expected as a run without a file at the end of track
    // 1.
    const QByteArray chain = tao({ { 0, 10 * S, 7, 0 }, { 10 * S, 5 * S, 7, 160 } }, v2);
    return { image(sectors(15), chain, v2), 15 * kSector };
}

// Audio with the 96 bytes of sub-channel after each sector.
Image subChannel()
{
    // The 96 extra bytes break the audio up, so each sector is expected as its own run, at bytes 0
    // and 2448.
    const QByteArray chain = dao({ { 2448, 0x10, 0, 0, 2 * 2448 } }, true);
    return { image(sectors(2, 2448), chain, true), 2 * 2448 };
}

// A chain around one chunk, on 3 sectors of audio described by a correct DAOX before it.
Image around(const QByteArray& extra, bool v2 = true)
{
    // The valid DAOX comes first so that a refusal can only be due to the extra chunk. v2 changes
    // just the footer; the DAOX keeps its 64-bit layout.
    const QByteArray chain = dao({ { kBytesPerSector, 7, 0, 0, 3 * S } }, true) + extra;
    return { image(sectors(3), chain, v2), 3 * kSector };
}

} // namespace

class TestNrgReader : public QObject {
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("chunkOffset");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const Image& i, const char* expected) {
            QTest::newRow(name) << i.bytes << i.chunkOffset << QString::fromUtf8(expected);
        };
        // clang-format off
        row("DAOX, CUEX, NER5", daoxAudio(), "1a 0+12 f0@0+12 | 2a 12+5 p2 f0@12+5 | end 17");
        row("DAOI, CUES, NERO, pregap past the lead-in", daoiLeadIn(), "hidden f0@150+2 | 1a 2+8 p2 f0@152+8 | 2a 10+3 f0@160+3 | end 13");
        row("CD-Extra in two sessions", cdExtra(), "1a 0+10 f0@0+10 | 2d 11410+3 | end 11413");
        row("ETN2, track at once", etn(true), "1a 0+160 f0@0+10 -+150 | 2a 160+5 f0@10+5 | end 165");
        row("ETNF, track at once", etn(false), "1a 0+160 f0@0+10 -+150 | 2a 160+5 f0@10+5 | end 165");
        // The LBA gap is 11410 - 10 = 11400, which is taken as a session change. Unlike the 150
        // sectors in etn(), it must not lengthen track 1.
        row("track at once, a second session in the same chunk", { image(sectors(15), tao({ { 0, 10 * S, 7, 0 }, { 10 * S, 5 * S, 7, 11410 } }, true), true), 15 * kSector }, "1a 0+10 f0@0+10 | 2a 11410+5 f0@10+5 | end 11415");
        // Track 2 gives INDEX 00 at byte 1000, inside track 1. It is expected to be replaced by
        // the end of track 1, 2 * 2448 = 4896, which leaves (7344 - 4896) / 2448 = 1 pregap
        // sector.
        row("sub-channel audio with a wrong INDEX 00", { image(sectors(5, 2448), dao({ { 2448, 0x10, 0, 0, 2 * 2448 }, { 2448, 0x10, 1000, 3 * 2448, 5 * 2448 } }, true), true), 5 * 2448 }, "1a 0+3 f0@0+1 f0@2448b+1 f0@4896b+1 | 2a 3+2 p1 f0@7344b+1 f0@9792b+1 | end 5");
        // INDEX 00 at byte 7 lies after INDEX 01 at 0; the expected result is a track without
        // pregap or hidden audio.
        row("sub-channel audio with a wrong first INDEX 00", { image(sectors(2, 2448), dao({ { 2448, 0x10, 7, 0, 2 * 2448 } }, true), true), 2 * 2448 }, "1a 0+2 f0@0+1 f0@2448b+1 | end 2");
        // Both tracks have mode 7, which is audio elsewhere in this table, so only control 0x41
        // tells the second one apart.
        row("a cue point's data flag makes a data track", { image(sectors(2), cues({ { 0x01, 1 }, { 0x41, 2 } }, false) + dao({ { kBytesPerSector, 7, 0, 0, S }, { kBytesPerSector, 7, S, S, 2 * S } }, false), false), 2 * kSector }, "1a 0+1 f0@0+1 | 2d 1+1 | end 2");
        row("sub-channel data skipped", subChannel(), "1a 0+2 f0@0+1 f0@2448b+1 | end 2");
        // clang-format on
    }
    void layouts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, chunkOffset);
        QFETCH(QString, expected);
        try {
            // Twelve bytes hold the longer footer, NER5. For NERO, whose footer takes 8, the first
            // four belong to the chain and must be ignored.
            QCOMPARE(nrgChunkOffset(QByteArrayView(bytes).last(12), bytes.size()), chunkOffset);
            const Toc toc = read({ bytes, chunkOffset });
            QCOMPARE(describe(toc), expected);
            // The image is the only source, so every run that reads data refers to file 0.
            QCOMPARE(toc.files.size(), size_t(1));
            QCOMPARE(toc.files[0].name, QByteArray());
            QCOMPARE(toc.files[0].encoding, DataEncoding::Little);
            QCOMPARE(toc.files[0].bytes, qint64(bytes.size()));
        } catch (const PlatformError& e) {
            QFAIL(qPrintable(e.reason()));
        }
    }

    void cdTextAndIsrc()
    {
        const Toc toc = read(daoxAudio());
        QCOMPARE(toc.title, QStringLiteral("Mon disque"));
        QCOMPARE(toc.performer, QStringLiteral("Quatuor"));
        // This title is split between two packs, "P" in the first and "iste un" in the second.
        QCOMPARE(toc.tracks[0].title, QStringLiteral("Piste un"));
        QCOMPARE(toc.tracks[0].isrc, QStringLiteral("FRXXX0000001"));
        QCOMPARE(toc.catalog, QStringLiteral("3760123456789"));
        QVERIFY(read(daoiLeadIn()).catalog.isEmpty());
        QVERIFY(read(etn(true)).title.isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("chunkOffset");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, const Image& i, const char* reason) {
            QTest::newRow(name) << i.bytes << i.chunkOffset << QString::fromUtf8(reason);
        };
        // A hundred adjoining one-sector tracks, valid in every other respect, so that only their
        // number can be refused.
        std::vector<DaoTrack> hundred;
        for (int i = 0; i < 100; ++i)
            hundred.push_back(
                { kBytesPerSector, 7, quint64(i) * S, quint64(i) * S, quint64(i + 1) * S });
        // clang-format off
        row("4 bytes NER5", { "NER5", 0 }, "image Nero : ni « NER5 » ni « NERO » à la fin du fichier");
        row("no footer", { sectors(1) + "END!", kSector }, "image Nero : ni « NER5 » ni « NERO » à la fin du fichier");
        // Assembled by hand, as image() can only write a footer that agrees with the data. 3 *
        // 2352 + 1 = 7057.
        row("a footer pointing elsewhere", { sectors(3) + dao({ { kBytesPerSector, 7, 0, 0, 3 * S } }, true) + chunk("END!", {}) + "NER5" + be(3 * S + 1, 8), 3 * kSector }, "image Nero : le pied de l'image désigne l'octet 7057, la table est à l'octet 7056");
        row("a DAOX that claims 4 GB", { sectors(3) + QByteArray("DAOX") + be(0xFFFFFFF0, 4) + QByteArray(64, '\0') + "NER5" + be(3 * S, 8), 3 * kSector }, "image Nero : le morceau « DAOX » annonce 4294967280 octets, il en reste 64");
        // What remains is the 18 bytes given plus the 8 of END!, 26 in all; the footer does not
        // count as chunk space.
        row("a chunk one byte past the end", around(QByteArray("CDTX") + be(100, 4) + QByteArray(18, '\0')), "image Nero : le morceau « CDTX » annonce 100 octets, il en reste 26");
        // The division rounds down to 1700680 whole sectors, 3999999360 bytes, so the track passes
        // the whole-sector check and fails on the image size.
        row("a track that claims 4 GB of sectors", { image(sectors(3), dao({ { kBytesPerSector, 7, 0, 0, 4000000000ull / S * S } }, true), true), 3 * kSector }, "image Nero : piste 1 : ses secteurs (jusqu'à l'octet 3999999360) dépassent les données de l'image (7056 octets)");
        row("a CDTX of 19 bytes", around(chunk("CDTX", QByteArray(19, '\x80'))), "image Nero : morceau « CDTX » de 19 octets, pas un nombre entier de paquets de 18");
        row("a CDTX of 17 bytes", around(chunk("CDTX", QByteArray(17, '\x80'))), "image Nero : morceau « CDTX » de 17 octets, pas un nombre entier de paquets de 18");
        row("a CUEX of 7 bytes", around(chunk("CUEX", QByteArray(7, '\0'))), "image Nero : morceau « CUEX » de 7 octets, pas un nombre entier de points de 8");
        // One byte more than the 22-byte header, so no whole track entry follows.
        row("a DAOX of 23 bytes", around(chunk("DAOX", QByteArray(23, '\0'))), "image Nero : morceau « DAOX » de 23 octets");
        // Twenty bytes would be a complete ETNF entry, but an ETN2 one needs 32.
        row("an ETN2 of 20 bytes", around(chunk("ETN2", QByteArray(20, '\0'))), "image Nero : morceau « ETN2 » de 20 octets");
        row("a SINF of 2 bytes", around(chunk("SINF", QByteArray(2, '\0'))), "image Nero : morceau « SINF » de 2 octets");
        row("no END!", { sectors(1) + chunk("MTYP", be(1, 4)) + "NER5" + be(S, 8), kSector }, "image Nero : la table des morceaux s'arrête sans « END! »");
        row("no track", { image({}, {}, true), 0 }, "image Nero : aucune piste (ni DAOX, DAOI, ETN2 ni ETNF)");
        row("100 tracks", { image(sectors(100), dao(hundred, true), true), 100 * kSector }, "image Nero : plus de 99 pistes");
        // With plain 2352-byte sectors a late INDEX 00 is refused, whereas the 2448-byte rows of
        // layouts_data tolerate it.
        row("INDEX 01 before INDEX 00", { image(sectors(3), dao({ { kBytesPerSector, 7, 2 * S, S, 3 * S } }, true), true), 3 * kSector }, "image Nero : piste 1 : ses index ne se suivent pas");
        row("not whole sectors", { image(sectors(3), dao({ { kBytesPerSector, 7, 0, 0, 3 * S - 1 } }, true), true), 3 * kSector }, "image Nero : piste 1 : pas un nombre entier de secteurs de 2352 octets");
        row("a track with no sector", { image(sectors(3), dao({ { kBytesPerSector, 7, 0, 0, 0 } }, true), true), 3 * kSector }, "image Nero : piste 1 : aucun secteur");
        row("audio in 2048-byte sectors", { image(sectors(3), dao({ { 2048, 7, 0, 0, 2048 } }, true), true), 3 * kSector }, "image Nero : piste 1 : piste audio de 2048 octets par secteur");
        // This track is also empty, so the expected reason fixes the order: the sector size is
        // checked before the sector count.
        row("sectors of 0 bytes", { image(sectors(3), dao({ { 0, 7, 0, 0, 0 } }, true), true), 3 * kSector }, "image Nero : piste 1 : secteurs de 0 octets");
        // Track 1 covers LBA 100 to 109, so the next one may not start before 110.
        row("track-at-once tracks out of order", { image(sectors(15), tao({ { 0, 10 * S, 7, 100 }, { 10 * S, 5 * S, 7, 50 } }, true), true), 15 * kSector }, "image Nero : piste 2 : elle commence (LBA 50) avant la fin de la piste précédente (LBA 110)");
        row("an unknown track-at-once mode", { image(sectors(15), tao({ { 0, 10 * S, 9, 0 } }, false), false), 15 * kSector }, "image Nero : piste 1 : mode 9 inconnu");
        // The body alone reaches the limit; its header and the chunks around it take the chain
        // over.
        row("a chain over 1 MiB", around(chunk("ZZZZ", QByteArray(kMaxSheetBytes, '\0'))), "image Nero : table des morceaux de plus de 1024 Kio");
        // clang-format on
    }
    // Reasons are compared word for word, so a change to a message in the reader must be repeated
    // in the table. If an image is accepted, the failure shows the contents that were read.
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, chunkOffset);
        QFETCH(QString, reason);
        try {
            const Toc toc = read({ bytes, chunkOffset });
            QFAIL(qPrintable(QStringLiteral("accepted: ") + describe(toc)));
        } catch (const PlatformError& e) {
            QCOMPARE(e.reason(), reason);
        }
    }

    void footerRefused_data()
    {
        QTest::addColumn<QByteArray>("tail");
        // No image is built for these rows: nrgChunkOffset gets only the last bytes and a claimed
        // size, which allows sizes that contradict the tail.
        QTest::addColumn<qint64>("imageBytes");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("4 bytes NER5") << QByteArray("NER5") << qint64(4) << "image Nero : ni « NER5 » ni « NERO » à la fin du fichier";
        QTest::newRow("NER5 pointing past the end") << QByteArray("NER5" + be(100, 8)) << qint64(100) << "image Nero : le pied de l'image désigne l'octet 100, au-delà de ses 100 octets";
        QTest::newRow("NERO pointing past the end") << QByteArray("xxxxNERO" + be(0xFFFFFFFF, 4)) << qint64(50) << "image Nero : le pied de l'image désigne l'octet 4294967295, au-delà de ses 50 octets";
        // Without the 12-byte footer, a chain starting at 0 would be kMaxSheetBytes + 1 bytes
        // long, one over the limit.
        QTest::newRow("a table over 1 MiB") << QByteArray("NER5" + be(0, 8)) << qint64(kMaxSheetBytes + 13) << "image Nero : table des morceaux de plus de 1024 Kio";
        QTest::newRow("an image shorter than its tail") << QByteArray("NER5" + be(0, 8)) << qint64(11) << "image Nero : fichier plus court que sa fin";
        // clang-format on
    }
    void footerRefused()
    {
        QFETCH(QByteArray, tail);
        QFETCH(qint64, imageBytes);
        QFETCH(QString, reason);
        try {
            const qint64 offset = nrgChunkOffset(tail, imageBytes);
            QFAIL(qPrintable(QStringLiteral("accepted: %1").arg(offset)));
        } catch (const PlatformError& e) {
            QCOMPARE(e.reason(), reason);
        }
    }

    void chunkOffsetMustMatch()
    {
        const Image i = daoxAudio();
        // The chunk offset plus the bytes passed must add up to the image size; here the size is
        // one too large.
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, readNrg(i.bytes.mid(i.chunkOffset), i.chunkOffset, i.bytes.size() + 1));
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, readNrg(i.bytes.mid(i.chunkOffset), -1, i.bytes.size()));
    }

    // Through the volume: the image's audio sectors are the disc's little-endian samples, a
    // sub-channel sector gives its first 2352 bytes, and the CD-Text title is the label.
    void throughVolume()
    {
        QByteArray audio(5 * kBytesPerSector, Qt::Uninitialized);
        // Low bytes stay within 64 to 76 and high bytes within 0 to 96, each with its own period,
        // so swapped byte order shows. The pair repeats after 13 * 97 = 1261 samples while a
        // sector has 1176, so a misplaced sector shows too.
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char(i % 2 ? (i / 2) % 97 : 0x40 + (i / 2) % 13);
        QByteArray data = audio.left(3 * kBytesPerSector);
        // The last two sectors get 96 bytes of 's', value 115, which occurs nowhere in the audio
        // pattern; one sub-channel byte in the output is enough to fail the comparison.
        for (int k = 3; k < 5; ++k)
            data += audio.mid(k * kBytesPerSector, kBytesPerSector) + QByteArray(96, 's');
        const QByteArray chain = dao({ { kBytesPerSector, 7, 0, 0, 3 * S },
                                         { 2448, 0x10, 3 * S, 3 * S, 3 * S + 2 * 2448 } },
                                     true)
            + chunk("CDTX", cdText(0x80, "Essai", "Une"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("disque.nrg"));
        {
            // The inner scope closes the file, and so flushes it, before DiscVolume opens it by
            // path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray bytes = image(data, chain, true);
            QCOMPARE(f.write(bytes), bytes.size());
        }
        try {
            const auto volume = DiscVolume::open(QFile::encodeName(path));
            QCOMPARE(volume->label(), QStringLiteral("Essai"));
            QCOMPARE(volume->tracks().size(), size_t(2));
            // Returns the samples of one exported track. QVERIFY cannot be used inside, since it
            // expands to a bare return, so a failed read gives an empty array and the QCOMPARE
            // below fails instead.
            const auto wav = [&](int track) {
                const int fd = ::memfd_create("wav", 0);
                volume->writeFile(
                    { QStringLiteral("Stereo"), QStringLiteral("16Bit"), QStringLiteral("44100Hz"),
                        QStringLiteral("Piste0%1.wav").arg(track) },
                    fd);
                // The file position after writeFile serves as the length, which relies on the WAV
                // being written in sequence through fd.
                const off_t size = ::lseek(fd, 0, SEEK_CUR);
                QByteArray bytes(size, '\0');
                const bool read = ::pread(fd, bytes.data(), size_t(size), 0) == size;
                ::close(fd);
                // Skips the 44-byte header of a plain PCM WAV file.
                return read ? bytes.mid(44) : QByteArray();
            };
            QCOMPARE(wav(1), audio.left(3 * kBytesPerSector));
            QCOMPARE(wav(2), audio.mid(3 * kBytesPerSector));
        } catch (const PlatformError& e) {
            QFAIL(qPrintable(e.reason()));
        }
    }

    // Every good image whose chain is cut after any byte, with its footer kept, is read or
    // refused with a reason, never more.
    void everyCut()
    {
        const Image good[]
            = { daoxAudio(), daoiLeadIn(), cdExtra(), etn(true), etn(false), subChannel() };
        for (const Image& i : good) {
            // In a NERO image these four bytes are the size field of END!, which is zero, so they
            // cannot be mistaken for the name.
            const bool v2 = i.bytes.sliced(i.bytes.size() - 12, 4) == "NER5";
            const QByteArray footer = i.bytes.right(v2 ? 12 : 8);
            const qsizetype chain = i.bytes.size() - footer.size() - i.chunkOffset;
            // Runs from an empty chain up to one byte short of the full one, END! included.
            for (qsizetype n = 0; n < chain; ++n) {
                // The footer still names the right offset and the size passed below is that of the
                // cut image, so the reader gets as far as the damaged chain instead of stopping at
                // a size mismatch.
                const QByteArray cut = i.bytes.left(i.chunkOffset + n) + footer;
                try {
                    // An accepted cut must still have a track. An exception of another type is not
                    // caught here and fails the test.
                    QVERIFY(
                        !readNrg(cut.mid(i.chunkOffset), i.chunkOffset, cut.size()).tracks.empty());
                } catch (const PlatformError& e) {
                    QVERIFY(!e.reason().isEmpty());
                }
            }
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNrgReader)
#include "test_nrgreader.moc"
