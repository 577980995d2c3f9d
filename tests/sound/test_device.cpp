// Plays a short file through the real Qt Multimedia path into a PipeWire server that the test
// starts for itself, and checks from the server's side (a recording of the sink's monitor) that
// the whole sound arrived. Skipped, with the reason, when no server can be started.

#include "platform/sound/player.h"
#include "platform/sound/qtoutput.h"
#include "tests/sound/wavfixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace conwav::sound;

namespace {

constexpr int kRate = 44100;

} // namespace

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverReceivesTheSound_data();
    void serverReceivesTheSound();
    void theWidestFileStaysSmall();

private:
    bool run(const QStringList& command, QByteArray* out = nullptr, int timeoutMs = 5000);
    QProcessEnvironment m_env;
    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_skip;
};

bool TestDevice::run(const QStringList& command, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestDevice::initTestCase()
{
    for (const char* tool :
        { "dbus-run-session", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_skip = QStringLiteral("%1 is not installed (scripts/setup-deps --test installs it)")
                         .arg(QString::fromLatin1(tool));
            return;
        }
    }
    QVERIFY(m_runtime.isValid());
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);

    // Everything, this process's sound client included, talks to the private server only.
    const QString runtime = m_runtime.path();
    const QString pulse = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("PULSE_SERVER", pulse.toUtf8());
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("PULSE_SERVER"), pulse);
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_env.remove(QStringLiteral("PIPEWIRE_REMOTE"));

    // Its own process group, so that the server and its helpers all end with the test. The
    // session manager is required: without it the sink's start never returns.
    m_server.setProcessEnvironment(m_env);
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_server.start(QStringLiteral("dbus-run-session"),
        { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("pipewire & sleep 0.2; wireplumber & pipewire-pulse & wait") });
    if (!m_server.waitForStarted(5000)) {
        m_skip = QStringLiteral("the sound server could not be started: ") + m_server.errorString();
        return;
    }

    QElapsedTimer clock;
    clock.start();
    // Ready once the session manager has chosen a default sink that the server lists: under
    // load the sink can show up before it is chosen.
    QByteArray sinks;
    while (clock.elapsed() < 15000) {
        QByteArray chosen;
        if (run({ QStringLiteral("pactl"), QStringLiteral("list"), QStringLiteral("short"),
                    QStringLiteral("sinks") },
                &sinks, 2000)
            && run({ QStringLiteral("pactl"), QStringLiteral("get-default-sink") }, &chosen, 2000)
            && !chosen.trimmed().isEmpty() && sinks.contains(chosen.trimmed()))
            break;
        sinks.clear();
        QTest::qWait(100);
    }
    if (sinks.trimmed().isEmpty()) {
        m_skip = QStringLiteral("the sound server did not offer a sink within 15 s: ")
            + QString::fromLocal8Bit(m_server.readAll().right(2000));
        return;
    }
    qInfo("sound server ready in %lld ms", clock.elapsed());
}

void TestDevice::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning) {
        const pid_t group = pid_t(m_server.processId());
        ::kill(-group, SIGTERM);
        if (!m_server.waitForFinished(3000)) {
            ::kill(-group, SIGKILL);
            m_server.waitForFinished(3000);
        }
        // The servers of the group may still be ending, and writing their sockets into the
        // runtime folder while it is removed: it is removed once they are all gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(-group, 0) != 0, 5000);
    }
    QVERIFY(m_runtime.remove());
}

void TestDevice::serverReceivesTheSound_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("length");
    QTest::addColumn<qint64>("closeAfterUSecs"); // -1: once the whole sound has gone out
    QTest::addColumn<double>("minHeard");
    QTest::addColumn<double>("maxHeard");
    // The tone's own length, give or take a period of it at each end.
    QTest::newRow("the whole sound") << 11025 << 1.0 << qint64(-1) << 0.99 << 1.01;
    // Closing half-way (as the reset does) silences it at once, whatever the server holds.
    QTest::newRow("closed half-way") << 11025 << 3.0 << qint64(500000) << 0.2 << 0.6;
    // The lowest rate a file may have: a sink opened at rates far below it once crashed the
    // sound library, so the device must be given a format it supports.
    // The server resamples it: its filter spreads the ends by a few milliseconds.
    QTest::newRow("1000 Hz") << 1000 << 1.0 << qint64(-1) << 0.99 << 1.02;
}

