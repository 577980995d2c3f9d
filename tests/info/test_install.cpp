// Installs the build into a scratch prefix and checks that the installed tree is a working
// program: documents and the demo disc where the program looks for them, the desktop entry, its
// icons at every size, the file types it opens, the metainfo and the manual pages.

#include "tests/sound/wavfixture.h"

#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {

QString fromEnv(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void documentsAreWhereTheProgramLooks();
    void installedProgramShowsBothDocuments();
    void installedProgramStartsHeadless();
    void installedProgramOpensTheDemoDisc();
    void soundLibrariesAreInTheModuleOnly();
    void installedProgramFindsItsSoundModule();
    void desktopEntryAndIcons();
    void fileTypesAreKnown();
    void metainfo();
    void manualPages_data();
    void manualPages();

private:
    QTemporaryDir m_scratch;
    QString m_prefix;
    QString m_build;
};

void TestInstall::initTestCase()
{
    m_build = fromEnv("CONWAV_BUILD_DIR");
    QVERIFY(!m_build.isEmpty());
    QVERIFY(m_scratch.isValid());
    m_prefix = m_scratch.filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(fromEnv("CONWAV_CMAKE"),
        { QStringLiteral("--install"), m_build, QStringLiteral("--prefix"), m_prefix });
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void TestInstall::documentsAreWhereTheProgramLooks()
{
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/bin/conwav")).isExecutable());
    for (const QString& name : { QStringLiteral("Modop.txt"), QStringLiteral("Lisez.moi") }) {
        const QByteArray installed = readAll(m_prefix + QStringLiteral("/share/conwav/") + name);
        QVERIFY2(!installed.isEmpty(), qPrintable(name));
        QCOMPARE(installed, readAll(m_build + u'/' + name));
    }
}

// A stand-in for the program, placed beside the installed one, finds the documents through the
// same rule and shows them in both panes.
void TestInstall::installedProgramShowsBothDocuments()
{
    const QString helper = m_prefix + QStringLiteral("/bin/conwav_show_panes");
    QVERIFY(QFile::copy(fromEnv("CONWAV_SHOW_PANES"), helper));
    QVERIFY(QDir().mkpath(m_scratch.filePath(QStringLiteral("tmp"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), m_scratch.filePath(QStringLiteral("tmp")));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(helper, {});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    const QString shown = QString::fromUtf8(run.readAllStandardOutput());

    const QString modop = QString::fromUtf8(readAll(m_build + QStringLiteral("/Modop.txt")));
    const QString lisez = QString::fromUtf8(readAll(m_build + QStringLiteral("/Lisez.moi")));
    QCOMPARE(shown,
        QStringLiteral("--- Mode opératoire\n") + modop + QStringLiteral("\n--- Aide\n") + lisez
            + u'\n');
    QVERIFY(!shown.contains(QStringLiteral("introuvable")));
}

// The installed program itself starts without a display: it gets through its start-up (which
// ends by creating the output folder) and stays up until it is ended.
void TestInstall::installedProgramStartsHeadless()
{
    const QString tmp = m_scratch.filePath(QStringLiteral("tmp-run"));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(m_prefix + QStringLiteral("/bin/conwav"), {});
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp + QStringLiteral("/ConWav")).isDir(), 20000);
    QVERIFY(!program.waitForFinished(300));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished(10000));
}

// The demo disc is installed as built, and the installed program finds it: started with --demo
// it stays up (a demo disc it cannot find ends it at once, with status 1).
void TestInstall::installedProgramOpensTheDemoDisc()
{
    for (const QString& name : { QStringLiteral("demo.cue"), QStringLiteral("demo.bin") }) {
        const QByteArray installed
            = readAll(m_prefix + QStringLiteral("/share/conwav/demo/") + name);
        QVERIFY2(!installed.isEmpty(), qPrintable(name));
        QCOMPARE(installed, readAll(m_build + QStringLiteral("/demo/") + name));
    }
    const QString tmp = m_scratch.filePath(QStringLiteral("tmp-demo"));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(m_prefix + QStringLiteral("/bin/conwav"), { QStringLiteral("--demo") });
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp + QStringLiteral("/ConWav")).isDir(), 20000);
    QVERIFY2(!program.waitForFinished(300), program.readAllStandardError().constData());
    program.kill();
    QVERIFY(program.waitForFinished(10000));

    QProcess help;
    help.setProcessEnvironment(env);
    help.start(m_prefix + QStringLiteral("/bin/conwav"), { QStringLiteral("--help") });
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().startsWith("usage : conwav"));
}

