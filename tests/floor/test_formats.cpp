// Bytes from strangers read as what they claim to be: texts in UTF-8 or Windows-1252, the chunks
// of a RIFF file.

#include "platform/floor/riff.h"
#include "platform/floor/text.h"

#include <QtEndian>
#include <QtTest>

using namespace conwav;

namespace {

// Feeds hand-built byte strings to the UTF-8, Windows-1252 and RIFF readers and compares what
// comes back with written-out expectations. A function ending in _data fills a table, and Qt runs
// the test of the same name once for each row. For the RIFF walk the small builders assemble the
// input, and the visit is flattened into one string, so that a row states order, lengths and
// ending together. The last walk takes its headers through a callback instead and records the
// offsets asked for.
QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// The length field is written as given and not derived from the body, so a row can declare 1000
// bytes and supply three, or leave out the pad byte. Exactly four characters are taken from id,
// which must have that many.
QByteArray chunk(const char* id, quint32 length, QByteArray body, bool bigEndian = false)
{
    return QByteArray(id, 4) + (bigEndian ? be32(length) : le32(length)) + body;
}

// What a walk visited: each chunk as "id:length", and how it ended.
QString walked(QByteArrayView head, bool bigEndian = false, int most = 64)
{
    QStringList seen;
    const RiffEnd end = walkRiffChunks(head, bigEndian, most, [&](const RiffChunk& c) {
        seen << QStringLiteral("%1:%2%3")
                    .arg(QString::fromLatin1(c.id, 4))
                    .arg(c.length)
                    .arg(c.inside(head.size()) ? QString() : QStringLiteral(" past the end"));
        // False ends the walk. The chunk has already been listed by then, so a "stop" chunk shows
        // up before the ending: "stop:0, stopped".
        return !c.is("stop");
    });
    // Indexed by the value of RiffEnd: the strings must stay in the order of its enumerators, and
    // a new enumerator needs one here or the lookup runs past the array.
    const char* ends[] = { "stopped", "end", "too many" };
    seen << QString::fromLatin1(ends[int(end)]);
    return seen.join(QStringLiteral(", "));
}

} // namespace

class TestFormats : public QObject {
    Q_OBJECT
private slots:
    void utf8_data();
    void utf8();
    void windows1252();
    void riffForms();
    void riffWalk_data();
    void riffWalk();
    void riffWalkOfAFile();
};

void TestFormats::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first"); // the length of the sequence at the start, 0 when none
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("Piste 01") << 1 << true;
    // A first length of 0 does not by itself mean bad bytes: empty input has no sequence and is
    // still valid.
    QTest::newRow("empty") << QByteArray() << 0 << true;
    QTest::newRow("two bytes") << QByteArray("\xC3\xA9t\xC3\xA9") << 2 << true;
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << 3 << true;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x8E\xB5") << 4 << true;
    // This is U+10FFFF; the row "past U+10FFFF" holds the very next value, U+110000, so the two
    // pin the limit from both sides.
    QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << 4 << true;
    // Decoded loosely these two bytes would give 0x2F, a slash, which has a one-byte form; longer
    // spellings must be refused.
    QTest::newRow("overlong two") << QByteArray("\xC0\xAF") << 0 << false;
    QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << 0 << false;
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << 0 << false;
    QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\xAF") << 0 << false;
    // The three bytes would decode to U+D800, a UTF-16 surrogate, which UTF-8 may not carry.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << 0 << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 0 << false;
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << 0 << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << 0 << false;
    QTest::newRow("cut short") << QByteArray("\xE2\x82") << 0 << false;
    QTest::newRow("continuation missing") << QByteArray("\xC3(") << 0 << false;
    QTest::newRow("FF") << QByteArray("\xFF") << 0 << false;
    // The two checks differ here: the sequence at the start is a plain "c" of length 1, while the
    // text as a whole fails at its last byte.
    QTest::newRow("Windows-1252 after ASCII") << QByteArray("caf\xE9") << 1 << false;
}

void TestFormats::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);
    QFETCH(bool, valid);
    QCOMPARE(
        utf8SequenceLength(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()), first);
    QCOMPARE(isUtf8(bytes), valid);
    // Where valid, what Qt decodes; where not, Qt would put U+FFFD.
    if (valid)
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    else
        QVERIFY(QString::fromUtf8(bytes).contains(QChar(0xFFFD)));
}

void TestFormats::windows1252()
{
    QCOMPARE(
        fromWindows1252(QByteArray("\x80 \x92\x85 \x9F\xE9\xFF A")), QStringLiteral("€ ’… Ÿéÿ A"));
    // The five holes keep their Latin-1 controls; every other byte is a character.
    for (uchar hole : { 0x81, 0x8D, 0x8F, 0x90, 0x9D })
        QCOMPARE(int(fromWindows1252(hole)), int(hole));
    for (int b = 0; b < 256; ++b) {
        const char16_t c = fromWindows1252(uchar(b));
        // Outside 0x80 to 0x9F a byte keeps its own value. Inside, the result must only not fall
        // into ASCII, which holds for the holes (0x81 stays 0x81) and for the remapped ones (0x80
        // becomes U+20AC).
        QVERIFY(b < 0x80 || b >= 0xA0 ? c == char16_t(b) : c >= 0x80);
    }
    QCOMPARE(fromWindows1252(QByteArray()), QString());
}

