// A disc image mapped on a drive letter, used through the main window as a user would: choose the
// drive, pick tracks, estimate, convert, and find the WAV files of the disc's audio.

#include "app/form1.h"
#include "app/messages.h"
#include "app/startup.h"
#include "platform/disc/discvolume.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/listbox.h"
#include "platform/volumes/audiodisc.h"
#include "platform/volumes/machinevolume.h"
#include "tests/support/simulateddrive.h"

#include <QAccessible>
#include <QComboBox>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QtEndian>
#include <QtTest>

using namespace conwav;

namespace {

constexpr int kSector = 2352;
constexpr int kTrack1 = 75; // one second
constexpr int kTrack2 = 150;

// Two audio tracks of known samples: a ramp on the left, its negative on the right.
QByteArray discBytes()
{
    QByteArray bin;
    for (int f = 0; f < (kTrack1 + kTrack2) * 588; ++f) {
        char s[4];
        qToLittleEndian(qint16(f % 20000), s);
        qToLittleEndian(qint16(-(f % 20000)), s + 2);
        bin.append(s, 4);
    }
    return bin;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Machine {
    QTemporaryDir dir;
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString cue = dir.filePath(QStringLiteral("Mon album.cue"));
    // A further drive G: mapped to this path, when set.
    QString extra;
    // The lines the program writes to explain a refused drive.
    std::shared_ptr<QStringList> explained = std::make_shared<QStringList>();

    Machine()
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        write(dir.filePath(QStringLiteral("Mon album.bin")), discBytes());
        write(cue,
            "FILE \"Mon album.bin\" BINARY\r\n"
            "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    INDEX 01 00:01:00\r\n");
    }

    Platform platform() const
    {
        files::DriveTable drives;
        drives.map(u'C', QFile::encodeName(dir.path()));
        drives.map(u'E', QFile::encodeName(cue), QStringLiteral("Mon album"));
        if (!extra.isEmpty())
            drives.map(u'G', QFile::encodeName(extra), QFileInfo(extra).fileName());
        // An optical drive with nothing in it.
        files::Drive empty;
        empty.letter = u'F';
        empty.kind = files::Drive::Kind::Optical;
        empty.label = QStringLiteral("CD audio");
        empty.device = QFile::encodeName(dir.filePath(QStringLiteral("no-such-device")));
        std::vector<files::Drive> all = drives.drives();
        all.push_back(empty);
        Platform p;
        p.files = std::make_shared<files::FileSystem>(
            files::DriveTable(std::move(all)), QFile::encodeName(tmp), volumes::machineVolume);
        p.programDir = dir.path();
        p.screenPixels = QSize(1920, 1080);
        p.explain = [lines = explained](const QString& line) {
            lines->append(line);
        };
        return p;
    }
};

void choose(Form1& form, QChar letter)
{
    const int index = form.Drive1->findText(QString(letter.toLower()) + u':', Qt::MatchStartsWith);
    QVERIFY(index >= 0);
    form.Drive1->setCurrentIndex(index);
    emit form.Drive1->activated(index);
}

void pick(Form1& form, int row)
{
    form.File1->setCurrentRow(row);
    form.File1_Click();
}

// The machine with a simulated CD drive on G: holding E:'s disc, read through the drive interface
// and its audio kept in the scratch folder's cache. It must outlive the file system it gives.
struct DriveMachine : Machine {
    std::vector<std::shared_ptr<disc::SimulatedDrive::Counters>> drives;
    QString kept = dir.filePath(QStringLiteral("cache/conwav"));

    qint64 sectorsRead() const
    {
        qint64 n = 0;
        for (const auto& c : drives)
            n += c->sectorsRead;
        return n;
    }

