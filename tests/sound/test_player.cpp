#include "platform/error.h"
#include "platform/sound/nulloutput.h"
#include "platform/sound/player.h"
#include "tests/sound/wavfixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <sys/stat.h>

using namespace conwav;
using namespace conwav::sound;
using S = PcmFormat::Sample;

Q_DECLARE_METATYPE(conwav::sound::PcmFormat)

namespace {

struct Rig {
    NullOutput* output;
    SoundPlayer player;

    explicit Rig(std::vector<PcmFormat> accepted = {})
        : Rig(new NullOutput(std::move(accepted)))
    {
    }

private:
    explicit Rig(NullOutput* o)
        : output(o)
        , player(std::unique_ptr<AudioOutput>(o))
    {
    }
};

std::vector<qint16> int16s(const QByteArray& bytes)
{
    std::vector<qint16> v(size_t(bytes.size() / 2));
    std::memcpy(v.data(), bytes.constData(), v.size() * 2);
    return v;
}

// A WAV header with its format chunk's encoding changed (1 is plain PCM).
QByteArray withEncoding(QByteArray wav, quint16 tag)
{
    wav[20] = char(tag & 0xFF);
    wav[21] = char(tag >> 8);
    return wav;
}

// A WAVE_FORMAT_EXTENSIBLE file: the encoding is the first field of the sub-format GUID.
QByteArray extensible(int rate, int channels, int bits, quint16 subformat, const QByteArray& data)
{
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        v = qToLittleEndian(v);
        h.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&h](quint16 v) {
        v = qToLittleEndian(v);
        h.append(reinterpret_cast<const char*>(&v), 2);
    };
    const int block = channels * bits / 8;
    h.append("RIFF", 4);
    u32(quint32(4 + 8 + 40 + 8 + data.size()));
    h.append("WAVEfmt ", 8);
    u32(40);
    u16(0xFFFE);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * block));
    u16(quint16(block));
    u16(quint16(bits));
    u16(22);
    u16(quint16(bits));
    u32(0); // no speaker positions
    u16(subformat);
    h.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    h.append("data", 4);
    u32(quint32(data.size()));
    return h + data;
}

// A chunk that no reader knows, put before the format chunk.
QByteArray withChunkFirst(const QByteArray& wav, const char* id, quint32 size, qsizetype present)
{
    QByteArray chunk(id, 4);
    const quint32 le = qToLittleEndian(size);
    chunk.append(reinterpret_cast<const char*>(&le), 4);
    chunk.append(QByteArray(present, 'x'));
    return wav.left(12) + chunk + wav.mid(12);
}

// Bytes the heap holds now; 0 where the allocator does not say (sanitizer builds).
qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#endif
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void init();

    void lengthFromFramesAndRate_data();
    void lengthFromFramesAndRate();
    void refusesWhatIsNotSound_data();
    void refusesWhatIsNotSound();
    void playsTheFileUnchangedWhenTheDeviceTakesIt_data();
    void playsTheFileUnchangedWhenTheDeviceTakesIt();
    void refusesSpecialFilesAtOnce();
    void headerThatClaimsTooMuchPlaysWhatIsThere_data();
    void headerThatClaimsTooMuchPlaysWhatIsThere();
    void choosesAFormatTheDeviceTakes_data();
    void choosesAFormatTheDeviceTakes();
    void aFormatRefusedAtStartFallsBackToStereo();
    void widensAndSpreadsEightBitMono();
    void mixesStereoToMono();
    void resamplesToTheDeviceRate();
    void playReturnsAtOnceAndFollowsTheClock();
    void playAgainAndOpenAgainRestart();
    void noDeviceFailsOnlyPlay();
    void closeReleasesFileAndDevice();

