// A disc's copy checked: conwav --check on an image, and the report in a CD's log after a
// conversion.
//
// The fixture is a disc the test writes: three audio tracks of 460 sectors (long enough for the
// offset-finding sector 450 and five sectors either side) in one .bin of noise, with its .cue.
// The AccurateRip answers are made here from a second computation of the checksums, frame by
// frame from their definitions, of the disc's audio read at a chosen offset, and put beside the
// image, in the cache, or behind a server on the loopback.

#include "platform/disc/discvolume.h"
#include "platform/verify/check.h"
#include "tests/onecore.h"
#include "tests/support/simulateddrive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <future>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;
using namespace conwav::verify;

namespace {

constexpr int kTracks = 3;
constexpr int kSectors = 460;
constexpr qint64 kDiscFrames = qint64(kTracks) * kSectors * 588;

quint32 discFrame(qint64 f)
{
    if (f < 0 || f >= kDiscFrames)
        return 0; // silence beyond the disc's ends, as a read offset gives it
    quint32 x = quint32(f) * 2654435761u + 12345u;
    x ^= x >> 13;
    return x * 2246822519u;
}

// The track's frames read with `offset`, each as a 32-bit frame value.
std::vector<quint32> trackFrames(int track, int offset)
{
    std::vector<quint32> frames;
    const qint64 first = qint64(track - 1) * kSectors * 588;
    for (qint64 i = 0; i < qint64(kSectors) * 588; ++i)
        frames.push_back(discFrame(first + i + offset));
    return frames;
}

struct Expected {
    quint32 v1 = 0;
    quint32 v2 = 0;
    quint32 offsetSum = 0;
};

// From the definitions, one frame at a time.
Expected expected(int track, int offset)
{
    const std::vector<quint32> f = trackFrames(track, offset);
    const qint64 n = qint64(f.size());
    Expected e;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 position = i + 1;
        if ((track == 1 && position < 2940) || (track == kTracks && position > n - 2940))
            continue;
        const quint64 p = quint64(f[size_t(i)]) * quint64(position);
        e.v1 += quint32(p);
        e.v2 += quint32(p) + quint32(p >> 32);
    }
    for (qint64 k = 0; k < 588; ++k)
        e.offsetSum += f[size_t(450 * 588 + k)] * quint32(k + 1);
    return e;
}

QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// One pressing of the disc; `kinds` per track: "v1", "v2", "off" (a checksum that matches
// nothing) or "none" (confidence 0); its sums are those of the audio read at `offset`.
QByteArray pressing(const DiscIds& ids, const QStringList& kinds, int offset, int confidence)
{
    QByteArray b;
    b += char(kTracks);
    b += le32(ids.accurateRip1) + le32(ids.accurateRip2) + le32(ids.freedb);
    for (int t = 1; t <= kTracks; ++t) {
        const Expected e = expected(t, offset);
        const QString& k = kinds[t - 1];
        const quint32 sum = k == u"v1" ? e.v1 : k == u"v2" ? e.v2 : e.v2 ^ 0x10;
        b += char(k == u"none" ? 0 : confidence) + le32(sum) + le32(e.offsetSum);
    }
    return b;
}

QStringList texts(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out << QString::fromUtf8(s);
    return out;
}