    std::shared_ptr<files::FileSystem> fileSystem()
    {
        files::VolumeFactory volumes
            = [this](const files::Drive& d) -> std::shared_ptr<files::Volume> {
            if (d.letter != u'G')
                return volumes::machineVolume(d);
            return std::make_shared<volumes::AudioDiscVolume>(
                [this] {
                    auto drive = std::make_unique<disc::SimulatedDrive>(QFile::encodeName(cue),
                        disc::DriveIdentity {
                            QStringLiteral("SIMUL"), QStringLiteral("CD-R"), {} });
                    drives.push_back(drive->counters());
                    disc::ReadOptions options;
                    options.keptAudio = QFile::encodeName(kept);
                    return disc::DiscVolume::openDrive(std::move(drive), options);
                },
                "simulated");
        };
        std::vector<files::Drive> all = platform().files->drives().drives();
        files::Drive g;
        g.letter = u'G';
        g.kind = files::Drive::Kind::Optical;
        g.label = QStringLiteral("CD audio");
        g.device = "/dev/simulated";
        all.push_back(g);
        return std::make_shared<files::FileSystem>(
            files::DriveTable(std::move(all)), QFile::encodeName(tmp), volumes);
    }
};

} // namespace

class TestDiscDrive : public QObject {
    Q_OBJECT
private slots:
    void tracksOfTheDisc();
    void estimateAndConvert();
    void emptyDriveIsUnavailable();
    void refusalsExplained_data();
    void refusalsExplained();
    void driveLabels();
    void offsetGivenOnTheCommandLine();
    void sheetsOtherProgramsWrite();
    void driveIsReadOnceForEveryQuality();
    void keptTracksAreConvertedAhead();
};

void TestDiscDrive::tracksOfTheDisc()
{
    Machine m;
    Form1 form(m.platform());
    choose(form, u'E');
    QCOMPARE(form.lecteur, QStringLiteral("E:"));
    QCOMPARE(form.Text1->toPlainText(), QString());
    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.File1->List(0), QStringLiteral("Piste01.cda"));
    QCOMPARE(form.File1->List(1), QStringLiteral("Piste02.cda"));
}

void TestDiscDrive::estimateAndConvert()
{
    Machine m;
    Form1 form(m.platform());
    choose(form, u'E');
    pick(form, 0);
    pick(form, 1);
    form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
    form.Combo2->setCurrentText(QStringLiteral("16 bits"));
    form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));

    form.Command1_Click();
    // 44 + 75 * 2352 and 44 + 150 * 2352 bytes: under one unit of 1024000.
    QCOMPARE(form.Text1->toPlainText(), msg::TailleAvant + QStringLiteral("0") + msg::TailleApres);

    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    const QByteArray disc = discBytes();
    const QByteArray first = read(m.tmp + QStringLiteral("/ConWav/Piste01.wav"));
    const QByteArray second = read(m.tmp + QStringLiteral("/ConWav/Piste02.wav"));
    QCOMPARE(first.size(), 44 + kTrack1 * kSector);
    QCOMPARE(second.size(), 44 + kTrack2 * kSector);
    QCOMPARE(first.left(4), QByteArray("RIFF"));
    QVERIFY(first.mid(44) == disc.left(kTrack1 * kSector));
    QVERIFY(second.mid(44) == disc.mid(kTrack1 * kSector));

    // Mono 8 bits at 11025 Hz: a quarter of the frames, one byte each, the length as estimated.
    form.Command7_Click();
    pick(form, 1);
    form.Command1_Click();
    form.Command6_Click();
    QCOMPARE(read(m.tmp + QStringLiteral("/ConWav/Piste02.wav")).size(), 44 + kTrack2 * 588 / 4);
    QCOMPARE(form.cible, names::OutputPrefix + QStringLiteral("Piste02.wav"));
}

void TestDiscDrive::emptyDriveIsUnavailable()
{
    Machine m;
    Form1 form(m.platform());
    choose(form, u'F');
    QCOMPARE(form.lecteur, QStringLiteral("F:"));
    QCOMPARE(form.Text1->toPlainText(), msg::PeripheriqueIndisponible);
    QCOMPARE(form.MousePointer(), 0);
    QCOMPARE(form.File1->ListCount(), 0);
    // The disc drive is still there afterwards.
    choose(form, u'E');
    QCOMPARE(form.Text1->toPlainText(), QString());
    QCOMPARE(form.File1->ListCount(), 2);
}