private:
    QString write(const QString& name, const QByteArray& content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPlayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestPlayer::write(const QString& name, const QByteArray& content)
{
    const QString path = m_dir->filePath(name);
    if (!wavfixture::writeFile(path, content))
        qFatal("cannot write fixture");
    return path;
}

void TestPlayer::lengthFromFramesAndRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("ms");
    // clang-format off
    QTest::newRow("8-bit mono 11025 Hz, one second") << 11025 << 1 << 8 << qint64(11025) << qint64(1000);
    QTest::newRow("8-bit mono 11025 Hz, 0.4999 s drops the fraction") << 11025 << 1 << 8 << qint64(5512) << qint64(499);
    QTest::newRow("16-bit stereo 44100 Hz, 10.9 s") << 44100 << 2 << 16 << qint64(480690) << qint64(10900);
    QTest::newRow("16-bit mono 22050 Hz, one frame") << 22050 << 1 << 16 << qint64(1) << qint64(0);
    QTest::newRow("header only") << 44100 << 2 << 16 << qint64(0) << qint64(0);
    // clang-format on
}

void TestPlayer::lengthFromFramesAndRate()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(qint64, frames);
    QFETCH(qint64, ms);
    // The name says nothing: the content decides.
    const QString path = write(QStringLiteral("piste.bin"),
        wavfixture::bytes(wavfixture::tone(rate, channels, bits, frames)));
    NullOutput* output = new NullOutput;
    output->setAvailable(false);
    SoundPlayer player { std::unique_ptr<AudioOutput>(output) };
    player.open(QFile::encodeName(path));
    QCOMPARE(player.lengthMs(), ms);
}

void TestPlayer::refusesWhatIsNotSound_data()
{
    QTest::addColumn<QByteArray>("content"); // empty name: no file at all
    QTest::addColumn<bool>("exists");
    const QByteArray head = wavfixture::header(wavfixture::Wav {}, 0);
    // clang-format off
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("garbage") << QByteArray("this is a text file, not a sound\n").repeated(40) << true;
    QTest::newRow("20 bytes of a header") << head.left(20) << true;
    QTest::newRow("no data chunk") << head.left(36) << true;
    QTest::newRow("1 Hz") << wavfixture::bytes(wavfixture::tone(1, 1, 8, 124)) << true;
    QTest::newRow("7 Hz") << wavfixture::bytes(wavfixture::tone(7, 2, 16, 70)) << true;
    QTest::newRow("999 Hz") << wavfixture::bytes(wavfixture::tone(999, 1, 16, 999)) << true;
    QTest::newRow("768001 Hz") << wavfixture::bytes(wavfixture::tone(768001, 1, 8, 1000)) << true;
    QTest::newRow("33 channels") << wavfixture::bytes(wavfixture::tone(44100, 33, 16, 100)) << true;
    QTest::newRow("64 channels at 1 Hz") << wavfixture::bytes(wavfixture::tone(1, 64, 16, 10)) << true;
    QTest::newRow("no channels") << wavfixture::bytes(wavfixture::Wav { 44100, 0, 16, 0, {} }) << true;
    QTest::newRow("IMA ADPCM") << withEncoding(wavfixture::bytes(wavfixture::tone(11025, 1, 8, 1000)), 0x11) << true;
    QTest::newRow("MPEG layer 3") << withEncoding(wavfixture::bytes(wavfixture::tone(11025, 1, 8, 1000)), 0x55) << true;
    QTest::newRow("extensible ADPCM") << extensible(44100, 2, 16, 2, QByteArray(4000, 0)) << true;
    QTest::newRow("extensible at 1 Hz") << extensible(1, 2, 16, 1, QByteArray(4000, 0)) << true;
    QTest::newRow("RIFF but not WAVE") << QByteArrayLiteral("RIFF\x04\0\0\0AVI LIST") + QByteArray(100, 0) << true;
    QTest::newRow("AIFF") << QByteArrayLiteral("FORM\0\0\0\x40" "AIFFCOMM") + QByteArray(100, 0) << true;
    QTest::newRow("a chunk that claims 4 GiB before the format") << withChunkFirst(wavfixture::bytes(wavfixture::tone(11025, 1, 8, 1000)), "LIST", 0xFFFFFFFF, 100) << true;
    QTest::newRow("format chunk beyond the first 64 KiB") << withChunkFirst(wavfixture::bytes(wavfixture::tone(11025, 1, 8, 1000)), "junk", 70000, 70000) << true;
    // clang-format on
}