// The program starts without Qt Multimedia and libsndfile: they are in the sound module, which
// it loads when a sound is first opened.
void TestInstall::soundLibrariesAreInTheModuleOnly()
{
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty())
        QSKIP("readelf is not installed");
    auto needed = [&readelf](const QString& file) {
        QProcess p;
        p.start(readelf, { QStringLiteral("-d"), file });
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QByteArray();
        return p.readAllStandardOutput();
    };
    const QByteArray program = needed(m_prefix + QStringLiteral("/bin/conwav"));
    QVERIFY(program.contains("libQt6Widgets"));
    QVERIFY(!program.contains("libQt6Multimedia"));
    QVERIFY(!program.contains("libsndfile"));
    const QByteArray module = needed(
        m_prefix + u'/' + fromEnv("CONWAV_MODULE_DIR") + QStringLiteral("/libconwav-sound.so"));
    QVERIFY(module.contains("libQt6Multimedia"));
    QVERIFY(module.contains("libsndfile"));
}

// A stand-in for the program's player, beside the installed program, opens a sound through the
// installed module, found by the program's own rule, and loads it only then.
void TestInstall::installedProgramFindsItsSoundModule()
{
    const QString probe = m_prefix + QStringLiteral("/bin/conwav_module_probe");
    QVERIFY(QFile::copy(fromEnv("CONWAV_MODULE_PROBE"), probe));
    const QString wav = m_scratch.filePath(QStringLiteral("Piste01.wav"));
    QVERIFY(wavfixture::writeFile(
        wav, wavfixture::bytes(wavfixture::tone(11025, 1, 8, 11025 * 3 + 2000))));
    // The build tree's module must not be the one found.
    QVERIFY(!probe.startsWith(m_build));
    QProcess run;
    run.start(probe, { wav });
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QCOMPARE(run.readAllStandardOutput(), QByteArray("before: no\nlength: 3181\n"));
}

void TestInstall::desktopEntryAndIcons()
{
    const QString path
        = m_prefix + QStringLiteral("/share/applications/io.github.conwav.Conwav.desktop");
    QVERIFY(QFile::exists(path));
    // The keys of the [Desktop Entry] group; QSettings would read ";" as a comment.
    QMap<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const QString& line : lines)
        if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // A file manager hands the program one image or folder.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("conwav %f"));
    QCOMPARE(entry.value(QStringLiteral("MimeType")),
        QStringLiteral("application/x-cue;application/x-cdrdao-toc;application/x-nrg;"));
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Audio;"));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    const QString icon = entry.value(QStringLiteral("Icon"));
    QCOMPARE(icon, QStringLiteral("io.github.conwav.Conwav"));
    for (int size : { 16, 32, 48, 64, 128, 256 }) {
        const QImage image(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png")
                               .arg(m_prefix)
                               .arg(size)
                               .arg(icon));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        // The disc is drawn: opaque in the middle of its silver, clear in the corners and at
        // the hole.
        QVERIFY2(qAlpha(image.pixel(size / 5, size / 2)) == 255, qPrintable(QString::number(size)));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 0);
    }
    const QByteArray svg
        = readAll(m_prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(icon));
    QVERIFY(svg.startsWith("<?xml"));
    QVERIFY(svg.contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));

    const QString validate
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validate, { path });
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

