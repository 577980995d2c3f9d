/*
 * Runs the parser of the --drive command line arguments over tables of argument lists, without
 * opening a window or touching a disk. Each accepted list is turned back into one short string of
 * letters, roots and read offsets, so a row can state its whole result as text. Each refused list
 * is checked only by a fragment its error message must hold. Both tests pass /home/ann as the
 * folder that relative paths start from.
 */
#include "app/driveoption.h"

#include <QtTest>

using conwav::files::DriveMapping;

using namespace Qt::StringLiterals;

class TestDriveOption : public QObject {
    Q_OBJECT
private slots:
    void driveArguments_data();
    void driveArguments();
    void badDriveArguments_data();
    void badDriveArguments();
};

void TestDriveOption::driveArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // letter=root, one per mapping
    // clang-format off
    QTest::newRow("none") << QStringList() << u""_s;
    QTest::newRow("separate value") << QStringList({ u"--drive"_s, u"E:=/home/ann/cd"_s }) << u"E=/home/ann/cd"_s;
    // The letter is given in lower case and comes out as E.
    QTest::newRow("joined value") << QStringList({ u"--drive=e:=/srv/cd"_s }) << u"E=/srv/cd"_s;
    QTest::newRow("relative folder") << QStringList({ u"--drive"_s, u"d:=cd tree"_s }) << u"D=/home/ann/cd tree"_s;
    QTest::newRow("repeated") << QStringList({ u"--drive"_s, u"E:=/a"_s, u"--drive=F:=/b"_s }) << u"E=/a F=/b"_s;
    // The first := ends the letter; later ones belong to the path.
    QTest::newRow("folder holding := and =") << QStringList({ u"--drive"_s, u"E:=/a:=b=c"_s }) << u"E=/a:=b=c"_s;
    QTest::newRow("a file is taken too") << QStringList({ u"--drive"_s, u"E:=/home/ann/disc.cue"_s }) << u"E=/home/ann/disc.cue"_s;
    QTest::newRow("read offset") << QStringList({ u"--drive"_s, u"E:=/dev/sr0,offset=+6"_s }) << u"E=/dev/sr0@+6"_s;
    QTest::newRow("negative offset, an image") << QStringList({ u"--drive=e:=disc.cue,offset=-1164"_s }) << u"E=/home/ann/disc.cue@-1164"_s;
    QTest::newRow("offset without a sign") << QStringList({ u"--drive"_s, u"E:=/dev/sr0,offset=1776"_s }) << u"E=/dev/sr0@+1776"_s;
    // Only the last suffix is cut off, so the root stays "/a,offset=1" and the offset is 2.
    QTest::newRow("the last offset counts") << QStringList({ u"--drive"_s, u"E:=/a,offset=1,offset=2"_s }) << u"E=/a,offset=1@+2"_s;
    // clang-format on
}

void TestDriveOption::driveArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    std::vector<DriveMapping> mappings;
    // An empty string means success; comparing against it prints the parser's message when a row
    // is refused by mistake.
    QCOMPARE(conwav::parseDriveArguments(arguments, "/home/ann", mappings), QString());
    QStringList got;
    // The offset is written only when one was given, always signed: 1776 becomes @+1776, and no
    // offset leaves the root bare.
    for (const DriveMapping& m : mappings)
        got.append(QString(m.letter) + u'=' + QString::fromUtf8(m.root)
            + (m.readOffset ? QString::asprintf("@%+d", *m.readOffset) : QString()));
    QCOMPARE(got.join(u' '), expected);
}

void TestDriveOption::badDriveArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // what the message must quote
    // clang-format off
    QTest::newRow("value missing") << QStringList({ u"--drive"_s }) << u"attend X:=DOSSIER"_s;
    QTest::newRow("no colon") << QStringList({ u"--drive"_s, u"E=/x"_s }) << u"E=/x"_s;
    QTest::newRow("no equals sign") << QStringList({ u"--drive"_s, u"E:/x"_s }) << u"E:/x"_s;
    QTest::newRow("two letters") << QStringList({ u"--drive"_s, u"EF:=/x"_s }) << u"EF:=/x"_s;
    QTest::newRow("digit") << QStringList({ u"--drive"_s, u"1:=/x"_s }) << u"1:=/x"_s;
    QTest::newRow("accented letter") << QStringList({ u"--drive"_s, u"É:=/x"_s }) << u"É:=/x"_s;
    QTest::newRow("empty folder") << QStringList({ u"--drive"_s, u"E:="_s }) << u"E:="_s;
    // Gives the same message as a --drive with nothing after it.
    QTest::newRow("empty joined value") << QStringList({ u"--drive="_s }) << u"attend X:=DOSSIER"_s;
    QTest::newRow("unknown option") << QStringList({ u"--drives"_s, u"E:=/x"_s }) << u"--drives"_s;
    QTest::newRow("offset not a number") << QStringList({ u"--drive"_s, u"E:=/dev/sr0,offset=six"_s }) << u"décalage"_s;
    QTest::newRow("offset beyond any drive") << QStringList({ u"--drive"_s, u"E:=/dev/sr0,offset=+99999"_s }) << u"décalage"_s;
    // The offset is split off before the path is checked, so ",offset=6" is not taken for a folder
    // name.
    QTest::newRow("offset without a path") << QStringList({ u"--drive"_s, u"E:=,offset=6"_s }) << u"le dossier manque"_s;
    // The first value is used up by --drive; the second has no option before it.
    QTest::newRow("stray word") << QStringList({ u"--drive"_s, u"E:=/x"_s, u"E:=/y"_s }) << u"E:=/y"_s;
    // clang-format on
}

void TestDriveOption::badDriveArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    std::vector<DriveMapping> mappings;
    const QString message = conwav::parseDriveArguments(arguments, "/home/ann", mappings);
    // Every row names a non-empty fragment, so a list accepted by mistake, with its empty message,
    // fails here too.
    QVERIFY2(message.contains(named), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestDriveOption)
#include "test_driveoption.moc"