void TestPlayer::refusesWhatIsNotSound()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    const QString path = exists ? write(QStringLiteral("bad.wav"), content)
                                : m_dir->filePath(QStringLiteral("none.wav"));
    Rig rig;
    const int fds = openDescriptors();
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.open(QFile::encodeName(path)));
    QCOMPARE(openDescriptors(), fds);
    QVERIFY(!rig.player.isOpen());
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.lengthMs());
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.play());
    rig.player.stop();
    rig.player.close();
    QCOMPARE(rig.output->starts(), 0);
}

void TestPlayer::playsTheFileUnchangedWhenTheDeviceTakesIt_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<PcmFormat>("format");
    // clang-format off
    QTest::newRow("8-bit unsigned mono 11025 Hz") << 11025 << 1 << 8 << PcmFormat { 11025, 1, S::UInt8 };
    QTest::newRow("16-bit stereo 44100 Hz") << 44100 << 2 << 16 << PcmFormat { 44100, 2, S::Int16 };
    QTest::newRow("16-bit mono 22050 Hz") << 22050 << 1 << 16 << PcmFormat { 22050, 1, S::Int16 };
    // clang-format on
}

void TestPlayer::playsTheFileUnchangedWhenTheDeviceTakesIt()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(PcmFormat, format);
    // Every sample value, so that no value is rounded differently.
    const auto wav = wavfixture::make(rate, channels, bits, rate * 2, [bits](qint64 f, int c) {
        return bits == 8 ? int((f * 7 + c * 101) % 256) : int((f * 13 + c * 9001) % 65536) - 32768;
    });
    const QString path = write(QStringLiteral("Piste01.wav"), wavfixture::bytes(wav));
    Rig rig;
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QCOMPARE(rig.output->format(), format);
    rig.output->drain();
    QCOMPARE(rig.output->played().size(), wav.data.size());
    QVERIFY(rig.output->played() == wav.data);
    QCOMPARE(rig.output->playedUSecs(), qint64(2000000));
}

void TestPlayer::refusesSpecialFilesAtOnce()
{
    // A FIFO that nobody writes to would block a reader for ever; a device never ends.
    const QString fifo = m_dir->filePath(QStringLiteral("fifo.wav"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : { fifo, QStringLiteral("/dev/zero"), m_dir->path() }) {
        Rig rig;
        const int fds = openDescriptors();
        QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.open(QFile::encodeName(path)));
        QCOMPARE(openDescriptors(), fds);
        QVERIFY(!rig.player.isOpen());
    }
}

void TestPlayer::headerThatClaimsTooMuchPlaysWhatIsThere_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("samples");
    const auto second = wavfixture::tone(11025, 1, 8, 11025);
    const auto stereo = wavfixture::tone(44100, 2, 16, 44100);
    QByteArray riffTooSmall = wavfixture::bytes(second);
    riffTooSmall[4] = 0;
    riffTooSmall[5] = 0;
    // clang-format off
    QTest::newRow("data claims 4 GiB") << wavfixture::header(second, 0xFFFFFFFF) + second.data << second.data;
    QTest::newRow("data claims ten times its size") << wavfixture::header(stereo, quint32(stereo.data.size() * 10)) + stereo.data << stereo.data;
    QTest::newRow("cut in the middle of a frame") << wavfixture::bytes(stereo).chopped(3) << stereo.data.chopped(4);
    QTest::newRow("RIFF size smaller than the file") << riffTooSmall << second.data;
    // clang-format on
}

