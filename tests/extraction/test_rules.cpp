/*
 * Tests the functions of the rules namespace directly, without a form or files: combo texts become
 * a quality folder, a list entry becomes a WAV name, a range becomes a progress step, and file
 * lengths are added up and turned into units. Apart from singlePrecisionTotal, each test runs once
 * for each row of its _data slot, and no state passes from one row to the next.
 */
#include "extraction/rules.h"

#include <QtTest>

#include <cmath>

using namespace conwav;

class TestRules : public QObject {
    Q_OBJECT
private slots:
    void quality_data();
    void quality();
    void sampleRateReadsTwice_data();
    void sampleRateReadsTwice();
    void nomwav_data();
    void nomwav();
    void nomwavTooShort_data();
    void nomwavTooShort();
    void progressStep_data();
    void progressStep();
    void estimateUnits_data();
    void estimateUnits();
    void singlePrecisionTotal();
};

// The texts are matched exactly. "Mono", "8 bits", "11025 Hz" and "22050 Hz" select their own
// folders; the other texts tried here, empty ones included, fall to Stereo, 16Bit and 44100Hz.
void TestRules::quality_data()
{
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("lecteur");
    QTest::addColumn<QString>("sourc");

    // clang-format off
    QTest::newRow("start-up texts") << "Mono" << "8 bits" << "11025 Hz" << "E:" << "E:\\Mono\\8Bit\\11025Hz\\";
    QTest::newRow("list entries") << "Stéréo" << "16 bits" << "22050 Hz" << "E:" << "E:\\Stereo\\16Bit\\22050Hz\\";
    QTest::newRow("44100 Hz entry") << "Mono" << "16 bits" << "44100 Hz" << "F:" << "F:\\Mono\\16Bit\\44100Hz\\";
    QTest::newRow("mono lower case selects Stereo") << "mono" << "8 bits" << "11025 Hz" << "E:" << "E:\\Stereo\\8Bit\\11025Hz\\";
    QTest::newRow("empty texts select the last folders") << "" << "" << "" << "E:" << "E:\\Stereo\\16Bit\\44100Hz\\";
    QTest::newRow("no trimming") << "Mono " << " 8 bits" << "11025 Hz " << "E:" << "E:\\Stereo\\16Bit\\44100Hz\\";
    // Only "Mono" matches here: the capital in "8 Bits" and the small letter in "22050 hz" send
    // both to their last folders.
    QTest::newRow("case of the rate") << "Mono" << "8 Bits" << "22050 hz" << "E:" << "E:\\Mono\\16Bit\\44100Hz\\";
    QTest::newRow("drive text used as it is") << "Mono" << "8 bits" << "22050 Hz" << "e:" << "e:\\Mono\\8Bit\\22050Hz\\";
    // The backslash after the drive is added even when there is no drive text.
    QTest::newRow("empty drive text") << "Mono" << "8 bits" << "11025 Hz" << "" << "\\Mono\\8Bit\\11025Hz\\";
    // clang-format on
}

void TestRules::quality()
{
    QFETCH(QString, channels);
    QFETCH(QString, size);
    QFETCH(QString, rate);
    QFETCH(QString, lecteur);
    QFETCH(QString, sourc);
    // The rate is passed as a function because the rule may read it twice; here both reads give
    // the same text.
    const QString folder = rules::qualityFolder(lecteur, rules::channelsFolder(channels),
        rules::sampleSizeFolder(size), rules::sampleRateFolder([&] { return rate; }));
    QCOMPARE(folder, sourc);
}

void TestRules::sampleRateReadsTwice_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("herz");
    QTest::addColumn<int>("readCount");

    // A match on the first read settles it, so the second text must not be asked for.
    QTest::newRow("11025 Hz on the first read")
        << QStringList { QStringLiteral("11025 Hz"), QStringLiteral("22050 Hz") } << "11025Hz\\"
        << 1;
    QTest::newRow("22050 Hz on the second read")
        << QStringList { QStringLiteral("44100 Hz"), QStringLiteral("22050 Hz") } << "22050Hz\\"
        << 2;
    // The second read is compared with 22050 Hz only, so 11025 Hz arriving that late ends at the
    // last folder.
    QTest::newRow("11025 Hz on the second read only")
        << QStringList { QStringLiteral("x"), QStringLiteral("11025 Hz") } << "44100Hz\\" << 2;
}

// The box is read a second time, so a text that changes between the two reads decides on its
// second reading.
void TestRules::sampleRateReadsTwice()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, herz);
    QFETCH(int, readCount);
    // Counts the calls and also picks the next text. A third call would run past the end of the
    // two-entry list, which at() does not allow.
    int n = 0;
    QCOMPARE(rules::sampleRateFolder([&] { return reads.at(n++); }), herz);
    QCOMPARE(n, readCount);
}