void TestDiscDrive::refusalsExplained_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: the file is not there
    QTest::addColumn<QString>("reason"); // part of the reason given
    // clang-format off
    QTest::newRow("the data file is missing") << "Absent.cue"
        << QByteArray("FILE \"Absent.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") << "Absent.bin";
    QTest::newRow("the sheet names no file") << "Vide.cue"
        << QByteArray("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") << "ligne 1";
    QTest::newRow("the image is gone") << "Parti.cue" << QByteArray() << "n'existe pas";
    QTest::newRow("a file that is no disc image") << "notes.txt" << QByteArray("des notes\n") << "n'est pas un dossier";
    // Quoted from the sheet, escaped: nothing steers the terminal, nothing cuts the line short.
    QTest::newRow("an escape sequence in a name") << "Echappe.cue"
        << QByteArray("FILE \"Piste\x1b]0;titre\x07\x1b[2J.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")
        << "« Piste\\x1b]0;titre\\x07\\x1b[2J.bin » est introuvable";
    QTest::newRow("a NUL in a name") << "Nul.cue"
        << QByteArray("FILE \"brut.bin\0.wav\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", 67)
        << "« brut.bin\\0.wav » : un nom de fichier ne contient pas d'octet nul";
    // clang-format on
}

// A drive given on the command line that cannot be read is explained on standard error at
// start-up, and again each time it is chosen; the status line only says it is unavailable.
void TestDiscDrive::refusalsExplained()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Machine m;
    m.extra = m.dir.filePath(name);
    if (!content.isNull())
        write(m.extra, content);
    Form1 form(m.platform());
    QCOMPARE(m.explained->size(), 1);
    const QString line = m.explained->first();
    const QString start = QStringLiteral("conwav : lecteur G: (%1) refusé : ").arg(m.extra);
    QVERIFY2(line.startsWith(start), qPrintable(line));
    QVERIFY2(line.mid(start.size()).contains(reason), qPrintable(line));
    for (const QChar c : line)
        QVERIFY2(
            c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() >= 0xa0), qPrintable(line));
    QCOMPARE(form.Text1->toPlainText(), QString());

    choose(form, u'G');
    QCOMPARE(form.Text1->toPlainText(), msg::PeripheriqueIndisponible);
    QCOMPARE(*m.explained, (QStringList { line, line }));

    // An optical drive is explained when it is chosen, naming its device.
    choose(form, u'F');
    QCOMPARE(m.explained->size(), 3);
    QVERIFY2(
        m.explained->last().startsWith(QStringLiteral("conwav : lecteur F: (%1) refusé : ")
                                           .arg(m.dir.filePath(QStringLiteral("no-such-device")))),
        qPrintable(m.explained->last()));
    // A readable drive says nothing.
    choose(form, u'E');
    QCOMPARE(m.explained->size(), 3);
}