void TestPlayer::headerThatClaimsTooMuchPlaysWhatIsThere()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, samples);
    const QString path = write(QStringLiteral("h.wav"), content);
    Rig rig;
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    rig.output->drain();
    QCOMPARE(rig.output->played().size(), samples.size());
    QVERIFY(rig.output->played() == samples);
}

void TestPlayer::choosesAFormatTheDeviceTakes_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("minRate"); // what the device takes: minRate to maxRate, ...
    QTest::addColumn<int>("maxRate");
    QTest::addColumn<int>("maxChannels"); // ... 1 to maxChannels channels
    QTest::addColumn<PcmFormat>("preferred");
    QTest::addColumn<PcmFormat>("expected");
    const PcmFormat cd { 44100, 2, S::Int16 };
    const PcmFormat dvd { 48000, 2, S::Int16 };
    // clang-format off
    QTest::newRow("lowest rate, device takes it") << 1000 << 1 << 16 << 1 << 768000 << 32 << cd << PcmFormat { 1000, 1, S::Int16 };
    QTest::newRow("lowest rate, device does not") << 1000 << 1 << 16 << 8000 << 192000 << 2 << dvd << PcmFormat { 48000, 1, S::Int16 };
    QTest::newRow("highest rate, device does not") << 768000 << 2 << 16 << 8000 << 192000 << 2 << dvd << PcmFormat { 48000, 2, S::Int16 };
    QTest::newRow("highest rate, device takes it") << 768000 << 1 << 8 << 8000 << 768000 << 2 << dvd << PcmFormat { 768000, 1, S::Int16 };
    QTest::newRow("32 channels mixed to the device's 2") << 44100 << 32 << 16 << 8000 << 192000 << 2 << cd << PcmFormat { 44100, 2, S::Int16 };
    QTest::newRow("32 channels from 1000 Hz to 768000 Hz") << 1000 << 32 << 16 << 768000 << 768000 << 32 << PcmFormat { 768000, 32, S::Float } << PcmFormat { 768000, 32, S::Int16 };
    QTest::newRow("6 channels to a mono device") << 22050 << 6 << 16 << 8000 << 48000 << 1 << PcmFormat { 22050, 1, S::Int16 } << PcmFormat { 22050, 1, S::Int16 };
    QTest::newRow("device prefers an absurd rate") << 3000 << 2 << 16 << 8000 << 192000 << 2 << PcmFormat { 1, 64, S::Int16 } << PcmFormat { 48000, 2, S::Int16 };
    // clang-format on
}

void TestPlayer::choosesAFormatTheDeviceTakes()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, minRate);
    QFETCH(int, maxRate);
    QFETCH(int, maxChannels);
    QFETCH(PcmFormat, preferred);
    QFETCH(PcmFormat, expected);
    const qint64 frames = rate / 2; // half a second
    const QString path = write(
        QStringLiteral("f.wav"), wavfixture::bytes(wavfixture::tone(rate, channels, bits, frames)));
    Rig rig;
    rig.output->setPreferred(preferred);
    rig.output->setKeepPlayed(false);
    std::vector<PcmFormat> asked;
    rig.output->setSupported([&](const PcmFormat& f) {
        asked.push_back(f);
        return f.rate >= minRate && f.rate <= maxRate && f.channels <= maxChannels
            && f.sample != S::UInt8;
    });
    rig.player.open(QFile::encodeName(path));
    const qint64 heapBefore = heapInUse();
    rig.player.play();
    QCOMPARE(rig.output->format(), expected);
    // The device is never even asked about a rate or a width that no file may have.
    for (const PcmFormat& f : asked)
        QVERIFY(f.rate >= 1000 && f.rate <= 768000 && f.channels >= 1 && f.channels <= 32);

    // Every buffer full at once: what playing costs, whatever the rates' ratio (the worst row,
    // a 768-fold resampling of 32 channels, takes about 15 MB, nearly all of it soxr's filter).
    rig.output->advance(200000);
    const qint64 cost = heapInUse() - heapBefore;
    QVERIFY2(cost < 64 * 1024 * 1024, qPrintable(QString::number(cost)));
    rig.output->drain();
    // Half a second at the device's rate, give or take the resampler's rounding.
    const qint64 outFrames = rig.output->playedBytes() / expected.bytesPerFrame();
    QVERIFY2(std::abs(outFrames - expected.rate / 2) <= 2, qPrintable(QString::number(outFrames)));
}

