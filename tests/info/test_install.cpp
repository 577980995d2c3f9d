// Installs the build into a scratch prefix and checks that the installed tree is a working
// program: documents where the program looks for them, the desktop entry, its icon.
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
    void desktopEntryAndIcons();
    void metainfo();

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
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("conwav"));
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Audio;"));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    const QString icon = entry.value(QStringLiteral("Icon"));
    QCOMPARE(icon, QStringLiteral("io.github.conwav.Conwav"));
    for (int size : { 16, 32 }) {
        const QImage image(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png")
                               .arg(m_prefix)
                               .arg(size)
                               .arg(icon));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
    }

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

void TestInstall::metainfo()
{
    const QByteArray xml = readAll(
        m_prefix + QStringLiteral("/share/metainfo/io.github.conwav.Conwav.metainfo.xml"));
    QVERIFY(xml.contains("<id>io.github.conwav.Conwav</id>"));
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

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