// A disc image shows its title once read, else its name without extension; the tooltip and the
// accessible description give the whole entry and the image's path.
void TestDiscDrive::driveLabels()
{
    Machine m;
    m.extra = m.dir.filePath(QStringLiteral("Titré.cue"));
    write(m.dir.filePath(QStringLiteral("Titré.bin")), discBytes());
    write(m.extra,
        "TITLE \"Abbey Road\"\nFILE \"Titré.bin\" BINARY\n  TRACK 01 AUDIO\n"
        "    INDEX 01 00:00:00\n");
    Form1 form(m.platform());
    QVERIFY(m.explained->isEmpty());
    const int e = form.Drive1->findText(QStringLiteral("e:"), Qt::MatchStartsWith);
    const int g = form.Drive1->findText(QStringLiteral("g:"), Qt::MatchStartsWith);
    QCOMPARE(form.Drive1->itemText(e), QStringLiteral("e: [Mon album]"));
    QCOMPARE(form.Drive1->itemText(g), QStringLiteral("g: [Abbey Road]"));
    const QString description = QStringLiteral("g: [Abbey Road] — ") + m.extra;
    QCOMPARE(form.Drive1->itemData(g, Qt::ToolTipRole).toString(), description);
    QCOMPARE(form.Drive1->itemData(g, Qt::AccessibleDescriptionRole).toString(), description);

    choose(form, u'G');
    QCOMPARE(form.Drive1->toolTip(), description);
    QAccessibleInterface* drives = QAccessible::queryAccessibleInterface(form.Drive1);
    QCOMPARE(drives->text(QAccessible::Value), QStringLiteral("g: [Abbey Road]"));
    QCOMPARE(drives->text(QAccessible::Description), description);

    // What the box shows of a label too long for it: cut inside its brackets.
    const QFontMetrics metrics = form.Drive1->fontMetrics();
    const QString shown = ui::DriveListBox::fitted(
        QStringLiteral("g: [The Rise and Fall of Ziggy Stardust]"), metrics, 100);
    QVERIFY2(shown.startsWith(QStringLiteral("g: [The")) && shown.endsWith(QStringLiteral("…]")),
        qPrintable(shown));
    QVERIFY(metrics.horizontalAdvance(shown) <= 100);
    QCOMPARE(ui::DriveListBox::fitted(QStringLiteral("g: [ABC]"), metrics, 100),
        QStringLiteral("g: [ABC]"));
}

// --drive E:=IMAGE,offset=+6: each output frame i is the disc's frame first + i + 6, the last
// six frames of the disc's last track are silence, the sizes stay.
void TestDiscDrive::offsetGivenOnTheCommandLine()
{
    Machine m;
    qputenv("TMPDIR", QFile::encodeName(m.tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m.dir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m.dir.filePath(QStringLiteral("config"))));
    Platform p;
    QCOMPARE(makePlatform({ QStringLiteral("conwav"), QStringLiteral("--drive"),
                              QStringLiteral("E:=") + m.cue + QStringLiteral(",offset=+6") },
                 p),
        0);
    p.programDir = m.dir.path();
    p.screenPixels = QSize(1920, 1080);
    Form1 form(std::move(p));
    choose(form, u'E');
    pick(form, 0);
    pick(form, 1);
    form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
    form.Combo2->setCurrentText(QStringLiteral("16 bits"));
    form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));
    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);

    const QByteArray disc = discBytes();
    const QByteArray first = read(m.tmp + QStringLiteral("/ConWav/Piste01.wav"));
    const QByteArray second = read(m.tmp + QStringLiteral("/ConWav/Piste02.wav"));
    QCOMPARE(first.size(), 44 + kTrack1 * kSector);
    QCOMPARE(second.size(), 44 + kTrack2 * kSector);
    QVERIFY(first.mid(44) == disc.mid(6 * 4, kTrack1 * kSector));
    QVERIFY(second.mid(44) == disc.mid(kTrack1 * kSector + 6 * 4) + QByteArray(6 * 4, '\0'));
}