void TestPlayer::aFormatRefusedAtStartFallsBackToStereo()
{
    // The device claims every format, but opens in 32 channels only on paper.
    const auto wav = wavfixture::tone(22050, 32, 16, 2205);
    const QString path = write(QStringLiteral("w.wav"), wavfixture::bytes(wav));
    Rig rig;
    rig.output->setPreferred({ 48000, 6, S::Float });
    rig.output->setRefusedAtStart([](const PcmFormat& f) { return f.channels > 2; });
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QCOMPARE(rig.output->format(), (PcmFormat { 48000, 2, S::Int16 }));
    QCOMPARE(rig.output->starts(), 1);
    rig.output->drain();
    QCOMPARE(rig.output->playedBytes() / 4, qint64(4800));

    // Refused in every format: play fails, nothing plays.
    rig.output->setRefusedAtStart([](const PcmFormat&) { return true; });
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.play());
    QVERIFY(!rig.player.isPlaying());
}

void TestPlayer::widensAndSpreadsEightBitMono()
{
    const auto wav
        = wavfixture::make(11025, 1, 8, 11025, [](qint64 f, int) { return int(f % 256); });
    const QString path = write(QStringLiteral("a.wav"), wavfixture::bytes(wav));
    Rig rig({ PcmFormat { 11025, 2, S::Int16 } });
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QCOMPARE(rig.output->format(), (PcmFormat { 11025, 2, S::Int16 }));
    rig.output->drain();
    const auto out = int16s(rig.output->played());
    QCOMPARE(out.size(), size_t(2 * 11025));
    for (size_t f = 0; f < 11025; ++f) {
        const int expected = (int(quint8(wav.data[qsizetype(f)])) - 128) * 256;
        QCOMPARE(out[2 * f], qint16(expected));
        QCOMPARE(out[2 * f + 1], qint16(expected));
    }
}

void TestPlayer::mixesStereoToMono()
{
    const auto wav = wavfixture::make(44100, 2, 16, 4410,
        [](qint64 f, int c) { return c == 0 ? int(f * 7 % 60000) - 30000 : int(f % 1000) * 2; });
    const QString path = write(QStringLiteral("s.wav"), wavfixture::bytes(wav));
    Rig rig({ PcmFormat { 44100, 1, S::Int16 } });
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    rig.output->drain();
    const auto in = int16s(wav.data);
    const auto out = int16s(rig.output->played());
    QCOMPARE(out.size(), size_t(4410));
    for (size_t f = 0; f < out.size(); ++f)
        QCOMPARE(out[f], qint16(std::nearbyint((in[2 * f] + in[2 * f + 1]) / 2.0)));
}

void TestPlayer::resamplesToTheDeviceRate()
{
    // The device takes only CD quality: an 8-bit mono 11025 Hz file is resampled four times up
    // and must still be the same tone at the same length.
    const qint64 frames = 11025 * 2;
    const auto wav = wavfixture::tone(11025, 1, 8, frames);
    const QString path = write(QStringLiteral("t.wav"), wavfixture::bytes(wav));
    Rig rig({ PcmFormat { 44100, 2, S::Int16 } });
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QCOMPARE(rig.output->format(), (PcmFormat { 44100, 2, S::Int16 }));
    rig.output->drain();
    const auto out = int16s(rig.output->played());
    QCOMPARE(out.size(), size_t(2 * frames * 4));
    // Away from the edges, the tone as the file holds it (8-bit steps are 1/128 of full scale).
    double worst = 0;
    for (qint64 f = 4000; f < frames * 4 - 4000; ++f) {
        const double ideal
            = std::lround(0.5 * std::sin(2 * M_PI * 441.0 * double(f) / 44100) * 127) / 128.0;
        worst = std::max(worst, std::abs(out[size_t(2 * f)] / 32768.0 - ideal));
        QCOMPARE(out[size_t(2 * f)], out[size_t(2 * f + 1)]);
    }
    QVERIFY2(worst < 2.0 / 128, qPrintable(QString::number(worst)));
}

