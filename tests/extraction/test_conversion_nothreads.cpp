// "&Convertir" of a disc image on a machine that starts no thread: every thread the program asks
// for is refused (EAGAIN, as under a low limit of processes). The copies ahead are then made in
// their turn, a converted track is converted on the window's thread alone, and a track written as
// the disc holds it maps its windows in line: every file comes out byte for byte, the status line
// says as usual that the conversion is done, and the window goes on.

#include "app/messages.h"
#include "machine.h"

#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <pthread.h>

using namespace conwav;

namespace {

std::atomic<bool> g_refuse { false };
std::atomic<int> g_refused { 0 };

} // namespace

// Every thread of the process is started here, ahead of the C library (and of a sanitizer's own
// interception, which comes after the program in the search order).
extern "C" int pthread_create(
    pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (g_refuse.load()) {
        g_refused.fetch_add(1);
        return EAGAIN;
    }
    if (!next)
        return ENOSYS;
    return next(thread, attr, start, arg);
}

namespace {

// Tracks long enough that a track written as the disc holds it takes more than one mapped window.
constexpr int kSectors = 2000;
constexpr int kTracks = 3;

QString trackName(int t, const char* extension)
{
    return QStringLiteral("Piste%1.%2")
        .arg(t, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(extension));
}

// One bin for the whole disc, each track a sine of its own pitch, and its cue sheet.
QString writeImage(const QString& folder)
{
    QByteArray bin;
    QByteArray cue = "FILE \"album.bin\" BINARY\n";
    for (int t = 1; t <= kTracks; ++t) {
        const int start = (t - 1) * kSectors;
        cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t,
            start / 75 / 60, start / 75 % 60, start % 75)
                   .toLatin1();
        for (int f = 0; f < kSectors * 588; ++f) {
            const double a = 9000 * std::sin(f * 0.003 * t);
            char s[4];
            qToLittleEndian(qint16(std::lround(a)), s);
            qToLittleEndian(qint16(std::lround(-a / 2)), s + 2);
            bin.append(s, 4);
        }
    }
    testing::Machine::write(folder + QStringLiteral("/album.bin"), bin);
    const QString path = folder + QStringLiteral("/album.cue");
    testing::Machine::write(path, cue);
    return path;
}

} // namespace

class TestConversionNoThreads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyThreadRefused_data();
    void everyThreadRefused();
};

void TestConversionNoThreads::initTestCase()
{
    // The refusal must reach the threads the program starts: one started here goes through it.
    g_refuse = true;
    std::thread probe;
    bool refused = false;
    try {
        probe = std::thread([] {});
    } catch (const std::system_error& e) {
        refused = e.code() == std::errc::resource_unavailable_try_again;
    }
    g_refuse = false;
    if (probe.joinable())
        probe.join();
    if (!refused)
        QSKIP("pthread_create of this build is not the test's own: no thread can be refused");
}

void TestConversionNoThreads::everyThreadRefused_data()
{
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("folder");
    QTest::newRow("converted") << QStringLiteral("Mono") << QStringLiteral("8 bits")
                               << QStringLiteral("11025 Hz")
                               << QStringLiteral("Mono\\8Bit\\11025Hz");
    QTest::newRow("as the disc holds it")
        << QStringLiteral("Stéréo") << QStringLiteral("16 bits") << QStringLiteral("44100 Hz")
        << QStringLiteral("Stereo\\16Bit\\44100Hz");
}

void TestConversionNoThreads::everyThreadRefused()
{
    QFETCH(QString, channels);
    QFETCH(QString, size);
    QFETCH(QString, rate);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString cue = writeImage(dir.path());
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(scratch);
    QDir().mkpath(tmp);

    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QFile::encodeName(cue));
    drives.map(u'F', QFile::encodeName(scratch));

    // What an ordinary copy of each track gives, threads allowed.
    QMap<QString, QByteArray> expected;
    {
        const files::FileSystem fs(drives, QFile::encodeName(tmp), volumes::machineVolume);
        for (int t = 1; t <= kTracks; ++t) {
            const QString name = trackName(t, "wav");
            fs.copyFile(
                QStringLiteral("E:\\") + folder + u'\\' + name, QStringLiteral("F:\\") + name);
            expected[name] = testing::Machine::read(scratch + u'/' + name);
            QVERIFY(expected[name].size() > 44);
        }
    }

    Platform platform;
    platform.files = std::make_shared<files::FileSystem>(
        drives, QFile::encodeName(tmp), volumes::machineVolume);
    platform.screenPixels = QSize(1920, 1080);
    platform.endProgram = [] {
    };
    Form1 form(std::move(platform));
    form.lecteur = QStringLiteral("E:");
    testing::setQuality(form, channels, size, rate);
    for (int t = 1; t <= kTracks; ++t)
        form.List1->AddItem(trackName(t, "cda"));

    g_refused = 0;
    g_refuse = true;
    form.Command6_Click();
    g_refuse = false;

    QVERIFY(g_refused.load() > 0); // the conversion did ask for threads
    QCOMPARE(form.Text1->toPlainText(), msg::conversionTerminee(0) + names::OutputFolder);
    const QString out = tmp + QStringLiteral("/ConWav");
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList(expected.keys()));
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY2(testing::Machine::read(out + u'/' + i.key()) == i.value(), qPrintable(i.key()));

    // The window goes on: a second conversion, threads allowed again, gives the same files.
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY(QFile::remove(out + u'/' + i.key()));
    form.Command6_Click();
    QCOMPARE(form.Text1->toPlainText(), msg::conversionTerminee(0) + names::OutputFolder);
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY2(testing::Machine::read(out + u'/' + i.key()) == i.value(), qPrintable(i.key()));
}

QTEST_MAIN(TestConversionNoThreads)
#include "test_conversion_nothreads.moc"
