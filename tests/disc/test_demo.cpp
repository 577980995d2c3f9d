// The demo disc that the build synthesises: what the drive list and the track list will show of
// it, and that its pieces are sound a user can hear, neither silent nor clipped.

#include "platform/disc/discvolume.h"

#include <QtEndian>
#include <QtTest>

using namespace conwav::disc;

namespace {

constexpr int kSector = 2352;
constexpr int kSectorsPerSecond = 75;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tableOfContentsAndLabel();
    void cueSheetEveryReaderReads();
    void piecesAreAudible();

private:
    QString m_cue;
    QByteArray m_bin;
};

void TestDemo::initTestCase()
{
    m_cue = QString::fromLocal8Bit(qgetenv("CONWAV_DEMO_DIR")) + QStringLiteral("/demo.cue");
    QVERIFY2(QFileInfo::exists(m_cue), qPrintable(m_cue));
    m_bin = readAll(QFileInfo(m_cue).path() + QStringLiteral("/demo.bin"));
    QVERIFY(!m_bin.isEmpty());
}

void TestDemo::tableOfContentsAndLabel()
{
    const auto volume = DiscVolume::open(QFile::encodeName(m_cue));
    QCOMPARE(volume->label(), QStringLiteral("Disque de démonstration"));
    const std::vector<Track>& tracks = volume->tracks();
    QCOMPARE(tracks.size(), size_t(3));
    int next = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        QCOMPARE(tracks[i].number, int(i) + 1);
        QCOMPARE(tracks[i].firstSector, next);
        QVERIFY2(tracks[i].sectors >= 20 * kSectorsPerSecond
                && tracks[i].sectors <= 40 * kSectorsPerSecond,
            qPrintable(QString::number(tracks[i].sectors)));
        next += tracks[i].sectors;
    }
    QCOMPARE(qint64(next) * kSector, qint64(m_bin.size()));
    QStringList names;
    for (const Entry& e : volume->list({}))
        names.append(e.name);
    QVERIFY(names.startsWith(QStringLiteral("Piste01.cda")));
    QVERIFY(names.contains(QStringLiteral("Piste03.cda")));
}

// One BINARY file, named as it is beside the sheet, and a title in UTF-8.
void TestDemo::cueSheetEveryReaderReads()
{
    const QByteArray sheet = readAll(m_cue);
    QCOMPARE(sheet.count("FILE "), 1);
    QVERIFY(sheet.contains("FILE \"demo.bin\" BINARY\n"));
    QVERIFY(sheet.startsWith("TITLE \"Disque de d\xc3\xa9monstration\"\n"));
    QCOMPARE(sheet.count("TRACK "), 3);
}

void TestDemo::piecesAreAudible()
{
    const auto volume = DiscVolume::open(QFile::encodeName(m_cue));
    for (const Track& track : volume->tracks()) {
        int peak[2] = { 0, 0 };
        const qint64 begin = qint64(track.firstSector) * kSector;
        const qint64 end = begin + qint64(track.sectors) * kSector;
        for (qint64 at = begin; at < end; at += 2) {
            const int s = qFromLittleEndian<qint16>(m_bin.constData() + at);
            int& p = peak[(at / 2) % 2];
            p = std::max(p, std::abs(s));
        }
        for (int channel : { 0, 1 }) {
            QVERIFY2(peak[channel] > 8000 && peak[channel] < 32767,
                qPrintable(QStringLiteral("track %1 channel %2 peak %3")
                               .arg(track.number)
                               .arg(channel)
                               .arg(peak[channel])));
        }
    }
}

QTEST_GUILESS_MAIN(TestDemo)
#include "test_demo.moc"