void TestPlayer::playReturnsAtOnceAndFollowsTheClock()
{
    const auto wav = wavfixture::tone(11025, 1, 8, 11025 * 3);
    const QString path = write(QStringLiteral("p.wav"), wavfixture::bytes(wav));
    Rig rig;
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QVERIFY(rig.output->isPlaying());
    QCOMPARE(rig.output->played().size(), 0);
    rig.output->advance(1000000);
    QCOMPARE(rig.output->played().size(), 11025);
    rig.output->advance(500000);
    QCOMPARE(rig.output->played().size(), 11025 + 5512);
    QVERIFY(rig.output->played() == wav.data.left(11025 + 5512));
    // Past the end nothing more comes.
    rig.output->advance(5000000);
    QCOMPARE(rig.output->played().size(), wav.data.size());
    rig.player.stop();
    QVERIFY(!rig.output->isPlaying());
    QVERIFY(rig.player.isOpen());
}

void TestPlayer::playAgainAndOpenAgainRestart()
{
    const auto first = wavfixture::tone(11025, 1, 8, 11025);
    const auto second = wavfixture::tone(44100, 2, 16, 44100);
    const QByteArray one
        = QFile::encodeName(write(QStringLiteral("1.wav"), wavfixture::bytes(first)));
    const QByteArray two
        = QFile::encodeName(write(QStringLiteral("2.wav"), wavfixture::bytes(second)));
    Rig rig;
    rig.player.open(one);
    rig.player.play();
    rig.output->advance(500000);
    rig.player.play();
    QCOMPARE(rig.output->starts(), 2);
    rig.output->advance(100000);
    QVERIFY(rig.output->played() == first.data.left(1102));

    // Opening another file while one plays replaces it: the sound stops with it.
    rig.player.open(two);
    QVERIFY(!rig.output->isPlaying());
    QCOMPARE(rig.player.lengthMs(), qint64(1000));
    rig.player.play();
    rig.output->drain();
    QVERIFY(rig.output->played() == second.data);

    // A failed open leaves nothing open.
    QVERIFY_THROWS_EXCEPTION(
        PlatformError, rig.player.open(QByteArrayLiteral("/nonexistent/x.wav")));
    QVERIFY(!rig.player.isOpen());
}

void TestPlayer::noDeviceFailsOnlyPlay()
{
    const QString path
        = write(QStringLiteral("n.wav"), wavfixture::bytes(wavfixture::tone(11025, 1, 8, 22050)));
    Rig rig;
    rig.output->setAvailable(false);
    rig.player.open(QFile::encodeName(path));
    QCOMPARE(rig.player.lengthMs(), qint64(2000));
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.play());
    QVERIFY(!rig.player.isPlaying());
    rig.player.stop();
    rig.player.close();
    rig.player.close();
}

void TestPlayer::closeReleasesFileAndDevice()
{
    const QString path
        = write(QStringLiteral("c.wav"), wavfixture::bytes(wavfixture::tone(11025, 1, 8, 22050)));
    const int fds = openDescriptors();
    Rig rig;
    rig.player.open(QFile::encodeName(path));
    rig.player.play();
    QVERIFY(openDescriptors() > fds);
    rig.player.close();
    QVERIFY(!rig.output->isPlaying());
    QVERIFY(!rig.player.isOpen());
    QCOMPARE(openDescriptors(), fds);
    QVERIFY_THROWS_EXCEPTION(PlatformError, rig.player.lengthMs());
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
