// The disc volume over images the test writes itself: a bin of 25 sectors holding a 20-sector
// track (a 441 Hz sine on the left, a ramp on the right), a 3-sector silent track and a 2-sector
// data track, with good and bad cue sheets and a cdrdao toc beside it.

#include "platform/disc/converter.h"
#include "platform/disc/discvolume.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <sys/mman.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

constexpr int kSector = 2352;
constexpr int kTrack1 = 20;
constexpr int kTrack2 = 3;
constexpr int kData = 2;
constexpr double kPi = 3.14159265358979323846;

qint16 left(int frame)
{
    return qint16(std::lround(8000 * std::sin(2 * kPi * 441 * frame / 44100.0)));
}
qint16 right(int frame)
{
    return qint16((frame * 97) % 60000 - 30000);
}

QByteArray discBin()
{
    QByteArray bin;
    for (int f = 0; f < kTrack1 * 588; ++f) {
        char s[4];
        qToLittleEndian(left(f), s);
        qToLittleEndian(right(f), s + 2);
        bin.append(s, 4);
    }
    bin.append(QByteArray(kTrack2 * kSector, '\0'));
    for (int i = 0; i < kData * kSector; ++i)
        bin.append(char(i * 31 + 7));
    return bin;
}

QByteArray cueSheet(const QByteArray& file, const QByteArray& title = {})
{
    QByteArray cue;
    if (!title.isEmpty())
        cue += "TITLE \"" + title + "\"\r\n";
    cue += "FILE \"" + file
        + "\" BINARY\r\n"
          "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
          "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:20\r\n"
          "  TRACK 03 MODE1/2352\r\n    INDEX 01 00:00:23\r\n";
    return cue;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray produce(const DiscVolume& volume, const QStringList& path)
{
    const int fd = ::memfd_create("wav", 0);
    if (fd < 0)
        return {};
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    volume.writeFile(path, fd);
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    QByteArray bytes(size, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, bytes.data(), size_t(size), 0);
    return got == size ? bytes : QByteArray();
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
qint16 s16(const QByteArray& b, int at)
{
    return qFromLittleEndian<qint16>(b.constData() + at);
}

struct Q {
    const char* channels;
    const char* bits;
    const char* rate;
    int c, b, r;
};
// clang-format off
const Q kQualities[] = {
    { "Mono", "8Bit", "11025Hz", 1, 8, 11025 },   { "Mono", "8Bit", "22050Hz", 1, 8, 22050 },
    { "Mono", "8Bit", "44100Hz", 1, 8, 44100 },   { "Mono", "16Bit", "11025Hz", 1, 16, 11025 },
    { "Mono", "16Bit", "22050Hz", 1, 16, 22050 }, { "Mono", "16Bit", "44100Hz", 1, 16, 44100 },
    { "Stereo", "8Bit", "11025Hz", 2, 8, 11025 },   { "Stereo", "8Bit", "22050Hz", 2, 8, 22050 },
    { "Stereo", "8Bit", "44100Hz", 2, 8, 44100 },   { "Stereo", "16Bit", "11025Hz", 2, 16, 11025 },
    { "Stereo", "16Bit", "22050Hz", 2, 16, 22050 }, { "Stereo", "16Bit", "44100Hz", 2, 16, 44100 },
};
// clang-format on

QStringList wavPath(const Q& q, int track)
{
    return { QLatin1String(q.channels), QLatin1String(q.bits), QLatin1String(q.rate),
        QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0')) };
}

} // namespace

class TestDisc : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_tmp; // TMPDIR: opening and reading images must leave nothing here
    QByteArray m_bin;
    std::unique_ptr<DiscVolume> m_volume;

    QString at(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QByteArray nativeAt(const char* name) const { return QFile::encodeName(at(name)); }
    QStringList stagingFolders() const
    {
        return QDir(m_tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        m_bin = discBin();
        // The cue's FILE is not named after the cue, and a decoy is: the volume must read FILE.
        write(at("Album (disque 1).bin"), m_bin);
        write(at("album.bin"), QByteArray(m_bin.size(), '\x55'));
        write(at("album.cue"), cueSheet("Album (disque 1).bin"));
        m_volume = DiscVolume::open(nativeAt("album.cue"));
        QVERIFY(m_volume);
    }

    void root()
    {
        QCOMPARE(m_volume->label(), QStringLiteral("CD audio"));
        const std::vector<Entry> entries = m_volume->list({});
        QStringList names;
        for (const Entry& e : entries) {
            names << e.name;
            QCOMPARE(e.size, e.folder ? 0 : 44);
            QCOMPARE(e.folder, !e.name.endsWith(QStringLiteral(".cda")));
        }
        // The data track has no entry.
        QCOMPARE(names,
            (QStringList { QStringLiteral("Piste01.cda"), QStringLiteral("Piste02.cda"),
                QStringLiteral("Mono"), QStringLiteral("Stereo") }));
        QCOMPARE(m_volume->tracks().size(), size_t(2));
        QVERIFY(!m_volume->stat({ QStringLiteral("Piste03.cda") }));
    }

    void folders_data()
    {
        QTest::addColumn<QStringList>("folder");
        QTest::addColumn<QStringList>("names");
        const QStringList bits { QStringLiteral("8Bit"), QStringLiteral("16Bit") };
        const QStringList rates { QStringLiteral("11025Hz"), QStringLiteral("22050Hz"),
            QStringLiteral("44100Hz") };
        const QStringList wavs { QStringLiteral("Piste01.wav"), QStringLiteral("Piste02.wav") };
        QTest::newRow("Mono") << QStringList { QStringLiteral("Mono") } << bits;
        QTest::newRow("stereo lower case") << QStringList { QStringLiteral("stereo") } << bits;
        QTest::newRow("Mono/8Bit")
            << QStringList { QStringLiteral("Mono"), QStringLiteral("8Bit") } << rates;
        QTest::newRow("mono/16bit")
            << QStringList { QStringLiteral("mono"), QStringLiteral("16bit") } << rates;
        QTest::newRow("leaf") << QStringList { QStringLiteral("Stereo"), QStringLiteral("16Bit"),
            QStringLiteral("44100Hz") }
                              << wavs;
        QTest::newRow("leaf upper case") << QStringList { QStringLiteral("MONO"),
            QStringLiteral("8BIT"), QStringLiteral("11025HZ") }
                                         << wavs;
    }

    void folders()
    {
        QFETCH(QStringList, folder);
        QFETCH(QStringList, names);
        QStringList got;
        for (const Entry& e : m_volume->list(folder)) {
            got << e.name;
            QCOMPARE(e.folder, names.size() != 2 || !names[0].endsWith(QStringLiteral(".wav")));
        }
        QCOMPARE(got, names);
        const std::optional<Entry> self = m_volume->stat(folder);
        QVERIFY(self && self->folder);
        QCOMPARE(self->name.toLower(), folder.back().toLower());
    }

    // Every length comes from the table of contents and is what writing the file gives; the
    // header says the same. 3 sectors give odd byte counts in 8-bit mono.
    void lengthsAndHeaders_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("track");
        for (int i = 0; i < 12; ++i) {
            for (int track : { 1, 2 }) {
                const Q& q = kQualities[i];
                QTest::addRow("%s %s %s track %d", q.channels, q.bits, q.rate, track) << i << track;
            }
        }
    }

    void lengthsAndHeaders()
    {
        QFETCH(int, index);
        QFETCH(int, track);
        const Q& q = kQualities[index];
        const int sectors = track == 1 ? kTrack1 : kTrack2;
        const qint64 frames = qint64(sectors) * 147 * (q.r / 11025);
        const qint64 data = frames * q.c * q.b / 8;

        const std::optional<Entry> entry = m_volume->stat(wavPath(q, track));
        QVERIFY(entry && !entry->folder);
        QCOMPARE(entry->size, 44 + data);
        const auto listed = m_volume->list(wavPath(q, track).mid(0, 3));
        QCOMPARE(listed[size_t(track - 1)].size, entry->size);

        const QByteArray wav = produce(*m_volume, wavPath(q, track));
        QCOMPARE(wav.size(), entry->size);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(wav, 4), quint32(36 + data));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
        QCOMPARE(u16(wav, 20), 1); // PCM
        QCOMPARE(u16(wav, 22), q.c);
        QCOMPARE(u32(wav, 24), quint32(q.r));
        QCOMPARE(u32(wav, 28), quint32(q.r * q.c * q.b / 8));
        QCOMPARE(u16(wav, 32), q.c * q.b / 8);
        QCOMPARE(u16(wav, 34), q.b);
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(wav, 40), quint32(data));
    }

    void stereo16At44100IsTheDisc()
    {
        const QByteArray wav = produce(*m_volume, wavPath(kQualities[11], 1));
        QCOMPARE(wav.mid(44), m_bin.left(kTrack1 * kSector));
        const QByteArray silent = produce(*m_volume, wavPath(kQualities[11], 2));
        QCOMPARE(silent.mid(44), m_bin.mid(kTrack1 * kSector, kTrack2 * kSector));
    }

    void monoIsTheMean()
    {
        const QByteArray wav = produce(*m_volume, wavPath(kQualities[5], 1));
        for (int f = 0; f < kTrack1 * 588; ++f) {
            const qint16 want = qint16(std::lrint((left(f) + right(f)) / 2.0));
            if (s16(wav, 44 + 2 * f) != want)
                QFAIL(qPrintable(QStringLiteral("frame %1: %2, not %3")
                                     .arg(f)
                                     .arg(s16(wav, 44 + 2 * f))
                                     .arg(want)));
        }
    }

    void silenceStaysSilent_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 12; ++i)
            QTest::addRow(
                "%s %s %s", kQualities[i].channels, kQualities[i].bits, kQualities[i].rate)
                << i;
    }

    void silenceStaysSilent()
    {
        QFETCH(int, index);
        const QByteArray data = produce(*m_volume, wavPath(kQualities[index], 2)).mid(44);
        const char silence = kQualities[index].b == 8 ? char(0x80) : char(0);
        QVERIFY(!data.isEmpty());
        QCOMPARE(data.count(silence), data.size());
    }

    // The resampled left channel is the same 441 Hz sine at the new rate (away from the ends,
    // where the filter starts and stops), and the right channel stays on the right.
    void resampledFollowsTheSignal_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("Stereo 16Bit 22050Hz") << 10;
        QTest::newRow("Stereo 16Bit 11025Hz") << 9;
        QTest::newRow("Stereo 8Bit 44100Hz") << 8;
        QTest::newRow("Stereo 8Bit 11025Hz") << 6;
    }

    void resampledFollowsTheSignal()
    {
        QFETCH(int, index);
        const Q& q = kQualities[index];
        const QByteArray wav = produce(*m_volume, wavPath(q, 1));
        const int frames = kTrack1 * 147 * (q.r / 11025);
        double error = 0;
        double rightPower = 0;
        int counted = 0;
        for (int f = frames / 8; f < frames * 7 / 8; ++f) {
            const double want = 8000 * std::sin(2 * kPi * 441 * f / double(q.r));
            double l = 0;
            double r = 0;
            if (q.b == 16) {
                l = s16(wav, 44 + 4 * f);
                r = s16(wav, 44 + 4 * f + 2);
            } else {
                l = (quint8(wav[44 + 2 * f]) - 128) * 256.0;
                r = (quint8(wav[44 + 2 * f + 1]) - 128) * 256.0;
            }
            error += (l - want) * (l - want);
            rightPower += r * r;
            ++counted;
        }
        const double rms = std::sqrt(error / counted);
        // 8 bits carry one step of 256 plus dither; 16 bits the filter's ripple.
        QVERIFY2(rms < (q.b == 8 ? 300 : 40), qPrintable(QString::number(rms)));
        QVERIFY(std::sqrt(rightPower / counted) > 1000);
    }

    void eightBitIsReproducible()
    {
        const QByteArray a = produce(*m_volume, wavPath(kQualities[0], 1));
        const QByteArray b = produce(*m_volume, wavPath(kQualities[0], 1));
        QCOMPARE(a, b);
    }

    // Mono 8 bits at 44100 Hz is the mean, in 8-bit steps, plus the documented dither.
    void eightBitIsTheDocumentedDither()
    {
        const QByteArray wav = produce(*m_volume, wavPath(kQualities[2], 1));
        const int frames = kTrack1 * 588;
        QCOMPARE(wav.size(), 44 + frames);
        std::vector<float> dither((frames + 7) / 8 * 8);
        Dither().fill(dither.data(), dither.size());
        for (int f = 0; f < frames; ++f) {
            float s = (float(left(f)) + float(right(f))) * 0.5f / 256.0f;
            if (s != 0.0f)
                s += dither[size_t(f)];
            const int want = int(std::nearbyint(std::clamp(s, -128.0f, 127.0f))) + 128;
            if (quint8(wav[44 + f]) != want)
                QFAIL(qPrintable(QStringLiteral("frame %1: %2, not %3")
                                     .arg(f)
                                     .arg(quint8(wav[44 + f]))
                                     .arg(want)));
        }
    }

    void trackEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("sectors");
        QTest::addColumn<QByteArray>("startMsf");
        QTest::addColumn<QByteArray>("lengthMsf");
        QTest::newRow("Piste01") << QStringLiteral("Piste01.cda") << 1 << 0 << kTrack1
                                 << QByteArray("\x00\x02\x00\x00", 4)
                                 << QByteArray("\x14\x00\x00\x00", 4);
        QTest::newRow("piste02 lower case")
            << QStringLiteral("piste02.CDA") << 2 << kTrack1 << kTrack2
            << QByteArray("\x14\x02\x00\x00", 4) << QByteArray("\x03\x00\x00\x00", 4);
    }

    void trackEntries()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(int, start);
        QFETCH(int, sectors);
        QFETCH(QByteArray, startMsf);
        QFETCH(QByteArray, lengthMsf);
        const QByteArray cda = produce(*m_volume, { name });
        QCOMPARE(cda.size(), 44);
        QCOMPARE(m_volume->stat({ name })->size, 44);
        QCOMPARE(cda.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(cda, 4), 36u);
        QCOMPARE(cda.mid(8, 8), QByteArray("CDDAfmt "));
        QCOMPARE(u32(cda, 16), 24u);
        QCOMPARE(u16(cda, 20), 1);
        QCOMPARE(u16(cda, 22), number);
        // freedb: digit sums of the start seconds (2, 2, 2), 0 whole seconds long, 3 tracks.
        QCOMPARE(u32(cda, 24), 0x06000003u);
        QCOMPARE(u32(cda, 28), quint32(start));
        QCOMPARE(u32(cda, 32), quint32(sectors));
        QCOMPARE(cda.mid(36, 4), startMsf);
        QCOMPARE(cda.mid(40, 4), lengthMsf);
    }

    void wavNameInAnyCase()
    {
        const auto entry = m_volume->stat({ QStringLiteral("mONO"), QStringLiteral("8bit"),
            QStringLiteral("11025HZ"), QStringLiteral("pISTE02.Wav") });
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Piste02.wav"));
        QCOMPARE(entry->size, 44 + kTrack2 * 147);
    }

    void missingPaths_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::newRow("no such folder") << QStringList { QStringLiteral("Quadri") };
        QTest::newRow("no such track entry") << QStringList { QStringLiteral("Piste09.cda") };
        QTest::newRow("data track") << QStringList { QStringLiteral("Piste03.cda") };
        QTest::newRow("no such wav") << QStringList { QStringLiteral("Mono"),
            QStringLiteral("8Bit"), QStringLiteral("11025Hz"), QStringLiteral("Piste03.wav") };
        QTest::newRow("wav in a mid folder") << QStringList { QStringLiteral("Mono"),
            QStringLiteral("8Bit"), QStringLiteral("Piste01.wav") };
        QTest::newRow("cda in a leaf") << QStringList { QStringLiteral("Mono"),
            QStringLiteral("8Bit"), QStringLiteral("11025Hz"), QStringLiteral("Piste01.cda") };
        QTest::newRow("below a file")
            << QStringList { QStringLiteral("Piste01.cda"), QStringLiteral("x") };
        QTest::newRow("levels swapped")
            << QStringList { QStringLiteral("8Bit"), QStringLiteral("Mono") };
        QTest::newRow("spaced") << QStringList { QStringLiteral("Mono ") };
        // Near misses of a track's name: only "PisteNN.ext" in any case names a track.
        const auto leaf = [](const char* name) {
            return QStringList { QStringLiteral("Mono"), QStringLiteral("8Bit"),
                QStringLiteral("11025Hz"), QString::fromLatin1(name) };
        };
        QTest::newRow("one digit") << leaf("Piste1.wav");
        QTest::newRow("three digits") << leaf("Piste001.wav");
        QTest::newRow("track 0") << leaf("Piste00.wav");
        QTest::newRow("not a digit") << leaf("Piste0a.wav");
        QTest::newRow("longer extension") << leaf("Piste01.wave");
        QTest::newRow("no dot") << leaf("Piste01wav");
        QTest::newRow("another prefix") << leaf("Pistf01.wav");
        QTest::newRow("cda extension spelt wav") << QStringList { QStringLiteral("Piste01.wav") };
    }

    void missingPaths()
    {
        QFETCH(QStringList, path);
        QVERIFY(!m_volume->stat(path));
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_volume->list(path));
        QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*m_volume, path));
    }

    void filesAreNotFolders()
    {
        const QStringList wav = wavPath(kQualities[0], 1);
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_volume->list(wav));
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_volume->list({ QStringLiteral("Piste01.cda") }));
        QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*m_volume, wav.mid(0, 3)));
        QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*m_volume, {}));
    }

    void writeFailureThrows()
    {
        QFile readOnly(at("album.cue"));
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, m_volume->writeFile(wavPath(kQualities[3], 1), readOnly.handle()));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
            m_volume->writeFile({ QStringLiteral("Piste01.cda") }, readOnly.handle()));
    }

    // Other ways to name the same disc all read the cue's own FILE.
    void otherImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("label");
        QTest::newRow("CD-Text title")
            << QStringLiteral("titre.cue") << cueSheet("Album (disque 1).bin", "Ma compilation")
            << QStringLiteral("Ma compilation");
        QTest::newRow("extension in mixed case")
            << QStringLiteral("Mixed.Cue") << cueSheet("Album (disque 1).bin")
            << QStringLiteral("CD audio");
        QTest::newRow("cue sheet without extension")
            << QStringLiteral("feuille") << cueSheet("Album (disque 1).bin")
            << QStringLiteral("CD audio");
        QTest::newRow("FILE in another case")
            << QStringLiteral("casse.cue") << cueSheet("ALBUM (DISQUE 1).BIN")
            << QStringLiteral("CD audio");
        QTest::newRow("FILE in a subfolder")
            << QStringLiteral("sous.cue") << cueSheet("sous/piste.bin")
            << QStringLiteral("CD audio");
        QTest::newRow("cdrdao toc")
            << QStringLiteral("disque.toc")
            // cdrdao's raw files are big endian; SWAP says this one is not.
            << QByteArray("CD_DA\n// two audio tracks\nTRACK AUDIO\nFILE \"Album (disque 1).bin\" "
                          "SWAP 0 00:00:20\n"
                          "TRACK AUDIO\nFILE \"Album (disque 1).bin\" SWAP 00:00:20 00:00:03\n")
            << QStringLiteral("CD audio");
    }

    void otherImages()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, sheet);
        QFETCH(QString, label);
        QDir(m_dir.path()).mkpath(QStringLiteral("sous"));
        write(m_dir.filePath(QStringLiteral("sous/piste.bin")), m_bin);
        write(m_dir.filePath(name), sheet);
        const QByteArray path = QFile::encodeName(m_dir.filePath(name));
        QVERIFY(isDiscImage(path));
        const auto volume = DiscVolume::open(path);
        QCOMPARE(volume->label(), label);
        QCOMPARE(volume->tracks().size(), size_t(2));
        QCOMPARE(volume->stat(wavPath(kQualities[11], 2))->size, 44 + kTrack2 * kSector);
        QCOMPARE(
            produce(*volume, wavPath(kQualities[11], 1)).mid(44), m_bin.left(kTrack1 * kSector));
    }

    void badImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sheet");
        const QByteArray tracks = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        QTest::newRow("missing FILE") << QStringLiteral("sansfichier.cue") << tracks;
        QTest::newRow("FILE not there")
            << QStringLiteral("absent.cue") << "FILE \"absent.bin\" BINARY\n" + tracks;
        QTest::newRow("garbage") << QStringLiteral("ordures.cue")
                                 << QByteArray("\x00\xff\x13 FILE\x01\x02 garbage\n\xfe", 21);
        QTest::newRow("empty") << QStringLiteral("vide.cue") << QByteArray();
        QTest::newRow("WAVE file")
            << QStringLiteral("wave.cue") << "FILE \"Album (disque 1).bin\" WAVE\n" + tracks;
        // The bin holds 25 sectors: a track cannot start at 30.
        QTest::newRow("a track beyond its file") << QStringLiteral("court.cue")
                                                 << "FILE \"Album (disque 1).bin\" BINARY\n"
                + tracks + "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n";
        QTest::newRow("no tracks")
            << QStringLiteral("pistes.cue") << QByteArray("FILE \"Album (disque 1).bin\" BINARY\n");
        QTest::newRow("toc with a missing file") << QStringLiteral(
            "absent.toc") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"absent.bin\" 0\n");
        QTest::newRow("garbage nrg")
            << QStringLiteral("ordures.nrg") << QByteArray("not a Nero image at all");
        QTest::newRow("plain text")
            << QStringLiteral("notes.txt") << QByteArray("nothing to do with a disc\n");
        QTest::newRow("not there") << QStringLiteral("nulle-part.cue") << QByteArray();
        QTest::newRow("a folder") << QStringLiteral("dossier.cue") << QByteArray();
    }

    void badImages()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, sheet);
        const QString path = m_dir.filePath(name);
        if (name.startsWith(QStringLiteral("dossier")))
            QVERIFY(QDir(m_dir.path()).mkpath(name));
        else if (!name.startsWith(QStringLiteral("nulle")))
            write(path, sheet);
        const int before = openDescriptors();
        const QStringList staged = stagingFolders();
        QVERIFY_THROWS_EXCEPTION(PlatformError, DiscVolume::open(QFile::encodeName(path)));
        QCOMPARE(openDescriptors(), before);
        QCOMPARE(stagingFolders(), staged);
    }

    // A track of several of the exact copy's mapped windows (4 MiB each), starting off the
    // image's page boundaries: every byte lands where it should, and a file cut short in the
    // middle of the copy fails it instead of giving a short or padded WAV.
    void longTrackCopiedWindowByWindow_data()
    {
        QTest::addColumn<qint64>("cutAt"); // bytes after the track's start; 0: not cut
        QTest::newRow("whole") << qint64(0);
        QTest::newRow("cut in its second window") << (qint64(5) << 20) + 100;
        QTest::newRow("cut in its last window") << qint64(4990) * kSector;
    }

    void longTrackCopiedWindowByWindow()
    {
        QFETCH(qint64, cutAt);
        constexpr int kFirst = 7;
        constexpr int kLong = 5000; // 11.8 MB: three windows
        QByteArray bin(qint64(kFirst + kLong) * kSector, Qt::Uninitialized);
        for (qsizetype i = 0; i < bin.size(); ++i)
            bin[i] = char((i * 131 + i / 4099) & 0xff);
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("long.bin")), bin);
        write(dir.filePath(QStringLiteral("long.cue")),
            "FILE \"long.bin\" BINARY\r\n"
            "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:07\r\n");
        const auto volume
            = DiscVolume::open(QFile::encodeName(dir.filePath(QStringLiteral("long.cue"))));
        const QByteArray track = bin.mid(qint64(kFirst) * kSector);
        if (cutAt == 0) {
            QVERIFY(produce(*volume, wavPath(kQualities[11], 2)).mid(44) == track);
            return;
        }
        QVERIFY(QFile::resize(dir.filePath(QStringLiteral("long.bin")), kFirst * kSector + cutAt));
        QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*volume, wavPath(kQualities[11], 2)));
    }

    // An image cut short after it was opened: the copy fails with a reason, whether the samples
    // are copied by the kernel or converted; nothing reads past the file's end.
    void imageCutWhileOpen_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("Stereo 16Bit 44100Hz") << 11;
        QTest::newRow("Mono 8Bit 11025Hz") << 0;
    }

    void imageCutWhileOpen()
    {
        QFETCH(int, index);
        QTemporaryDir dir;
        const QString bin = dir.filePath(QStringLiteral("cut.bin"));
        write(bin, m_bin);
        write(dir.filePath(QStringLiteral("cut.cue")), cueSheet("cut.bin"));
        const auto volume
            = DiscVolume::open(QFile::encodeName(dir.filePath(QStringLiteral("cut.cue"))));
        QVERIFY(QFile::resize(bin, kSector * 3 + 100));
        QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*volume, wavPath(kQualities[index], 1)));
    }

    void closingLeavesNothing()
    {
        const int before = openDescriptors();
        const QStringList staged = stagingFolders();
        {
            const auto volume = DiscVolume::open(nativeAt("album.cue"));
            produce(*volume, wavPath(kQualities[0], 1));
        }
        QCOMPARE(openDescriptors(), before);
        QCOMPARE(stagingFolders(), staged);
    }

    void detection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("image");
        QTest::newRow("cue") << QStringLiteral("a.cue") << QByteArray("x") << true;
        QTest::newRow("CUE") << QStringLiteral("b.CUE") << QByteArray("x") << true;
        QTest::newRow("toc") << QStringLiteral("c.Toc") << QByteArray("x") << true;
        QTest::newRow("nrg") << QStringLiteral("d.nrg") << QByteArray("x") << true;
        QTest::newRow("cue sheet named .txt")
            << QStringLiteral("e.txt") << cueSheet("x.bin") << true;
        QTest::newRow("toc named .dat")
            << QStringLiteral("f.dat") << QByteArray("CD_DA\nTRACK AUDIO\nFILE \"x.bin\" 0\n")
            << true;
        QTest::newRow("Nero trailer")
            << QStringLiteral("g.img") << QByteArray(64, '\0') + "NER5" + QByteArray(8, '\1')
            << true;
        QTest::newRow("bin") << QStringLiteral("h.bin") << m_bin.left(4 * kSector) << false;
        QTest::newRow("text") << QStringLiteral("i.txt")
                              << QByteArray("TRACK list of my favourite songs\n") << false;
    }

    void detection()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, image);
        QDir(m_dir.path()).mkpath(QStringLiteral("detection"));
        const QString path = m_dir.filePath(QStringLiteral("detection/") + name);
        write(path, content);
        QCOMPARE(isDiscImage(QFile::encodeName(path)), image);
        QVERIFY(!isCdDevice(QFile::encodeName(path)));
    }

    void notImagesNorDevices()
    {
        for (const QByteArray& path :
            { QByteArray("/dev/null"), QFile::encodeName(m_dir.path()), nativeAt("nowhere.cue") }) {
            QVERIFY(!isDiscImage(path));
            QVERIFY(!isCdDevice(path));
            QVERIFY_THROWS_EXCEPTION(PlatformError, DiscVolume::open(path));
        }
    }
};

QTEST_GUILESS_MAIN(TestDisc)
#include "test_disc.moc"