QByteArray msf(int sectors)
{
    return QString::asprintf("%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75)
        .toLatin1();
}

class Fixture {
public:
    Fixture()
    {
        QFile bin(m_dir.filePath(QStringLiteral("disc.bin")));
        if (!bin.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        QByteArray bytes(kDiscFrames * 4, Qt::Uninitialized);
        for (qint64 f = 0; f < kDiscFrames; ++f)
            qToLittleEndian(discFrame(f), bytes.data() + 4 * f);
        bin.write(bytes);
        QByteArray cue = "FILE \"disc.bin\" BINARY\n";
        for (int t = 1; t <= kTracks; ++t)
            cue += "  TRACK 0" + QByteArray::number(t) + " AUDIO\n    INDEX 01 "
                + msf((t - 1) * kSectors) + "\n";
        QFile sheet(cue_());
        if (!sheet.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        sheet.write(cue);
        sheet.close();
        m_ids = discIds(DiscVolume::open(QFile::encodeName(cue_()))->toc());
    }
    QString cue_() const { return m_dir.filePath(QStringLiteral("disc.cue")); }
    QString dir() const { return m_dir.path(); }
    const DiscIds& ids() const { return m_ids; }
    QString besideName() const { return m_dir.filePath(m_ids.accurateRipFile()); }

private:
    QTemporaryDir m_dir;
    DiscIds m_ids;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Checks the fixture as --check does, in this process.
DiscCheck checkImage(const Fixture& disc, const ResponseLookup& lookup, int offset = 0)
{
    ReadOptions options;
    options.offset = offset;
    const auto volume = DiscVolume::open(QFile::encodeName(disc.cue_()), options);
    DiscCheck check = checkVolume(*volume, Missing::Read);
    verifyDisc(check, lookup);
    return check;
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Nothing of the user's: no settings, no cache.
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
    }

    void verdicts_data()
    {
        QTest::addColumn<QByteArrayList>("pressings"); // "kinds@offset#confidence"
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // clang-format off
        QTest::newRow("every track accurate")
            << QByteArrayList { "v2 v2 v2@0#7" } << 0
            << texts({ "exacte (v2, confiance 7)", "Résultat : 3 pistes exactes sur 3." });
        QTest::newRow("two pressings, v1 in one, the best confidence")
            << QByteArrayList { "v1 off v1@0#4", "off v2 v2@0#9" } << 0
            << texts({ "piste  1 : CRC32", "exacte (v1, confiance 4)", "exacte (v2, confiance 9)",
                             "(2 pressages)" });
        QTest::newRow("one track not matching")
            << QByteArrayList { "v2 off v2@0#7" } << 1
            << texts({ "différente de la base", "Résultat : 2 pistes exactes sur 3." });
        QTest::newRow("a track missing")
            << QByteArrayList { "v2 v2 none@0#7" } << 1
            << texts({ "absente de la base" });
        QTest::newRow("only at another read offset")
            << QByteArrayList { "v2 v2 v2@+12#20", "off off off@-300#3" } << 1
            << texts({ "Résultat : 0 piste exacte sur 3.",
                             "Le décalage de lecture +12 aurait concordé : 3 pistes, confiance 20" });
        // clang-format on
    }

    void verdicts()
    {
        QFETCH(QByteArrayList, pressings);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        Fixture disc;
        QByteArray answer;
        for (const QByteArray& p : pressings) {
            const QByteArrayList parts = p.split('@');
            const QByteArrayList rest = parts[1].split('#');
            answer += pressing(disc.ids(), QString::fromLatin1(parts[0]).split(u' '),
                rest[0].toInt(), rest[1].toInt());
        }
        writeFile(disc.besideName(), answer);
        const DiscCheck check
            = checkImage(disc, ResponseLookup::user(QFile::encodeName(disc.dir()), false));
        const QString report = checkReport(check);
        QCOMPARE(checkStatus(check), status);
        for (const QString& line : lines)
            QVERIFY2(report.contains(line), qPrintable(report));
        // The checksums printed are the reference's.
        QVERIFY2(report.contains(
                     QStringLiteral("v2 %1").arg(expected(2, 0).v2, 8, 16, QLatin1Char('0'))),
            qPrintable(report));
        QVERIFY(report.contains(disc.ids().accurateRip()));
    }

    // Read with the offset the database points to, the same disc verifies.
    void readAtTheOffsetFound()
    {
        Fixture disc;
        writeFile(disc.besideName(), pressing(disc.ids(), texts({ "v2", "v1", "v2" }), -36, 5));
        const auto lookup = ResponseLookup::user(QFile::encodeName(disc.dir()), false);
        const DiscCheck atZero = checkImage(disc, lookup);
        QVERIFY(checkReport(atZero).contains(QStringLiteral("Le décalage de lecture -36 aurait")));
        const DiscCheck atFound = checkImage(disc, lookup, -36);
        QCOMPARE(checkStatus(atFound), 0);
        QVERIFY(checkReport(atFound).contains(QStringLiteral("Décalage de lecture : -36")));
    }

    void notChecked_data()
    {
        QTest::addColumn<QByteArray>("answer"); // beside the image; empty: none
        QTest::addColumn<QString>("line");
        QTest::newRow("no answer anywhere")
            << QByteArray() << "Non vérifié : pas de fichier dBAR-003-";
        QTest::newRow("a truncated answer") << QByteArray("\x03\x01\x02",
            3) << "Non vérifié : réponse AccurateRip refusée : le pressage 1 est tronqué";
    }

    void notChecked()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, line);
        Fixture disc;
        if (!answer.isEmpty())
            writeFile(disc.besideName(), answer);
        const DiscCheck check
            = checkImage(disc, ResponseLookup::user(QFile::encodeName(disc.dir()), false));
        QCOMPARE(checkStatus(check), 2);
        const QString report = checkReport(check);
        QVERIFY2(report.contains(line), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("piste  3 : CRC32"))); // the sums are still given
    }

    // The database asked over HTTP (a server on the loopback), as --accuraterip allows.
    void fromTheNetwork()
    {
        Fixture disc;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray body = pressing(disc.ids(), texts({ "v2", "v2", "v2" }), 0, 3);
        QByteArray asked;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                asked += s->readAll();
                if (!asked.contains("\r\n\r\n"))
                    return;
                s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
        writeFile(m_home.filePath(QStringLiteral("config/conwav/accuraterip.conf")),
            "address = http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/ar/\n");
        const auto lookup = ResponseLookup::user(QFile::encodeName(disc.dir()), true);
        auto pending = std::async(std::launch::async, [&] { return checkImage(disc, lookup); });
        QVERIFY(QTest::qWaitFor(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            20000));
        const DiscCheck check = pending.get();
        QFile::remove(m_home.filePath(QStringLiteral("config/conwav/accuraterip.conf")));
        QCOMPARE(checkStatus(check), 0);
        QVERIFY(
            asked.startsWith("GET /ar/" + disc.ids().accurateRipPath().toLatin1() + " HTTP/1.1"));
        QVERIFY(
            checkReport(check).contains(QStringLiteral("Base AccurateRip : http://127.0.0.1:")));
    }

    // The program itself: its report on standard output, its status.
    void commandLine_data()
    {
        QTest::addColumn<QString>("kinds"); // the answer beside the image; empty: none
        QTest::addColumn<int>("status");
        QTest::newRow("accurate: 0") << "v2 v2 v2" << 0;
        QTest::newRow("not accurate: 1") << "v2 off v2" << 1;
        QTest::newRow("not checked: 2") << "" << 2;
    }

    void commandLine()
    {
        QFETCH(QString, kinds);
        QFETCH(int, status);
        const QString program = qEnvironmentVariable("CONWAV_PROGRAM");
        if (program.isEmpty())
            QSKIP("CONWAV_PROGRAM is not set");
        Fixture disc;
        if (!kinds.isEmpty())
            writeFile(disc.besideName(), pressing(disc.ids(), kinds.split(u' '), 0, 2));
        QProcess p;
        p.start(program, { QStringLiteral("--check"), disc.cue_() });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), status);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("Disque : CD audio\n")), qPrintable(out));
        QVERIFY(out.contains(disc.ids().accurateRip()));
    }

    void commandLineRefused()
    {
        const QString program = qEnvironmentVariable("CONWAV_PROGRAM");
        if (program.isEmpty())
            QSKIP("CONWAV_PROGRAM is not set");
        QProcess p;
        p.start(
            program, { QStringLiteral("--check"), m_home.filePath(QStringLiteral("nothing.cue")) });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(!p.readAllStandardError().isEmpty());
    }

    // A CD (the simulated drive) converted in another quality than the disc's: the report of
    // the tracks read goes beside the kept audio, with the checksums of the audio as it passed,
    // whether they are summed beside the conversion or, on one core, in turn with it; a second
    // quality, read back from the kept audio, sums the same.
    void logAfterConversion_data()
    {
        QTest::addColumn<bool>("oneCore");
        QTest::newRow("cores to spare") << false;
        QTest::newRow("one core") << true;
    }
    void logAfterConversion()
    {
        QFETCH(bool, oneCore);
        std::optional<testing::OneCore> one;
        if (oneCore) {
            one.emplace();
            if (!one->set())
                QSKIP("the process cannot be kept to one core here");
        }
        Fixture disc;
        writeFile(m_home.filePath(QStringLiteral("cache/conwav/accuraterip/"))
                + disc.ids().accurateRipFile(),
            pressing(disc.ids(), texts({ "v2", "v2", "v2" }), 0, 8));
        ReadOptions options;
        options.keptAudio = QFile::encodeName(m_home.filePath(QStringLiteral("kept")));
        options.checksums = std::make_shared<TrackChecksumStore>();
        std::shared_ptr<DiscVolume> volume = DiscVolume::openDrive(
            std::make_unique<SimulatedDrive>(QFile::encodeName(disc.cue_()),
                DriveIdentity { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }),
            options);
        const int fd = ::memfd_create("wav", 0);
        QVERIFY(fd >= 0);
        volume->writeFile(texts({ "Mono", "8Bit", "11025Hz", "Piste02.wav" }), fd);
        QCOMPARE(volume->checksums(2).value_or(TrackChecksums()).v2, expected(2, 0).v2);
        QVERIFY(volume->isKept(texts({ "Stereo", "16Bit", "22050Hz", "Piste02.wav" })));
        volume->writeFile(texts({ "Stereo", "16Bit", "22050Hz", "Piste02.wav" }), fd);
        QCOMPARE(volume->checksums(2).value_or(TrackChecksums()).v1, expected(2, 0).v1);
        ::close(fd);
        reportAfterConversion(volume);
        waitForReports();

        QDir kept(m_home.filePath(QStringLiteral("kept")));
        const QStringList discs = kept.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(discs.size(), 1);
        QFile log(kept.filePath(discs[0] + QStringLiteral("/verification.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(log.readAll());
        QVERIFY2(report.contains(QStringLiteral("piste  2 : CRC32")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("v2 %1 : exacte (v2, confiance 8)")
                                    .arg(expected(2, 0).v2, 8, 16, QLatin1Char('0'))));
        QVERIFY(!report.contains(QStringLiteral("piste  1 : CRC32"))); // never read
        QVERIFY(report.contains(QStringLiteral("Résultat : 1 piste exacte sur 1.")));
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestCheck)
#include "test_check.moc"
