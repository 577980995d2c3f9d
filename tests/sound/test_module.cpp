// The program's player through the sound module, as the program loads it: found from the
// running program's folder (here the test's, in the build tree), loaded at the first "open" and
// not before, its errors caught as the program's own.

#include "platform/error.h"
#include "platform/sound/moduleplayer.h"
#include "tests/sound/wavfixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace conwav;

namespace {

// Whether a shared library whose file name starts with `name` is mapped into this process.
bool loaded(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains(QByteArray("/") + name);
}

} // namespace

class TestModule : public QObject {
    Q_OBJECT
private slots:
    void soundLibrariesLoadAtTheFirstOpen();
    void withoutTheModuleOnlyOpenFails();
};

void TestModule::soundLibrariesLoadAtTheFirstOpen()
{
    QTemporaryDir dir;
    const QByteArray good = QFile::encodeName(dir.filePath(QStringLiteral("good.wav")));
    const QByteArray slow = QFile::encodeName(dir.filePath(QStringLiteral("1hz.wav")));
    QVERIFY(wavfixture::writeFile(QFile::decodeName(good),
        wavfixture::bytes(wavfixture::tone(11025, 1, 8, 11025 * 2 + 100))));
    QVERIFY(wavfixture::writeFile(
        QFile::decodeName(slow), wavfixture::bytes(wavfixture::tone(1, 1, 8, 124))));

    const auto player
        = sound::makeModulePlayer(sound::moduleFolders(QCoreApplication::applicationDirPath()));
    player->stop();
    player->close();
    QVERIFY_THROWS_EXCEPTION(PlatformError, player->lengthMs());
    QVERIFY_THROWS_EXCEPTION(PlatformError, player->play());
    QVERIFY(!loaded("libsndfile"));
    QVERIFY(!loaded("libQt6Multimedia"));

    player->open(good);
    QVERIFY(loaded("libconwav-sound"));
    QVERIFY(loaded("libsndfile"));
    QVERIFY(loaded("libQt6Multimedia"));
    QCOMPARE(player->lengthMs(), qint64(2009));
    // A failure inside the module reaches the caller as a PlatformError.
    QVERIFY_THROWS_EXCEPTION(PlatformError, player->open(slow));
    QVERIFY_THROWS_EXCEPTION(PlatformError, player->lengthMs());
    player->close();
}

void TestModule::withoutTheModuleOnlyOpenFails()
{
    const auto player = sound::makeModulePlayer({ QStringLiteral("/nonexistent") });
    player->stop();
    player->close();
    for (int attempt = 0; attempt < 2; ++attempt)
        QVERIFY_THROWS_EXCEPTION(PlatformError, player->open(QByteArrayLiteral("/dev/null")));
    QVERIFY_THROWS_EXCEPTION(PlatformError, player->play());
    player->stop();
    player->close();
}

QTEST_GUILESS_MAIN(TestModule)
#include "test_module.moc"