void TestFormats::riffForms()
{
    // The size field leaves out the tag and itself, so with no chunks it counts just the four
    // bytes of "WAVE".
    const QByteArray rest = le32(4) + "WAVE";
    QCOMPARE(int(riffForm("RIFF" + rest)), int(RiffForm::Riff));
    QCOMPARE(int(riffForm("RIFX" + rest)), int(RiffForm::Rifx));
    QCOMPARE(int(riffForm("RF64" + rest)), int(RiffForm::Rf64));
    QCOMPARE(int(riffForm("JUNK" + rest)), int(RiffForm::None));
    // Eleven bytes, one short of the 12-byte header: a right tag alone is not enough.
    QCOMPARE(int(riffForm(QByteArray("RIFF" + rest).chopped(1))), int(RiffForm::None));
    QCOMPARE(riffType("RIFF" + rest), QByteArrayView("WAVE"));
}

void TestFormats::riffWalk_data()
{
    QTest::addColumn<QByteArray>("chunks"); // after the 12-byte header
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QString>("expected");
    const QByteArray fmt = chunk("fmt ", 16, QByteArray(16, '\1'));
    QTest::newRow("fmt then data")
        << fmt + chunk("data", 4, "abcd") << false << "fmt :16, data:4, end";
    // Three bytes are declared and four are there. The next header is found only if the walk steps
    // over the pad byte, which the reported length leaves out.
    QTest::newRow("odd length, padded")
        << chunk("LIST", 3, QByteArray("abc\0", 4)) + fmt << false << "LIST:3, fmt :16, end";
    // Without its pad byte the padded length goes one past the end; the chunk must still count as
    // inside and the walk end normally.
    QTest::newRow("odd length, last, no pad")
        << fmt + chunk("LIST", 3, "abc") << false << "fmt :16, LIST:3, end";
    QTest::newRow("chunk past the end")
        << chunk("LIST", 1000, "abc") + fmt << false << "LIST:1000 past the end, end";
    QTest::newRow("data of length 0")
        << fmt + chunk("data", 0, "abcd") << false << "fmt :16, data:0, end";
    // Its padded length overflows 32 bits: the walk must not wrap back to an earlier chunk.
    QTest::newRow("largest odd length")
        << chunk("LIST", 0xFFFFFFFF, "ab") + fmt << false << "LIST:4294967295 past the end, end";
    // Fewer than the eight bytes of a chunk header follow fmt, so nothing more is reported and the
    // walk ends as at a plain end.
    QTest::newRow("header cut short") << fmt + QByteArray("data\1\0\0") << false << "fmt :16, end";
    QTest::newRow("nothing after the header") << QByteArray() << false << "end";
    QTest::newRow("stopped by the visitor")
        << chunk("stop", 0, {}) + fmt << false << "stop:0, stopped";
    QTest::newRow("big endian") << chunk("fmt ", 16, QByteArray(16, '\1'), true)
            + chunk("data", 2, "ab", true)
                                << true << "fmt :16, data:2, end";
    // Seventy empty chunks against the default limit of 64 in walked: 64 are visited, then the
    // walk gives up with six left.
    QByteArray many;
    for (int i = 0; i < 70; ++i)
        many += chunk("JUNK", 0, {});
    QStringList sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour << QStringLiteral("JUNK:0");
    QTest::newRow("too many") << many << false
                              << sixtyFour.join(QStringLiteral(", "))
            + QStringLiteral(", too many");
}

void TestFormats::riffWalk()
{
    QFETCH(QByteArray, chunks);
    QFETCH(bool, bigEndian);
    QFETCH(QString, expected);
    // The size counts "WAVE" and the chunks. Tag and byte order are chosen by the same flag and
    // must change together.
    const QByteArray file = QByteArray(bigEndian ? "RIFX" : "RIFF")
        + (bigEndian ? be32 : le32)(quint32(4 + chunks.size())) + "WAVE" + chunks;
    QCOMPARE(walked(file, bigEndian), expected);
}

// Read through a callback (a file), where the header bytes come from elsewhere than memory.
void TestFormats::riffWalkOfAFile()
{
    const QByteArray file = "RIFF" + le32(40) + "WAVE" + chunk("fmt ", 16, QByteArray(16, 0))
        + chunk("data", 0, "abcdef");
    QList<qint64> asked;
    const RiffEnd end = walkRiffChunks(
        file.size(), false, 64,
        [&](qint64 at, char* out) {
            asked << at;
            // Copies eight bytes with no check of its own, so it relies on the walk asking only
            // for offsets where a whole header fits.
            std::memcpy(out, file.constData() + at, 8);
        },
        [](const RiffChunk& c) { return !c.is("data"); });
    QCOMPARE(int(end), int(RiffEnd::Stopped));
    // The first chunk starts after the 12-byte header, the second at 12 + 8 + 16 = 36. Nothing is
    // asked beyond it, since the visitor stopped there.
    QCOMPARE(asked, (QList<qint64> { 12, 36 }));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
