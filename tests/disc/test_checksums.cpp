// Proving a copy: the checksums of a track, the disc's ids, the AccurateRip answer read and
// compared.
//
// The checksums are compared with a second computation written here, sample by sample and bit
// by bit from the definitions (not the program's code run twice), over tracks of pseudo-random
// samples. The ids are compared with the published ids of real discs whose tables of contents
// are public. The AccurateRip answers are byte strings built here.

#include "platform/disc/accuraterip.h"
#include "platform/disc/checksums.h"
#include "platform/disc/discids.h"
#include "platform/error.h"

#include <QtEndian>
#include <QtTest>

#include <utility>
#include <vector>

using namespace conwav;
using namespace conwav::disc;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Deterministic noise: no two neighbouring frames alike, so any shift or lost frame shows.
std::vector<int16_t> noise(qint64 frames, quint32 seed)
{
    std::vector<int16_t> s(size_t(frames) * 2);
    quint32 x = seed * 2654435761u + 1;
    for (auto& v : s) {
        x = x * 1664525u + 1013904223u;
        v = int16_t(x >> 16);
    }
    return s;
}

// The reference: the definitions as they are written, one frame and one bit at a time.
quint32 referenceCrc(const std::vector<int16_t>& samples)
{
    quint32 crc = 0xffffffffu;
    for (const int16_t s : samples) {
        const quint16 u = quint16(s);
        for (const unsigned char byte : { (unsigned char)(u & 0xff), (unsigned char)(u >> 8) }) {
            crc ^= byte;
            for (int b = 0; b < 8; ++b)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

struct Reference {
    quint32 v1 = 0;
    quint32 v2 = 0;
};

Reference referenceAccurateRip(
    const std::vector<int16_t>& samples, bool first, bool last, qint64 skipFrom = -1)
{
    const qint64 n = qint64(samples.size() / 2);
    Reference r;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 position = i + 1;
        if (first && position < 5 * 588)
            continue;
        if (last && position > n - 5 * 588)
            continue;
        if (i == skipFrom)
            continue;
        const quint64 value = quint64(quint16(samples[size_t(2 * i)]))
            + quint64(quint16(samples[size_t(2 * i + 1)])) * 65536;
        const quint64 product = value * quint64(position);
        r.v1 = quint32((r.v1 + product) % (quint64(1) << 32));
        r.v2 = quint32((quint64(r.v2) + product % (quint64(1) << 32) + product / (quint64(1) << 32))
            % (quint64(1) << 32));
    }
    return r;
}

// The offset-finding sum of sector 450 of `samples`, read `shift` frames later.
quint32 referenceOffsetSum(const std::vector<int16_t>& samples, int shift)
{
    quint64 sum = 0;
    for (qint64 k = 0; k < 588; ++k) {
        const size_t f = size_t(450 * 588 + k + shift);
        const quint64 value
            = quint64(quint16(samples[2 * f])) + quint64(quint16(samples[2 * f + 1])) * 65536;
        sum += value * quint64(k + 1);
    }
    return quint32(sum);
}

TrackChecksums sum(const std::vector<int16_t>& samples, int sectors, bool first, bool last,
    qint64 chunkFrames = 64 * 588)
{
    TrackSummer summer(sectors, first, last);
    const qint64 frames = qint64(samples.size() / 2);
    for (qint64 at = 0; at < frames; at += chunkFrames)
        summer.push(samples.data() + 2 * at, std::min(chunkFrames, frames - at));
    return summer.result();
}

Toc tocOf(const std::vector<int>& starts, int leadOut, const std::vector<int>& dataTracks = {})
{
    Toc toc;
    for (size_t i = 0; i < starts.size(); ++i) {
        TocTrack t;
        t.number = int(i) + 1;
        t.start = starts[i];
        t.audio = std::find(dataTracks.begin(), dataTracks.end(), t.number) == dataTracks.end();
        toc.tracks.push_back(t);
    }
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        TocTrack& t = toc.tracks[i];
        int end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start : leadOut;
        // A CD-Extra disc: the audio session ends 11400 sectors before the data track.
        if (t.audio && i + 1 < toc.tracks.size() && !toc.tracks[i + 1].audio
            && i + 2 == toc.tracks.size())
            end -= 11400;
        t.sectors = end - t.start;
    }
    toc.leadOut = leadOut;
    return toc;
}

QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray pressing(const DiscIds& ids, const std::vector<ArEntry>& entries, int count = -1)
{
    QByteArray b;
    b += char(count < 0 ? int(entries.size()) : count);
    b += le32(ids.accurateRip1) + le32(ids.accurateRip2) + le32(ids.freedb);
    for (const ArEntry& e : entries)
        b += char(e.confidence) + le32(e.checksum) + le32(e.offsetSum);
    return b;
}

// Each width of instructions the sums may be computed with, narrowed to while it lives: the
// processor running the tests may have wider ones than the machines the program runs on.
constexpr std::pair<SumInstructions, const char*> kWidths[] = {
    { SumInstructions::Portable, "portable" },
    { SumInstructions::Sse, "SSE" },
    { SumInstructions::Avx2, "AVX2" },
};

class Narrowed {
public:
    explicit Narrowed(int widest) { useSumInstructions(SumInstructions(widest)); }
    ~Narrowed() { useSumInstructions(SumInstructions::Avx2); }
    Narrowed(const Narrowed&) = delete;
    Narrowed& operator=(const Narrowed&) = delete;
};

DiscIds idsOf(int tracks)
{
    DiscIds ids;
    ids.audioTracks = tracks;
    ids.accurateRip1 = 0x00164419;
    ids.accurateRip2 = 0x00b9f6e2;
    ids.freedb = 0x9e11600b;
    return ids;
}

} // namespace

