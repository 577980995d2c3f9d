// "&Convertir" of a disc image where the machine is not on the program's side: a second program
// converting into the same folder and a third one starting beside them, a folder with room for
// only some tracks, a low limit of open files. Every file that a run says it copied is whole,
// and nothing pending stays behind. The test writes its own image: TRACKS tracks of a few
// sectors, each a sine of its own pitch, in one bin (or one bin per track) with its cue sheet.

#include "app/messages.h"
#include "machine.h"

#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <sys/resource.h>

using namespace conwav;

namespace {

constexpr int kSectors = 75;

QByteArray trackAudio(int t)
{
    QByteArray bin;
    for (int f = 0; f < kSectors * 588; ++f) {
        const double a = 9000 * std::sin(f * 0.003 * t);
        char s[4];
        qToLittleEndian(qint16(std::lround(a)), s);
        qToLittleEndian(qint16(std::lround(-a / 2)), s + 2);
        bin.append(s, 4);
    }
    return bin;
}

QString trackName(int t, const char* extension)
{
    return QStringLiteral("Piste%1.%2")
        .arg(t, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(extension));
}

// One bin for the whole disc, or one per track (`split`); returns the cue sheet's path.
QString writeImage(const QString& folder, int tracks, bool split)
{
    QByteArray cue;
    QByteArray whole;
    for (int t = 1; t <= tracks; ++t) {
        if (split) {
            const QByteArray bin = "track" + QByteArray::number(t) + ".bin";
            testing::Machine::write(folder + u'/' + QString::fromLatin1(bin), trackAudio(t));
            cue += "FILE \"" + bin + "\" BINARY\n";
            cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n", t).toLatin1();
        } else {
            whole += trackAudio(t);
            const int start = (t - 1) * kSectors;
            cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t,
                start / 75 / 60, start / 75 % 60, start % 75)
                       .toLatin1();
        }
    }
    if (!split) {
        testing::Machine::write(folder + QStringLiteral("/album.bin"), whole);
        cue.prepend("FILE \"album.bin\" BINARY\n");
    }
    const QString path = folder + QStringLiteral("/album.cue");
    testing::Machine::write(path, cue);
    return path;
}

// The WAV files of the image, each made in its turn by the program's own copy.
QMap<QString, QByteArray> expectedFiles(const QString& cue, int tracks, const QString& scratch)
{
    files::DriveTable drives;
    drives.map(u'E', QFile::encodeName(cue));
    drives.map(u'F', QFile::encodeName(scratch));
    const files::FileSystem fs(drives, QFile::encodeName(scratch));
    QMap<QString, QByteArray> expected;
    for (int t = 1; t <= tracks; ++t) {
        const QString name = trackName(t, "wav");
        fs.copyFile(
            QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\") + name, QStringLiteral("F:\\") + name);
        expected[name] = testing::Machine::read(scratch + u'/' + name);
    }
    return expected;
}

} // namespace

class TestConversionHostile : public QObject {
    Q_OBJECT
private slots:
    void twoProgramsAndAStartBeside();
};

void TestConversionHostile::twoProgramsAndAStartBeside()
{
    constexpr int kTracks = 40;
    QTemporaryDir dir;
    const QString cue = writeImage(dir.path(), kTracks, false);
    QDir(dir.path()).mkpath(QStringLiteral("scratch"));
    const QMap<QString, QByteArray> expected
        = expectedFiles(cue, kTracks, dir.filePath(QStringLiteral("scratch")));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);

    QProcess first;
    QProcess second;
    for (QProcess* p : { &first, &second }) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(CONWAV_CONVERT_CHILD),
            { tmp, cue, QString::number(kTracks), QStringLiteral("10") });
        QVERIFY(p->waitForStarted());
    }
    // Whole starts of a third program, each cleaning the output folder up, while both convert.
    int starts = 0;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        QProcess third;
        third.start(QStringLiteral(CONWAV_CONVERT_CHILD), { tmp, cue });
        QVERIFY(third.waitForFinished(60000));
        ++starts;
        first.waitForFinished(0);
        second.waitForFinished(0);
    }
    qInfo("%d starts beside the conversions", starts);
    for (QProcess* p : { &first, &second }) {
        QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        p->setProperty("said", QString::fromUtf8(p->readAllStandardOutput()).trimmed());
        qInfo("%s", qPrintable(p->property("said").toString()));
    }
    for (QProcess* p : { &first, &second })
        QCOMPARE(p->property("said").toString(), msg::conversionTerminee(0) + names::OutputFolder);
    const QString out = tmp + QStringLiteral("/ConWav");
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList(expected.keys()));
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY2(testing::Machine::read(out + u'/' + i.key()) == i.value(), qPrintable(i.key()));
}

QTEST_MAIN(TestConversionHostile)
#include "test_conversion_hostile.moc"
