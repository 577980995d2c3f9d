#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/sound/nulloutput.h"
#include "platform/sound/player.h"
#include "platform/ui/mmcontrol.h"
#include "tests/sound/wavfixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace conwav;

// The hidden media control as the window drives it: DOS-form file names, string commands,
// milliseconds.
class TestMMControl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void opensMeasuresAndPlays();
    void commandsThatFail_data();
    void commandsThatFail();
    void withoutAPlayerOnlyOpenAndPlayFail();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<files::FileSystem> m_files;
};

void TestMMControl::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    files::DriveTable table;
    table.map(u'C', QFile::encodeName(m_dir->path()));
    m_files = std::make_unique<files::FileSystem>(table, QFile::encodeName(m_dir->path()));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ConWav")));
    QVERIFY(wavfixture::writeFile(m_dir->filePath(QStringLiteral("ConWav/Piste01.wav")),
        wavfixture::bytes(wavfixture::tone(11025, 1, 8, 11025 * 2 + 5000))));
}

void TestMMControl::opensMeasuresAndPlays()
{
    auto* output = new sound::NullOutput;
    output->setAvailable(false);
    sound::SoundPlayer player { std::unique_ptr<sound::AudioOutput>(output) };
    ui::MMControl control(m_files.get(), &player);
    // Nothing open: stop and close are harmless.
    control.setCommand(QStringLiteral("stop"));
    control.setCommand(QStringLiteral("close"));

    // The name as the window builds it, in another case than on disk.
    control.setFileName(QStringLiteral("C:\\Windows\\Temp\\CONWAV\\piste01.WAV"));
    control.setCommand(QStringLiteral("open"));
    control.setTimeFormat(0);
    QCOMPARE(control.Length(), 2453);
    // No sound device: only "play" fails.
    QVERIFY_THROWS_EXCEPTION(PlatformError, control.setCommand(QStringLiteral("play")));
    output->setAvailable(true);
    control.setCommand(QStringLiteral("play"));
    QVERIFY(output->isPlaying());
    control.setCommand(QStringLiteral("stop"));
    QVERIFY(!output->isPlaying());
    control.setCommand(QStringLiteral("close"));
    QVERIFY(!player.isOpen());
    QVERIFY_THROWS_EXCEPTION(PlatformError, control.Length());
}

void TestMMControl::commandsThatFail_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("command");
    const QString good = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste01.wav");
    // clang-format off
    QTest::newRow("missing file") << QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste02.wav") << QStringLiteral("open");
    QTest::newRow("empty name") << QString() << QStringLiteral("open");
    QTest::newRow("a folder") << QStringLiteral("C:\\Windows\\Temp\\ConWav") << QStringLiteral("open");
    QTest::newRow("play with nothing open") << good << QStringLiteral("play");
    QTest::newRow("unknown command") << good << QStringLiteral("pause");
    QTest::newRow("commands are exact") << good << QStringLiteral("Open");
    // clang-format on
}

void TestMMControl::commandsThatFail()
{
    QFETCH(QString, fileName);
    QFETCH(QString, command);
    sound::SoundPlayer player { std::make_unique<sound::NullOutput>() };
    ui::MMControl control(m_files.get(), &player);
    control.setFileName(fileName);
    QVERIFY_THROWS_EXCEPTION(PlatformError, control.setCommand(command));
    QVERIFY(!player.isPlaying());
    control.setCommand(QStringLiteral("stop"));
    control.setCommand(QStringLiteral("close"));
}

void TestMMControl::withoutAPlayerOnlyOpenAndPlayFail()
{
    ui::MMControl control(m_files.get(), nullptr);
    control.setFileName(QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste01.wav"));
    QVERIFY_THROWS_EXCEPTION(PlatformError, control.setCommand(QStringLiteral("open")));
    control.setTimeFormat(0);
    QVERIFY_THROWS_EXCEPTION(PlatformError, control.setCommand(QStringLiteral("play")));
    control.setCommand(QStringLiteral("stop"));
    control.setCommand(QStringLiteral("close"));
}

QTEST_MAIN(TestMMControl)
#include "test_mmcontrol.moc"