// Every type the desktop entry names is one the shared MIME database knows, or one our own MIME
// package adds.
void TestInstall::fileTypesAreKnown()
{
    const QByteArray ours
        = readAll(m_prefix + QStringLiteral("/share/mime/packages/io.github.conwav.Conwav.xml"));
    QVERIFY(ours.contains("<mime-type type=\"application/x-nrg\">"));
    QVERIFY(ours.contains("<glob pattern=\"*.nrg\"/>"));
    const QByteArray shared
        = readAll(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"));
    if (shared.isEmpty())
        QSKIP("the shared MIME database (shared-mime-info) is not installed");
    for (const char* type :
        { "application/x-cue", "application/x-cdrdao-toc", "application/x-nrg" }) {
        const QByteArray defined = QByteArray("<mime-type type=\"") + type + "\">";
        QVERIFY2(shared.contains(defined) != ours.contains(defined), type);
    }
}

void TestInstall::metainfo()
{
    const QByteArray xml = readAll(
        m_prefix + QStringLiteral("/share/metainfo/io.github.conwav.Conwav.metainfo.xml"));
    QVERIFY(xml.contains("<id>io.github.conwav.Conwav</id>"));
    QVERIFY(xml.contains("<project_license>GPL-3.0-or-later</project_license>"));
    QVERIFY(xml.contains("<release version=\"" + qgetenv("CONWAV_VERSION") + "\" date=\""));
    QVERIFY(xml.contains("<content_rating type=\"oars-1.1\"/>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">io.github.conwav.Conwav.desktop"));
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (appstream.isEmpty())
        QSKIP("appstreamcli is not installed");
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(appstream,
        { QStringLiteral("validate"), QStringLiteral("--no-net"),
            m_prefix + QStringLiteral("/share/metainfo/io.github.conwav.Conwav.metainfo.xml") });
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

void TestInstall::manualPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("English") << QStringLiteral("share/man/man1/conwav.1")
                             << QStringList { QStringLiteral("SYNOPSIS"), QStringLiteral("OPTIONS"),
                                    QStringLiteral("DRIVE LETTERS"), QStringLiteral("FILES"),
                                    QStringLiteral("ENVIRONMENT"), QStringLiteral("EXIT STATUS"),
                                    QStringLiteral("EXAMPLES") };
    QTest::newRow("French") << QStringLiteral("share/man/fr/man1/conwav.1")
                            << QStringList { QStringLiteral("SYNOPSIS"), QStringLiteral("OPTIONS"),
                                   QStringLiteral("LETTRES DE LECTEUR"), QStringLiteral("FICHIERS"),
                                   QStringLiteral("ENVIRONNEMENT"),
                                   QStringLiteral("STATUT DE SORTIE"), QStringLiteral("EXEMPLES") };
}

// Each page has its sections and every option, names the demo disc's place, and formats
// without a warning.
void TestInstall::manualPages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, sections);
    const QString path = m_prefix + u'/' + page;
    const QString source = QString::fromUtf8(readAll(path));
    QVERIFY2(source.startsWith(QStringLiteral(".TH CONWAV 1 ")), qPrintable(path));
    QVERIFY(source.contains(
        QStringLiteral("\"conwav %1\"").arg(qEnvironmentVariable("CONWAV_VERSION"))));
    for (const QString& section : sections)
        QVERIFY2(source.contains(QStringLiteral(".SH ") + section), qPrintable(section));
    for (const char* option :
        { "\\-\\-drive", "\\-\\-demo", "\\-\\-help", "\\-\\-version", "TMPDIR" })
        QVERIFY2(source.contains(QString::fromLatin1(option)), option);
    // The configured prefix, not this scratch one.
    QVERIFY(source.contains(QStringLiteral("/share/conwav/demo/demo.cue")));

    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        QSKIP("groff is not installed");
    QProcess format;
    format.setProcessChannelMode(QProcess::MergedChannels);
    format.start(groff,
        { QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
            QStringLiteral("-Kutf8"), QStringLiteral("-Tutf8"), path });
    QVERIFY(format.waitForFinished(30000));
    QCOMPARE(format.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(format.readAll()), QString());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