class TestChecksums : public QObject {
    Q_OBJECT

private slots:
    void crcOfKnownBytes()
    {
        QCOMPARE(crc32(0, "123456789", 9), 0xCBF43926u);
        QCOMPARE(crc32(0, "", 0), 0u);
        // Continued over two calls, split away from the eight-byte steps.
        const std::vector<int16_t> s = noise(1001, 7);
        const quint32 whole = crc32(0, s.data(), s.size() * 2);
        QCOMPARE(crc32(crc32(0, s.data(), 13), reinterpret_cast<const char*>(s.data()) + 13,
                     s.size() * 2 - 13),
            whole);
        QCOMPARE(whole, referenceCrc(s));
    }

    // The folded CRC (where the processor has carry-less multiplication) against the tables
    // alone, at lengths around its 16-, 64- and 128-byte steps, from every alignment, continued
    // from a CRC of earlier bytes; with each width of instructions.
    void crcFoldedAsByTables_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("widest");
        for (const auto& [widest, name] : kWidths) {
            for (const int n : { 0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 256,
                     257, 383, 464, 1000, 4099, 65536 + 37 })
                QTest::addRow("%d, %s", n, name) << n << int(widest);
        }
    }
    void crcFoldedAsByTables()
    {
        QFETCH(int, length);
        QFETCH(int, widest);
        const Narrowed narrowed(widest);
        const std::vector<int16_t> s = noise(length / 4 + 16, quint32(length));
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        for (int at = 0; at < 16; ++at) {
            for (const quint32 before : { 0u, 0x12345678u }) {
                QCOMPARE(crc32(before, bytes + at, size_t(length)),
                    crc32ByTables(before, bytes + at, size_t(length)));
            }
        }
        QCOMPARE(crc32ByTables(0, s.data(), s.size() * 2), referenceCrc(s));
    }

    // With each width of instructions.
    void trackSums_data()
    {
        QTest::addColumn<int>("sectors");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::addColumn<int>("chunkFrames");
        QTest::addColumn<int>("widest");
        struct Case {
            const char* name;
            int sectors;
            bool first;
            bool last;
            int chunkFrames;
        };
        // clang-format off
        const Case cases[] = {
            { "a track inside the disc",     40, false, false, 64 * 588 },
            { "the first track",             40, true,  false, 64 * 588 },
            { "the last track",              40, false, true,  64 * 588 },
            { "the only track",              40, true,  true,  64 * 588 },
            { "chunks of odd sizes",         40, true,  true,  1001 },
            { "one sector inside",           1,  false, false, 64 * 588 },
            { "one sector, first and last",  1,  true,  true,  64 * 588 },
            { "ten sectors, first and last", 10, true,  true,  7 },
        };
        // clang-format on
        for (const auto& [widest, width] : kWidths) {
            for (const Case& c : cases)
                QTest::addRow("%s, %s", c.name, width)
                    << c.sectors << c.first << c.last << c.chunkFrames << int(widest);
        }
    }

    void trackSums()
    {
        QFETCH(int, sectors);
        QFETCH(bool, first);
        QFETCH(bool, last);
        QFETCH(int, chunkFrames);
        QFETCH(int, widest);
        const Narrowed narrowed(widest);
        const std::vector<int16_t> s = noise(qint64(sectors) * 588, quint32(sectors));
        const TrackChecksums got = sum(s, sectors, first, last, chunkFrames);
        const Reference want = referenceAccurateRip(s, first, last);
        QCOMPARE(got.crc32, referenceCrc(s));
        QCOMPARE(got.v1, want.v1);
        QCOMPARE(got.v2, want.v2);
        QVERIFY(got.offsetWindow.empty()); // far too short for sector 450
    }

    // The edges that AccurateRip leaves out, frame by frame: the first track counts from
    // position 2940 (its first five sectors less one frame are out), the last track up to the
    // 2941st frame from its end.
    void skippedFrames_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::addColumn<int>("frame"); // 0-based frame changed
        QTest::addColumn<bool>("counted");
        constexpr int n = 20 * 588;
        // clang-format off
        QTest::newRow("first track, frame 2939 out")  << true  << false << 2938    << false;
        QTest::newRow("first track, frame 2940 in")   << true  << false << 2939    << true;
        QTest::newRow("not first, frame 1 in")        << false << false << 0       << true;
        QTest::newRow("last track, 2941st from end in") << false << true << n - 2941 << true;
        QTest::newRow("last track, 2940th from end out") << false << true << n - 2940 << false;
        QTest::newRow("not last, last frame in")      << false << false << n - 1   << true;
        // clang-format on
    }

    void skippedFrames()
    {
        QFETCH(bool, first);
        QFETCH(bool, last);
        QFETCH(int, frame);
        QFETCH(bool, counted);
        std::vector<int16_t> s = noise(20 * 588, 3);
        const TrackChecksums before = sum(s, 20, first, last);
        s[size_t(2 * frame)] ^= 0x0100;
        const TrackChecksums after = sum(s, 20, first, last);
        QCOMPARE(after.v1 != before.v1, counted);
        QCOMPARE(after.v2 != before.v2, counted);
        QVERIFY(after.crc32 != before.crc32); // the CRC counts every byte
    }

    // A full-length track keeps sector 450's surroundings; every shift's sum is the one of
    // that sector read so many frames later.
    void offsetSums()
    {
        const int sectors = 450 + 1 + 5 + 3;
        const std::vector<int16_t> s = noise(qint64(sectors) * 588, 11);
        const TrackChecksums got = sum(s, sectors, true, false, 1234);
        const std::vector<quint32> all = got.offsetSums();
        QCOMPARE(all.size(), size_t(2 * kOffsetSearchFrames + 1));
        for (const int shift :
            { -kOffsetSearchFrames, -1776, -1, 0, 6, 667, kOffsetSearchFrames }) {
            QCOMPARE(got.offsetSum(shift), referenceOffsetSum(s, shift));
            QCOMPARE(all[size_t(shift + kOffsetSearchFrames)], referenceOffsetSum(s, shift));
        }
        // One sector too short for the window: none.
        const std::vector<int16_t> shorter = noise(qint64(455) * 588 + 587, 11);
        QVERIFY(sum(shorter, 456, false, false).offsetSums().empty());
    }

    // Published ids of discs whose tables of contents are public (starts and lead-outs as LBA,
    // 0 at 00:02:00).
    void discIds_data()
    {
        QTest::addColumn<std::vector<int>>("starts");
        QTest::addColumn<int>("leadOut");
        QTest::addColumn<std::vector<int>>("dataTracks");
        QTest::addColumn<QString>("accurateRip");
        QTest::addColumn<QString>("musicBrainz");
        // The example of MusicBrainz's own description of its disc ids.
        QTest::newRow("six audio tracks (MusicBrainz's example)")
            << std::vector<int> { 0, 15213, 32164, 46442, 63264, 80339 } << 95312
            << std::vector<int> {} << QString() << QStringLiteral("49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
        QTest::newRow("thirteen audio tracks")
            << std::vector<int> { 0, 17382, 32385, 49075, 63637, 81672, 99702, 117482, 132417,
                   143220, 160312, 185642, 222995 }
            << 239700 << std::vector<int> {} << QStringLiteral("dBAR-013-*-*-b30c7c0d")
            << QStringLiteral("iW8nfx.DJerOfdccHwyVhNQ3DO8-");
        // Ten audio tracks, then a data track in a second session.
        QTest::newRow("CD-Extra") << std::vector<int> { 0, 12617, 40337, 63075, 93260, 117965,
            151715, 184190, 215110, 247305, 281585 }
                                  << 333651 << std::vector<int> { 11 }
                                  << QStringLiteral("dBAR-010-00164419-00b9f6e2-9e11600b")
                                  << QStringLiteral("9AQWqQ0eCCwktwPPrIUIYkUw2Uo-");
        // A data track first, then 28 audio tracks.
        QTest::newRow("mixed mode, data first")
            << std::vector<int> { 0, 66578, 76352, 85813, 93610, 103898, 115916, 124593, 134056,
                   142766, 151702, 160570, 169275, 178581, 188309, 196561, 206204, 214695, 223536,
                   225596, 226234, 232518, 239297, 239781, 244839, 254114, 259916, 261072, 261524 }
            << 261826 << std::vector<int> { 1 }
            << QStringLiteral("dBAR-028-00517a54-05a845d2-af0da31d") << QString();
    }

    void discIds()
    {
        QFETCH(std::vector<int>, starts);
        QFETCH(int, leadOut);
        QFETCH(std::vector<int>, dataTracks);
        QFETCH(QString, accurateRip);
        QFETCH(QString, musicBrainz);
        const DiscIds ids = disc::discIds(tocOf(starts, leadOut, dataTracks));
        if (accurateRip.contains(u'*')) {
            // Only the freedb id is published for this one.
            QCOMPARE(ids.accurateRip().left(9), accurateRip.left(9));
            QCOMPARE(ids.accurateRip().right(8), accurateRip.right(8));
        } else if (!accurateRip.isEmpty()) {
            QCOMPARE(ids.accurateRip(), accurateRip);
        }
        if (!musicBrainz.isEmpty())
            QCOMPARE(ids.musicBrainz, musicBrainz);
    }

    void databasePath()
    {
        DiscIds ids = idsOf(10);
        QCOMPARE(
            ids.accurateRipPath(), QStringLiteral("9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin"));
    }

    void readResponses()
    {
        const DiscIds ids = idsOf(2);
        const QByteArray one = pressing(ids, { { 12, 0xdeadbeef, 0x1234 }, { 0, 0, 0 } });
        const QByteArray two
            = one + pressing(ids, { { 3, 0x01020304, 0 }, { 200, 0xffffffff, 7 } });
        const auto a = readAccurateRip(one, ids);
        QCOMPARE(a.size(), size_t(1));
        QCOMPARE(a[0].entries[0].confidence, 12);
        QCOMPARE(a[0].entries[0].checksum, 0xdeadbeefu);
        QCOMPARE(a[0].entries[0].offsetSum, 0x1234u);
        const auto b = readAccurateRip(two, ids);
        QCOMPARE(b.size(), size_t(2));
        QCOMPARE(b[1].entries[1].confidence, 200);
        QCOMPARE(b[1].entries[1].checksum, 0xffffffffu);
    }

    void refusedResponses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const DiscIds ids = idsOf(2);
        const QByteArray good = pressing(ids, { { 1, 1, 1 }, { 1, 2, 2 } });
        DiscIds other = ids;
        other.accurateRip2 += 1;
        std::vector<ArEntry> many(120, ArEntry { 1, 1, 1 });
        // clang-format off
        QTest::newRow("empty")                 << QByteArray() << "vide";
        QTest::newRow("a header cut short")    << good.left(7) << "pressage 1 est tronqué";
        QTest::newRow("an entry cut short")    << good.chopped(1) << "pressage 1 est tronqué";
        QTest::newRow("second pressing cut")   << good + good.left(20) << "pressage 2 est tronqué";
        QTest::newRow("a count beyond the data") << pressing(ids, { { 1, 1, 1 }, { 1, 2, 2 } }, 3)
                                               << "pressage 1 est tronqué";
        QTest::newRow("no tracks")             << pressing(ids, {}, 0) << "annonce 0 pistes";
        QTest::newRow("more than 99 tracks")   << pressing(ids, many) << "annonce 120 pistes";
        QTest::newRow("another disc's ids")    << good + pressing(other, { { 1, 1, 1 }, { 1, 2, 2 } })
                                               << "pressage 2 est celui d'un autre disque";
        QTest::newRow("another track count")   << pressing(ids, { { 1, 1, 1 } })
                                               << "celui d'un autre disque";
        QTest::newRow("beyond 1 MiB")          << good.repeated(kMaxAccurateRipBytes / good.size() + 1)
                                               << "plus de 1048576";
        // clang-format on
    }

    void refusedResponses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        try {
            readAccurateRip(bytes, idsOf(2));
            QFAIL("accepted");
        } catch (const PlatformError& e) {
            QVERIFY2(e.reason().contains(reason), qPrintable(e.reason()));
        }
    }

    // Three tracks of full length read at offset 0; the database's entries are made here from
    // the reference computation, of the same audio or of the audio read `dbShift` frames later.
    void verify_data()
    {
        QTest::addColumn<QString>("database"); // per track: v1, v2, other, none, zero
        QTest::addColumn<QString>("verdicts"); // per track: A1, A2, N (not matching), - (not in)
        QTest::addColumn<bool>("allAccurate");
        // clang-format off
        QTest::newRow("every track v2")          << "v2 v2 v2"       << "A2 A2 A2" << true;
        QTest::newRow("v1 and v2 mixed")         << "v1 v2 v1"       << "A1 A2 A1" << true;
        QTest::newRow("one track not matching")  << "v2 other v2"    << "A2 N A2"  << false;
        QTest::newRow("a track missing")         << "v2 v2 none"     << "A2 A2 -"  << false;
        QTest::newRow("confidence 0 is absent")  << "v2 zero v2"     << "A2 - A2"  << false;
        QTest::newRow("nothing matching")        << "other other other" << "N N N" << false;
        // clang-format on
    }

    void verify()
    {
        QFETCH(QString, database);
        QFETCH(QString, verdicts);
        QFETCH(bool, allAccurate);
        const int sectors = 460;
        std::vector<ReadTrack> tracks;
        ArPressing p;
        const QStringList kinds = database.split(u' ');
        for (int t = 0; t < 3; ++t) {
            const std::vector<int16_t> s = noise(qint64(sectors) * 588, quint32(t + 20));
            tracks.push_back({ t + 1, t, sum(s, sectors, t == 0, t == 2) });
            const Reference r = referenceAccurateRip(s, t == 0, t == 2);
            const QString& k = kinds[t];
            ArEntry e { 5 + t, k == u"v1" ? r.v1 : k == u"v2" ? r.v2 : r.v1 ^ 1, 0 };
            if (k == u"zero")
                e = { 0, r.v2, 0 };
            if (k != u"none")
                p.entries.push_back(e);
        }
        const Verification v = verifyTracks({ p }, tracks, 0);
        QStringList got;
        for (const TrackVerdict& t : v.tracks)
            got << (t.verdict == TrackVerdict::Accurate      ? QStringLiteral("A%1").arg(t.version)
                    : t.verdict == TrackVerdict::NotMatching ? QStringLiteral("N")
                                                             : QStringLiteral("-"));
        QCOMPARE(got.join(u' '), verdicts);
        QCOMPARE(v.allAccurate(), allAccurate);
        if (verdicts.contains(u'A')) {
            QCOMPARE(v.tracks[0].confidence, 5);
            QVERIFY(v.offsets.empty()); // something matched: no offsets tried
        }
    }

    // Two pressings; the one that has the tracks with high confidence holds their sums read at
    // +667 frames, as a drive with that offset gives them. Nothing matches at 0, and +667 is
    // the offset offered, over every track; with a read offset of +6 already, +673 is.
    void offsetFinding_data()
    {
        QTest::addColumn<int>("readOffset");
        QTest::addColumn<int>("dbShift");
        QTest::newRow("+667 at offset 0") << 0 << 667;
        QTest::newRow("-30 at offset +6") << 6 << -36;
        QTest::newRow("the far end, -2940") << 0 << -kOffsetSearchFrames;
    }

    void offsetFinding()
    {
        QFETCH(int, readOffset);
        QFETCH(int, dbShift);
        const int sectors = 470;
        std::vector<ReadTrack> tracks;
        ArPressing other;
        ArPressing right;
        for (int t = 0; t < 3; ++t) {
            const std::vector<int16_t> s = noise(qint64(sectors) * 588, quint32(t + 40));
            tracks.push_back({ t + 1, t, sum(s, sectors, t == 0, t == 2) });
            right.entries.push_back({ 20, 0x5555 + quint32(t), referenceOffsetSum(s, dbShift) });
            other.entries.push_back({ 2, 0x7777, referenceOffsetSum(s, 100) + 1 });
        }
        // A short track has no sector 450 to find its offset by, and is only verified.
        const std::vector<int16_t> shortTrack = noise(100 * 588, 99);
        tracks.push_back({ 4, 3, sum(shortTrack, 100, false, true) });
        right.entries.push_back({ 20, 1, 2 });
        other.entries.push_back({ 2, 3, 4 });

        const Verification v = verifyTracks({ other, right }, tracks, readOffset);
        QVERIFY(!v.allAccurate());
        QVERIFY(!v.offsets.empty());
        QCOMPARE(v.offsets[0].offset, readOffset + dbShift);
        QCOMPARE(v.offsets[0].tracks, 3);
        QCOMPARE(v.offsets[0].confidence, 20);
        QVERIFY(v.offsets.size() <= size_t(kMaxOffsetCandidates));
    }
};

QTEST_GUILESS_MAIN(TestChecksums)
#include "test_checksums.moc"