// --drive E:=a cue sheet saved as UTF-16, --drive F:=the toc of an enhanced CD as cdrdao's
// read-toc writes it (the last audio track's file runs on through the session gap): both open,
// list their audio tracks only, and give the disc's audio; the enhanced CD's last track stops
// 11400 sectors before its data track.
void TestDiscDrive::sheetsOtherProgramsWrite()
{
    Machine m;
    qputenv("TMPDIR", QFile::encodeName(m.tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m.dir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m.dir.filePath(QStringLiteral("config"))));
    const QString cue = m.dir.filePath(QStringLiteral("UTF-16.cue"));
    const QString sheet = QStringLiteral("\uFEFFTITLE \"Été\"\r\nFILE \"Mon album.bin\" BINARY\r\n"
                                         "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                         "  TRACK 02 AUDIO\r\n    INDEX 01 00:01:00\r\n");
    write(cue, QByteArray(reinterpret_cast<const char*>(sheet.utf16()), sheet.size() * 2));
    constexpr int kLastTrack = 11500; // sectors in its file, 250 of them audio
    QFile gapped(m.dir.filePath(QStringLiteral("gapped.bin")));
    QVERIFY(gapped.open(QIODevice::WriteOnly) && gapped.resize(qint64(kLastTrack) * kSector));
    gapped.close();
    write(m.dir.filePath(QStringLiteral("data.bin")), QByteArray(3 * 2048, 'd'));
    const QString toc = m.dir.filePath(QStringLiteral("enhanced.toc"));
    write(toc,
        "CD_ROM_XA\nTRACK AUDIO\nFILE \"Mon album.bin\" SWAP 0 00:01:00\n"
        "TRACK AUDIO\nFILE \"gapped.bin\" 0\n"
        "TRACK MODE1\nZERO MODE1 00:02:00\nSTART\nDATAFILE \"data.bin\"\n");
    Platform p;
    QCOMPARE(makePlatform(
                 { QStringLiteral("conwav"), QStringLiteral("--drive"), QStringLiteral("E:=") + cue,
                     QStringLiteral("--drive"), QStringLiteral("F:=") + toc },
                 p),
        0);
    p.programDir = m.dir.path();
    p.screenPixels = QSize(1920, 1080);
    Form1 form(std::move(p));
    const QByteArray disc = discBytes();
    const QString first = m.tmp + QStringLiteral("/ConWav/Piste01.wav");
    const QString second = m.tmp + QStringLiteral("/ConWav/Piste02.wav");
    auto convertBoth = [&form](QChar letter) {
        choose(form, letter);
        QCOMPARE(form.File1->ListCount(), 2);
        pick(form, 0);
        pick(form, 1);
        form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
        form.Combo2->setCurrentText(QStringLiteral("16 bits"));
        form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));
        form.Command6_Click();
    };

    convertBoth(u'E');
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    QVERIFY(read(first).mid(44) == disc.left(kTrack1 * kSector));
    QVERIFY(read(second).mid(44) == disc.mid(kTrack1 * kSector));

    form.Command7_Click();
    convertBoth(u'F');
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    QVERIFY(read(first).mid(44) == disc.left(kTrack1 * kSector));
    const QByteArray last = read(second);
    QCOMPARE(last.size(), 44 + (kLastTrack - 11400 + 150) * kSector);
    QVERIFY(last.mid(44) == QByteArray(last.size() - 44, '\0'));
}

// A CD drive (the simulated one, behind the drive's volume) is read once: the second quality of
// a track, and the same quality again, read no sector.
void TestDiscDrive::driveIsReadOnceForEveryQuality()
{
    DriveMachine m;
    Platform p = m.platform();
    p.files = m.fileSystem();
    Form1 form(std::move(p));
    choose(form, u'G');
    QCOMPARE(form.File1->ListCount(), 2);
    pick(form, 1);
    form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
    form.Combo2->setCurrentText(QStringLiteral("16 bits"));
    form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));
    form.Command6_Click();
    QCOMPARE(m.sectorsRead(), kTrack2);
    QVERIFY(read(m.tmp + QStringLiteral("/ConWav/Piste02.wav")).mid(44)
        == discBytes().mid(kTrack1 * kSector));

    form.Combo1->setCurrentText(QStringLiteral("Mono"));
    form.Combo2->setCurrentText(QStringLiteral("8 bits"));
    form.Combo3->setCurrentText(QStringLiteral("11025 Hz"));
    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    QCOMPARE(read(m.tmp + QStringLiteral("/ConWav/Piste02.wav")).size(), 44 + kTrack2 * 588 / 4);
    // Chosen again (the disc's table of contents read anew), converted again: still no sector.
    choose(form, u'G');
    form.Command6_Click();
    QCOMPARE(m.sectorsRead(), kTrack2);
}

