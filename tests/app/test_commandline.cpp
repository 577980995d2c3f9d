// The command line: what it asks for, the letter that a disc named on it gets, the drive chosen
// at start-up, and the built program's answers to --help, --version and refused arguments.

#include "app/commandline.h"
#include "app/form1.h"
#include "app/startup.h"
#include "platform/files/drivediscovery.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>

using namespace conwav;

Q_DECLARE_METATYPE(conwav::CommandLine::Action)

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The built program, with neither a display nor a platform plugin chosen unless `offscreen`.
Run runProgram(const QStringList& arguments, bool offscreen)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    if (offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromLocal8Bit(qgetenv("CONWAV_PROGRAM")), arguments);
    Run run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void contradictions_data();
    void contradictions();
    void firstFreeLetter_data();
    void firstFreeLetter();
    void helpAndVersionNeedNoDisplay();
    void refusedArguments_data();
    void refusedArguments();
    void barePathChoosesItsDrive();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("driveArguments");
    using A = CommandLine::Action;
    const QStringList none;
    // clang-format off
    QTest::newRow("nothing") << none << A::Run << false << QString() << none;
    QTest::newRow("help wins over everything") << QStringList { u"a.cue"_qs, u"--bogus"_qs, u"--help"_qs, u"--version"_qs } << A::Help << false << QString() << QStringList { u"--bogus"_qs };
    QTest::newRow("-h") << QStringList { u"-h"_qs } << A::Help << false << QString() << none;
    QTest::newRow("version") << QStringList { u"--version"_qs } << A::Version << false << QString() << none;
    QTest::newRow("demo") << QStringList { u"--demo"_qs } << A::Run << true << QString() << none;
    QTest::newRow("bare path") << QStringList { u"album.cue"_qs } << A::Run << false << u"album.cue"_qs << none;
    QTest::newRow("the value of a lone --drive is no path") << QStringList { u"--drive"_qs, u"E:=x"_qs, u"album.cue"_qs } << A::Run << false << u"album.cue"_qs << QStringList { u"--drive"_qs, u"E:=x"_qs };
    QTest::newRow("--drive=") << QStringList { u"--drive=F:=y"_qs } << A::Run << false << QString() << QStringList { u"--drive=F:=y"_qs };
    QTest::newRow("-- then a path that looks like an option") << QStringList { u"--"_qs, u"--demo"_qs } << A::Run << false << u"--demo"_qs << none;
    QTest::newRow("unknown left to the drive parser") << QStringList { u"--bogus"_qs, u"x"_qs } << A::Run << false << u"x"_qs << QStringList { u"--bogus"_qs };
    QTest::newRow("--check with its mappings") << QStringList { u"--drive"_qs, u"F:=a.cue"_qs, u"--check"_qs, u"F:"_qs } << A::Check << false << QString() << QStringList { u"--drive"_qs, u"F:=a.cue"_qs };
    QTest::newRow("--accuraterip is no drive argument") << QStringList { u"--accuraterip"_qs, u"a.cue"_qs } << A::Run << false << u"a.cue"_qs << none;
    // clang-format on
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    CommandLine command;
    QCOMPARE(parseCommandLine(arguments, command), QString());
    QTEST(command.action, "action");
    QTEST(command.demo, "demo");
    QTEST(command.path, "path");
    QTEST(command.driveArguments, "driveArguments");
}

void TestCommandLine::contradictions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("two paths") << QStringList { u"a.cue"_qs, u"b"_qs } << u"conwav : un seul disque à ouvrir, « a.cue » et « b » donnés"_qs;
    QTest::newRow("demo and a path") << QStringList { u"a.cue"_qs, u"--demo"_qs } << u"conwav : --demo ou « a.cue », pas les deux"_qs;
    QTest::newRow("empty path") << QStringList { QString() } << u"conwav : chemin vide"_qs;
    QTest::newRow("--check and a path") << QStringList { u"--check"_qs, u"a.cue"_qs, u"b.cue"_qs } << u"conwav : --check vérifie un seul disque, sans autre disque à ouvrir"_qs;
    QTest::newRow("--check alone") << QStringList { u"--check"_qs } << u"conwav : --check sans disque à vérifier"_qs;
    // clang-format on
}

void TestCommandLine::contradictions()
{
    QFETCH(QStringList, arguments);
    CommandLine command;
    QTEST(parseCommandLine(arguments, command), "message");
}