void TestDevice::serverReceivesTheSound()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(int, rate);
    QFETCH(double, length);
    QFETCH(qint64, closeAfterUSecs);
    QFETCH(double, minHeard);
    QFETCH(double, maxHeard);

    QByteArray sink;
    QVERIFY(run({ QStringLiteral("pactl"), QStringLiteral("get-default-sink") }, &sink));
    const QString monitor = QString::fromUtf8(sink.trimmed()) + QStringLiteral(".monitor");

    // A tone in the smallest quality the program copies, or at a lower rate still.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Piste01.wav"));
    QVERIFY(wavfixture::writeFile(
        path, wavfixture::bytes(wavfixture::tone(rate, 1, 8, std::llround(length * rate)))));

    // The recorder of the sink's monitor; started again if the server was not yet ready for it.
    QProcess recorder;
    recorder.setProcessEnvironment(m_env);
    recorder.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer recorderAge;
    auto recording = [&] {
        if (recorder.state() != QProcess::NotRunning && recorderAge.elapsed() > 2000) {
            recorder.kill();
            recorder.waitForFinished(2000);
        }
        if (recorder.state() == QProcess::NotRunning) {
            recorderAge.start();
            recorder.start(QStringLiteral("parec"),
                { QStringLiteral("-d"), monitor, QStringLiteral("--raw"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20") });
            recorder.waitForStarted(5000);
        }
        QByteArray outputs;
        return run({ QStringLiteral("pactl"), QStringLiteral("list"), QStringLiteral("short"),
                       QStringLiteral("source-outputs") },
                   &outputs)
            && !outputs.trimmed().isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        recording(), qPrintable(QString::fromLocal8Bit(recorder.readAllStandardError())), 15000);
    QTest::qWait(200);

    auto* output = new QtOutput;
    SoundPlayer player { std::unique_ptr<AudioOutput>(output) };
    player.open(QFile::encodeName(path));
    QElapsedTimer clock;
    clock.start();
    player.play();
    const qint64 playReturned = clock.elapsed();
    // play() hands the sound to the server and returns: it never waits for the sound to end.
    const qint64 processedAtReturn = output->processedUSecs();
    // The sound plays while the event loop runs.
    if (closeAfterUSecs < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(output->processedUSecs() >= qint64(length * 1e6), 10000);
        QTest::qWait(400);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(output->processedUSecs() >= closeAfterUSecs, 10000);
    }
    clock.restart();
    player.close();
    const qint64 closeTook = clock.elapsed();
    QTest::qWait(300);
    recorder.terminate();
    QVERIFY(recorder.waitForFinished(5000));

    const QByteArray raw = recorder.readAllStandardOutput();
    if (qEnvironmentVariableIsSet("SND_DUMP")) {
        QFile d(QString::fromUtf8(qgetenv("SND_DUMP")));
        d.open(QIODevice::WriteOnly);
        d.write(raw);
    }
    // The recorder gives signed 16-bit little-endian samples; a recording too short to hold one
    // means the monitor heard nothing at all.
    QVERIFY2(raw.size() >= 2, "the recorder captured nothing");
    std::vector<qint16> samples(size_t(raw.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(raw.constData() + 2 * i);
    int peak = 0;
    qsizetype first = -1;
    qsizetype last = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(int(samples[i])));
        if (std::abs(samples[i]) > 1000) {
            if (first < 0)
                first = qsizetype(i);
            last = qsizetype(i);
        }
    }
    QVERIFY2(first >= 0, "the server received no sound");
    const double heard = double(last - first + 1) / kRate;
    qInfo("play() returned in %lld ms, close() in %lld ms; the server received %.4f s of sound",
        playReturned, closeTook, heard);
    QVERIFY2(
        processedAtReturn < qint64(length * 1e6), qPrintable(QString::number(processedAtReturn)));
    // A half-scale tone: anything near full scale is a click.
    QVERIFY2(peak < 30000, qPrintable(QString::number(peak)));
    QVERIFY2(heard >= minHeard && heard <= maxHeard, qPrintable(QString::number(heard)));
}

namespace {

// This process's resident memory, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

// The most a file may declare, 32 channels at 768000 frames a second, plays through the real
// device (in whatever format it takes) for what it costs in memory: at most 64 MiB.
void TestDevice::theWidestFileStaysSmall()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.wav"));
    const wavfixture::Wav wav { 768000, 32, 16, 768000 * 2, {} };
    const qint64 bytes = wav.frames * wav.bytesPerFrame();
    // Two seconds of silence, a hole in a sparse file.
    QVERIFY(wavfixture::writeFile(path, wavfixture::header(wav, quint32(bytes))));
    QVERIFY(QFile::resize(path, 44 + bytes));

    auto* output = new QtOutput;
    SoundPlayer player { std::unique_ptr<AudioOutput>(output) };
    player.open(QFile::encodeName(path));
    QCOMPARE(player.lengthMs(), qint64(2000));
    const qint64 before = residentBytes();
    player.play();
    qint64 peak = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (peak = std::max(peak, residentBytes() - before), output->processedUSecs() >= 1000000),
        10000);
    const PcmFormat format = player.outputFormat();
    player.close();
    qInfo("played as %d Hz, %d channels; %.1f MiB more resident", format.rate, format.channels,
        double(peak) / (1024 * 1024));
    QVERIFY2(peak < 64 * 1024 * 1024, qPrintable(QString::number(peak)));
}

QTEST_GUILESS_MAIN(TestDevice)
#include "test_device.moc"