// Tracks of a CD whose audio is kept are made ahead, as an image's are, and read no sector; a
// kept track found damaged on the way is read from the drive in its turn.
void TestDiscDrive::keptTracksAreConvertedAhead()
{
    DriveMachine m;
    const auto fs = m.fileSystem();
    Platform p = m.platform();
    p.files = fs;
    Form1 form(std::move(p));
    choose(form, u'G');
    pick(form, 0);
    pick(form, 1);

    const QString track1 = QStringLiteral("G:\\Mono\\8Bit\\11025Hz\\Piste01.wav");
    const QString track2 = QStringLiteral("G:\\Mono\\8Bit\\11025Hz\\Piste02.wav");
    // Not kept yet: read from the drive in its turn.
    QVERIFY(!fs->startCopy(track1, QStringLiteral("C:\\ahead.wav")));

    form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
    form.Combo2->setCurrentText(QStringLiteral("16 bits"));
    form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));
    form.Command6_Click();
    QCOMPARE(m.sectorsRead(), kTrack1 + kTrack2);

    // Kept now: made ahead, with the bytes of the image's own conversion, reading nothing.
    fs->copyFile(
        QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\Piste01.wav"), QStringLiteral("C:\\image1.wav"));
    fs->copyFile(
        QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\Piste02.wav"), QStringLiteral("C:\\image2.wav"));
    const QByteArray image1 = read(m.dir.filePath(QStringLiteral("image1.wav")));
    const QByteArray image2 = read(m.dir.filePath(QStringLiteral("image2.wav")));
    QCOMPARE(image1.size(), 44 + kTrack1 * 588 / 4);
    {
        const auto ahead = fs->startCopy(track1, QStringLiteral("C:\\ahead.wav"));
        QVERIFY(ahead);
        QVERIFY(ahead->commit());
    }
    QVERIFY(read(m.dir.filePath(QStringLiteral("ahead.wav"))) == image1);
    QCOMPARE(m.sectorsRead(), kTrack1 + kTrack2);

    form.Combo1->setCurrentText(QStringLiteral("Mono"));
    form.Combo2->setCurrentText(QStringLiteral("8 bits"));
    form.Combo3->setCurrentText(QStringLiteral("11025 Hz"));
    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    QVERIFY(read(m.tmp + QStringLiteral("/ConWav/Piste01.wav")) == image1);
    QVERIFY(read(m.tmp + QStringLiteral("/ConWav/Piste02.wav")) == image2);
    QCOMPARE(m.sectorsRead(), kTrack1 + kTrack2);

    // Track 2's kept audio damaged: its copy ahead gives way, and the track is read from the
    // drive in its turn, with the same bytes.
    const auto damage = [&] {
        QDirIterator it(
            m.kept, { QStringLiteral("02.pcm") }, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        QFile pcm(it.next());
        QVERIFY(pcm.open(QIODevice::ReadWrite));
        QVERIFY(pcm.seek(1000));
        QCOMPARE(pcm.write("damage"), qint64(6));
    };
    damage();
    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::ConversionTerminee + names::OutputFolder);
    QVERIFY(read(m.tmp + QStringLiteral("/ConWav/Piste02.wav")) == image2);
    QCOMPARE(m.sectorsRead(), kTrack1 + 2 * kTrack2);

    damage();
    {
        const auto ahead = fs->startCopy(track2, QStringLiteral("C:\\ahead.wav"));
        QVERIFY(ahead);
        QVERIFY(!ahead->commit());
    }
    QVERIFY(read(m.dir.filePath(QStringLiteral("ahead.wav"))) == image1); // left as it was
}

QTEST_MAIN(TestDiscDrive)
#include "test_disc_drive.moc"