void TestCommandLine::firstFreeLetter_data()
{
    QTest::addColumn<int>("optical");
    QTest::addColumn<QString>("mapped");
    QTest::addColumn<QChar>("letter");
    // clang-format off
    QTest::newRow("no drive: E:") << 0 << QString() << QChar(u'E');
    QTest::newRow("two optical drives hold E: and F:") << 2 << QString() << QChar(u'G');
    QTest::newRow("mapped letters skipped") << 1 << u"FgD"_qs << QChar(u'H');
    QTest::newRow("a mapping below E: changes nothing") << 0 << u"CD"_qs << QChar(u'E');
    QTest::newRow("Z: is the last") << 21 << QString() << QChar(u'Z');
    QTest::newRow("none left") << 21 << u"Z"_qs << QChar();
    QTest::newRow("more drives than letters") << 40 << QString() << QChar();
    // clang-format on
}

void TestCommandLine::firstFreeLetter()
{
    QFETCH(int, optical);
    QFETCH(QString, mapped);
    QTEST(conwav::firstFreeLetter(optical, mapped), "letter");
}

void TestCommandLine::helpAndVersionNeedNoDisplay()
{
    const Run help = runProgram({ QStringLiteral("--help") }, false);
    QCOMPARE(help.status, 0);
    QCOMPARE(help.err, QString());
    QCOMPARE(help.out, helpText());
    for (const char* said : { "--drive X:=CHEMIN", "--demo", "--help", "--version",
             "IMAGE | DOSSIER", "C:  ", "E:, F:", "$TMPDIR/ConWav", "/tmp/ConWav",
             "C:\\Windows\\Temp\\ConWav", "offset=N", "drives.conf", "$XDG_CACHE_HOME/conwav" })
        QVERIFY2(help.out.contains(QString::fromUtf8(said)), said);

    const Run version = runProgram({ QStringLiteral("--version") }, false);
    QCOMPARE(version.status, 0);
    QCOMPARE(
        version.out, QStringLiteral("conwav %1\n").arg(qEnvironmentVariable("CONWAV_VERSION")));
}

void TestCommandLine::refusedArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    const QString notes = QFINDTESTDATA("test_commandline.cpp");
    // clang-format off
    QTest::newRow("unknown") << QStringList { u"--bogus"_qs } << u"conwav : argument inconnu « --bogus »"_qs;
    QTest::newRow("missing path") << QStringList { u"/no/such/album.cue"_qs } << u"conwav : « /no/such/album.cue » : fichier ou dossier introuvable"_qs;
    QTest::newRow("a file that is no disc image") << QStringList { notes } << u"conwav : « %1 » n'est ni un dossier ni une image de disque (.cue, .toc, .nrg)"_qs.arg(notes);
    QTest::newRow("two paths") << QStringList { u"/"_qs, u"/"_qs } << u"conwav : un seul disque à ouvrir, « / » et « / » donnés"_qs;
    QTest::newRow("after an option of the toolkit's") << QStringList { u"-platform"_qs, u"offscreen"_qs, u"--bogus"_qs } << u"conwav : argument inconnu « --bogus »"_qs;
    // clang-format on
}

// Refused without a display, as --help is answered.
void TestCommandLine::refusedArguments()
{
    QFETCH(QStringList, arguments);
    const Run run = runProgram(arguments, false);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    // Qt may say something of its own first (no XDG_RUNTIME_DIR).
    QStringList lines = run.err.split(u'\n');
    while (!lines.isEmpty() && !lines.first().startsWith(QStringLiteral("conwav")))
        lines.removeFirst();
    QTEST(lines.value(0), "firstLine");
    QVERIFY2(run.err.contains(QStringLiteral("usage : conwav")), qPrintable(run.err));
}

// conwav album.cue: the image gets the first letter that no optical drive holds, and the window
// opens with that drive chosen, named by the disc's title, and its tracks listed.
void TestCommandLine::barePathChoosesItsDrive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath(QStringLiteral("album.bin")), QByteArray(2 * 75 * 2352, '\0'));
    const QString cue = dir.filePath(QStringLiteral("album.cue"));
    write(cue,
        "TITLE \"Concert\"\nFILE \"album.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));

    Platform platform;
    QCOMPARE(makePlatform({ QStringLiteral("conwav"), cue }, platform), 0);
    const auto optical = files::readMachineMounts().opticalDevices.size();
    const QChar letter = conwav::firstFreeLetter(int(optical), QString());
    QCOMPARE(platform.startDrive, QString(letter) + u':');
    const files::Drive* drive = platform.files->drives().find(letter);
    QVERIFY(drive);
    QCOMPARE(drive->root, QFile::encodeName(cue));
    platform.screenPixels = QSize(1920, 1080);
    platform.player.reset();

    Form1 form(std::move(platform));
    QCOMPARE(form.Drive1->currentText(), QString(letter.toLower()) + QStringLiteral(": [Concert]"));
    QCOMPARE(form.lecteur, QString(letter) + u':');
    QCOMPARE(form.Text1->toPlainText(), QString());
    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.File1->List(0), QStringLiteral("Piste01.cda"));
    QCOMPARE(form.File1->List(1), QStringLiteral("Piste02.cda"));
}

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