// The last three characters give way to "wav", whatever they are, and the first character is put
// in upper case: "piste01.cda" keeps "piste01." and becomes "Piste01.wav".
void TestRules::nomwav_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("wav");

    // clang-format off
    QTest::newRow("lower-case entry") << "piste01.cda" << "Piste01.wav";
    QTest::newRow("upper-case extension") << "Track12.CDA" << "Track12.wav";
    QTest::newRow("one-letter name") << "x.cda" << "X.wav";
    // The shortest entry that works: one character stays and three are replaced.
    QTest::newRow("four characters") << "abcd" << "Awav";
    QTest::newRow("digit first") << "01.cda" << "01.wav";
    QTest::newRow("punctuation first") << "_a.cda" << "_a.wav";
    QTest::newRow("only the first character") << "piSTE01.cda" << "PiSTE01.wav";
    QTest::newRow("accented first letter") << "été.cda" << "Été.wav";
    QTest::newRow("greek first letter") << "ωδή.cda" << "Ωδή.wav";
    // In full case conversion ß becomes the two letters SS; the name must keep its length, so ß
    // stays.
    QTest::newRow("sharp s keeps one character") << "ß1.cda" << "ß1.wav";
    QTest::newRow("extension not examined") << "piste.mp3" << "Piste.wav";
    QTest::newRow("no dot") << "pistecda" << "Pistewav";
    QTest::newRow("spaces kept") << " a b.cda" << " a b.wav";
    // U+10428 takes two UTF-16 units, and neither has an upper case by itself. The pair has to be
    // converted as one character, to U+10400.
    QTest::newRow("letter outside the basic plane") << QString::fromUtf8("\xf0\x90\x90\xa8x.cda")
                                                   << QString::fromUtf8("\xf0\x90\x90\x80x.wav");
    // A lone low surrogate is not valid text, but it must come through unchanged and not be
    // replaced.
    QTest::newRow("undecodable byte kept") << QString(QChar(0xDCE9)) + QStringLiteral("t.cda")
                                          << QString(QChar(0xDCE9)) + QStringLiteral("t.wav");
    // clang-format on
}

void TestRules::nomwav()
{
    QFETCH(QString, entry);
    QFETCH(QString, wav);
    const std::optional<QString> name = rules::nomwav(entry);
    // Reading an empty optional is undefined; a failed QVERIFY returns before the next line does
    // so.
    QVERIFY(name.has_value());
    QCOMPARE(*name, wav);
}

// With fewer than four characters nothing would be left in front of "wav", so the result is an
// empty optional, not an empty string.
void TestRules::nomwavTooShort_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("empty") << "";
    QTest::newRow("one") << "a";
    QTest::newRow("three") << "cda";
}

void TestRules::nomwavTooShort()
{
    QFETCH(QString, entry);
    QVERIFY(!rules::nomwav(entry).has_value());
}

// The step is the range divided by the number of entries. The expected values are worked out in
// double and narrowed to float at the end.
void TestRules::progressStep_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("count");
    QTest::addColumn<float>("step");

    const float min = 0.0001f;
    QTest::newRow("one entry") << min << 100.0f << 1.0f << float(100.0 - double(min));
    QTest::newRow("three entries") << min << 100.0f << 3.0f << float((100.0 - double(min)) / 3.0);
    // With no entries there is nothing to divide by, and the step is 0, not infinity.
    QTest::newRow("no entries") << min << 100.0f << 0.0f << 0.0f;
    // The quotient, 6e38, is beyond the largest float, about 3.4e38, and gives 0. In the next row
    // the same range over two is 3e38, which fits: the quotient counts, not the range.
    QTest::newRow("range too wide for a float") << -3e38f << 3e38f << 1.0f << 0.0f;
    QTest::newRow("wide range over two") << -3e38f << 3e38f << 2.0f << 3e38f;
}

void TestRules::progressStep()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, count);
    QFETCH(float, step);
    QCOMPARE(rules::progressStep(min, max, count), step);
}

// The test narrows each total to float. These values survive that exactly, so only the division
// and the dropped fraction are tested here.
void TestRules::estimateUnits_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("units");

    QTest::newRow("nothing") << 0.0 << "0";
    QTest::newRow("below one unit") << 1023999.0 << "0";
    QTest::newRow("one unit") << 1024000.0 << "1";
    QTest::newRow("two units less a byte") << 2047999.0 << "1";
    QTest::newRow("not 1024 x 1024") << 1048576.0 << "1";
    // 4096000000000 / 1024000 is 4000000, written as plain digits without grouping or exponent.
    QTest::newRow("large, no separators") << 4096000000000.0 << "4000000";
}

void TestRules::estimateUnits()
{
    QFETCH(double, total);
    QFETCH(QString, units);
    QCOMPARE(rules::estimateUnits(float(total)), units);
}

// Above 2^24 a float holds only even numbers, each addition rounding to the nearest one, ties to
// even.
void TestRules::singlePrecisionTotal()
{
    const float big = 16777216.0f; // 2^24
    QCOMPARE(rules::addLength(big, 1), big); // a tie, rounded to the even 2^24
    QCOMPARE(rules::addLength(big, 3), big + 4.0f); // 2^24 + 3 is a tie: to the even 2^24 + 4
    QCOMPARE(rules::addLength(0, 16777217), big);
    // 2^24 + 5 lies halfway between + 4 and + 6. The tie goes to the neighbour whose last mantissa
    // bit is 0, here + 4, so a tie can round down as well as up.
    QCOMPARE(rules::addLength(big, 5), big + 4.0f);
    QCOMPARE(rules::advanced(99.0f, 1.0f), 100.0f);
    // A 64-bit length over 2 GiB counts as positive.
    QCOMPARE(rules::addLength(0, qint64(3) << 30), 3221225472.0f);
}

// The rules need no widgets, so a main without a GUI application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestRules)
#include "test_rules.moc"
