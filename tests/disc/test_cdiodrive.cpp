// The libcdio drive, run on discs that the test writes. No CD drive exists where the tests run,
// so libcdio is opened on a fixture's cue sheet with its own image driver, which answers the same
// calls a device does (table of contents, CD-Text, catalogue, ISRCs, paranoia reads), and the
// handle is given to the drive as a device's would be. The program itself never does this: only
// a test opens libcdio on an image, and only on one it wrote.
//
// A fixture is one little-endian .bin and its .cue. Every audio frame f of the disc (counted
// from LBA 0) holds the samples (f % 30000 + 1, -(f / 30000) - 1), never silence, so a shift of
// one frame, or silence where audio belongs, changes the bytes; data sectors hold a byte pattern.

#include "platform/disc/cdiodrive.h"
#include "platform/disc/discvolume.h"
#include "platform/disc/log.h"
#include "platform/disc/tracklist.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cdio/cdio.h>

#include <sys/mman.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

struct FixtureTrack {
    bool audio = true;
    int sectors = 0;
    QByteArray isrc;
};

// A disc as its cue sheet says it. `hidden` sectors of audio before track 1's INDEX 01 are in
// the file (its INDEX 00 at the file's start).
struct FixtureDisc {
    std::vector<FixtureTrack> tracks;
    int hidden = 0;
    QByteArray title;
    QByteArray performer;
    QByteArray catalog;

    int start(size_t track) const
    {
        int at = hidden;
        for (size_t i = 0; i < track; ++i)
            at += tracks[i].sectors;
        return at;
    }
    int sectors() const { return start(tracks.size()); }
    bool audioAt(int lba) const
    {
        if (lba < 0 || lba >= sectors())
            return false;
        if (lba < hidden)
            return true;
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (lba < start(i + 1))
                return tracks[i].audio;
        }
        return false;
    }
};

// Appends frame f, or silence. Written in place: a test makes millions of them, and the
// sanitizers' allocator is slow.
void appendFrame(QByteArray& out, qint64 f, bool silence = false)
{
    char b[4];
    qToLittleEndian(qint16(silence ? 0 : f % 30000 + 1), b);
    qToLittleEndian(qint16(silence ? 0 : -(f / 30000) - 1), b + 2);
    out.append(b, 4);
}

QByteArray msf(int sectors)
{
    return QString::asprintf("%02d:%02d:%02d", sectors / (60 * 75), sectors / 75 % 60, sectors % 75)
        .toLatin1();
}

// What a track's 16-bit stereo 44100 Hz file holds after its header, read with `offset`:
// frames outside the sectors that the volume reads as audio (`from` to `to`) are silence.
QByteArray expectedAudio(int first, int sectors, int offset, int from, int to)
{
    QByteArray out;
    out.reserve(qsizetype(sectors) * 2352);
    for (qint64 i = 0; i < qint64(sectors) * 588; ++i) {
        const qint64 f = qint64(first) * 588 + i + offset;
        appendFrame(out, f, f < qint64(from) * 588 || f >= qint64(to) * 588);
    }
    return out;
}

QByteArray produce(const DiscVolume& volume, const QStringList& path)
{
    const int fd = ::memfd_create("wav", 0);
    if (fd < 0)
        return {};
    volume.writeFile(path, fd);
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    QByteArray bytes(size, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, bytes.data(), size_t(size), 0);
    ::close(fd);
    return got == size ? bytes : QByteArray();
}

QStringList exact(int track)
{
    return { QStringLiteral("Stereo"), QStringLiteral("16Bit"), QStringLiteral("44100Hz"),
        QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0')) };
}

// The fixture written to `dir`; the cue's path.
QByteArray writeFixture(const QTemporaryDir& dir, const FixtureDisc& disc)
{
    QByteArray bin;
    bin.reserve(qsizetype(disc.sectors()) * 2352);
    for (int s = 0; s < disc.sectors(); ++s) {
        if (disc.audioAt(s)) {
            for (int i = 0; i < 588; ++i)
                appendFrame(bin, qint64(s) * 588 + i);
        } else {
            for (int i = 0; i < 2352; ++i)
                bin.append(char((s * 2352 + i) * 31 + 7));
        }
    }
    QByteArray cue;
    if (!disc.catalog.isEmpty())
        cue += "CATALOG " + disc.catalog + "\n";
    if (!disc.performer.isEmpty())
        cue += "PERFORMER \"" + disc.performer + "\"\n";
    if (!disc.title.isEmpty())
        cue += "TITLE \"" + disc.title + "\"\n";
    cue += "FILE \"disque.bin\" BINARY\n";
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const FixtureTrack& t = disc.tracks[i];
        cue += QByteArray("  TRACK ") + QByteArray::number(int(i) + 1).rightJustified(2, '0')
            + (t.audio ? " AUDIO\n" : " MODE1/2352\n");
        if (!t.isrc.isEmpty())
            cue += "    ISRC " + t.isrc + "\n";
        if (i == 0 && disc.hidden > 0)
            cue += "    INDEX 00 00:00:00\n";
        cue += "    INDEX 01 " + msf(disc.start(i)) + "\n";
    }
    for (const auto& [name, bytes] : { std::pair { "disque.bin", bin }, { "disque.cue", cue } }) {
        QFile f(dir.filePath(QLatin1String(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
    }
    return QFile::encodeName(dir.filePath(QStringLiteral("disque.cue")));
}

// libcdio opened on the fixture as a device would be, behind the drive.
std::unique_ptr<CdioDrive> openFixture(const QByteArray& cue)
{
    installCdioLogHandler(); // the image driver's warnings about short pregaps go to the log
    CdIo_t* cdio = cdio_open(cue.constData(), DRIVER_BINCUE);
    return cdio ? CdioDrive::adopt(cdio, cue) : nullptr;
}

FixtureDisc fixture(std::vector<FixtureTrack> tracks, int hidden = 0, QByteArray title = {},
    QByteArray performer = {}, QByteArray catalog = {})
{
    FixtureDisc d;
    d.tracks = std::move(tracks);
    d.hidden = hidden;
    d.title = std::move(title);
    d.performer = std::move(performer);
    d.catalog = std::move(catalog);
    return d;
}

FixtureTrack audio(int sectors, QByteArray isrc = {})
{
    return { true, sectors, std::move(isrc) };
}

FixtureTrack data(int sectors)
{
    return { false, sectors, {} };
}

const std::map<QByteArray, FixtureDisc> kDiscs = {
    { "one track", fixture({ audio(40) }) },
    { "99 tracks",
        [] {
            std::vector<FixtureTrack> tracks;
            for (int i = 0; i < 99; ++i)
                tracks.push_back(audio(3 + i % 4));
            return fixture(tracks);
        }() },
    // Audio, then the data track; libcdio's image driver knows one session only, so the last
    // audio track runs up to the data track.
    { "CD-Extra", fixture({ audio(20), audio(15), data(12) }) },
    { "data first", fixture({ data(12), audio(20), audio(15) }) },
    { "CD-Text title",
        fixture({ audio(20), audio(10) }, 0, "Chansons d'hiver", "Les Nuits", "0731454776125") },
    { "ISRCs", fixture({ audio(20, "FRZ039800212"), audio(10), audio(10, "USRC17607839") }) },
    { "hidden track", fixture({ audio(20), audio(10) }, 37) },
};

} // namespace

class TestCdioDrive : public QObject {
    Q_OBJECT
private slots:
    void tableOfContents_data();
    void tableOfContents();
    void audioThroughParanoia_data();
    void audioThroughParanoia();
    void driveLengths_data();
    void driveLengths();
    void notADevice();
};

void TestCdioDrive::tableOfContents_data()
{
    QTest::addColumn<QByteArray>("disc");
    for (const auto& [name, disc] : kDiscs)
        QTest::newRow(name.constData()) << name;
}

// What libcdio says of the disc is what the fixture holds: every track with its start, kind and
// length, the lead-out, the CD-Text, the catalogue number and the ISRCs; and the track list has
// the audio tracks only.
void TestCdioDrive::tableOfContents()
{
    QFETCH(QByteArray, disc);
    const FixtureDisc& fixture = kDiscs.at(disc);
    QTemporaryDir dir;
    const auto drive = openFixture(writeFixture(dir, fixture));
    QVERIFY(drive);
    const Toc toc = drive->toc();
    QCOMPARE(toc.tracks.size(), fixture.tracks.size());
    QCOMPARE(toc.leadOut, fixture.sectors());
    std::vector<int> audio;
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        const TocTrack& t = toc.tracks[i];
        QCOMPARE(t.number, int(i) + 1);
        QCOMPARE(t.audio, fixture.tracks[i].audio);
        QCOMPARE(t.start, fixture.start(i));
        QCOMPARE(t.sectors, fixture.tracks[i].sectors);
        QCOMPARE(t.isrc, QString::fromLatin1(fixture.tracks[i].isrc));
        QVERIFY(t.runs.empty());
        if (t.audio)
            audio.push_back(t.number);
    }
    QCOMPARE(toc.tracks.front().pregap, fixture.hidden);
    QCOMPARE(toc.title, QString::fromUtf8(fixture.title));
    QCOMPARE(toc.performer, QString::fromUtf8(fixture.performer));
    QCOMPARE(toc.catalog, QString::fromLatin1(fixture.catalog));
    std::vector<int> listed;
    for (const Track& t : audioTracks(toc))
        listed.push_back(t.number);
    QCOMPARE(listed, audio);
    QVERIFY(!drive->identity().vendor.isEmpty());
}

void TestCdioDrive::audioThroughParanoia_data()
{
    QTest::addColumn<QByteArray>("disc");
    QTest::addColumn<int>("offset");
    for (const auto& [name, disc] : kDiscs) {
        for (const int offset : { 0, +6, -30, +1776 })
            QTest::addRow("%s, offset %+d", name.constData(), offset) << name << offset;
    }
}

// Each audio track's exact WAV file, read through cdio-paranoia with the read offset, holds the
// fixture's bytes; frames that fall outside the disc's audio are silence. The first, a middle
// and the last audio track are read: the disc's two ends and its inside.
void TestCdioDrive::audioThroughParanoia()
{
    QFETCH(QByteArray, disc);
    QFETCH(int, offset);
    const FixtureDisc& fixture = kDiscs.at(disc);
    QTemporaryDir dir;
    ReadOptions options;
    options.offset = offset;
    const auto volume = DiscVolume::openDrive(openFixture(writeFixture(dir, fixture)), options);
    const std::vector<Track>& tracks = volume->tracks();
    QVERIFY(!tracks.empty());
    // Sound before track 1 is the hidden track, read through paranoia like any other.
    QCOMPARE(tracks.front().number == 0, fixture.hidden > 0);
    const int from = tracks.front().firstSector;
    const int to = tracks.back().firstSector + tracks.back().sectors;
    for (const size_t i : { size_t(0), tracks.size() / 2, tracks.size() - 1 }) {
        const Track& t = tracks[i];
        const QByteArray wav = produce(*volume, exact(t.number));
        QCOMPARE(wav.size(), 44 + qint64(t.sectors) * 2352);
        if (wav.mid(44) != expectedAudio(t.firstSector, t.sectors, offset, from, to))
            QFAIL(qPrintable(QStringLiteral("track %1 differs").arg(t.number)));
    }
}

void TestCdioDrive::driveLengths_data()
{
    QTest::addColumn<QString>("kinds"); // a letter per track: a(udio) or d(ata)
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<int>("leadOut");
    QTest::addColumn<int>("lastSession");
    QTest::addColumn<QList<int>>("sectors");
    // clang-format off
    QTest::newRow("one session") << "aaa" << QList<int> { 0, 100, 250 } << 400 << -1 << QList<int> { 100, 150, 150 };
    QTest::newRow("CD-Extra: the gap before the data session")
        << "aad" << QList<int> { 0, 100, 11700 } << 12000 << 11700 << QList<int> { 100, 200, 300 };
    QTest::newRow("data in the same session: no gap")
        << "aad" << QList<int> { 0, 100, 11700 } << 12000 << -1 << QList<int> { 100, 11600, 300 };
    QTest::newRow("mixed mode, data first") << "daa" << QList<int> { 0, 300, 500 } << 700 << -1 << QList<int> { 300, 200, 200 };
    QTest::newRow("a last session of audio: no gap")
        << "aaa" << QList<int> { 0, 100, 11700 } << 12000 << 11700 << QList<int> { 100, 11600, 300 };
    QTest::newRow("a track past the lead-out has no length")
        << "aa" << QList<int> { 0, 500 } << 400 << -1 << QList<int> { 400, 0 };
    // clang-format on
}

// How a drive's starts become lengths (libcdio's image driver knows no sessions, so the gap of
// a CD-Extra disc is shown here on the rule itself).
void TestCdioDrive::driveLengths()
{
    QFETCH(QString, kinds);
    QFETCH(QList<int>, starts);
    QFETCH(int, leadOut);
    QFETCH(int, lastSession);
    QFETCH(QList<int>, sectors);
    std::vector<TocTrack> tracks;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        TocTrack t;
        t.number = int(i) + 1;
        t.audio = kinds[i] == u'a';
        t.start = starts[i];
        tracks.push_back(t);
    }
    setDriveLengths(tracks, leadOut, lastSession);
    QList<int> got;
    for (const TocTrack& t : tracks)
        got.append(t.sectors);
    QCOMPARE(got, sectors);
    Toc toc;
    toc.tracks = tracks;
    toc.leadOut = leadOut;
    for (const Track& t : audioTracks(toc)) {
        QVERIFY(t.sectors > 0);
        QVERIFY(tracks[size_t(t.number - 1)].audio);
    }
}

void TestCdioDrive::notADevice()
{
    QTemporaryDir dir;
    const QByteArray cue = writeFixture(dir, kDiscs.at("one track"));
    // The program's own way in opens devices only: an image is refused before libcdio sees it.
    QVERIFY(!isCdDevice(cue));
    QVERIFY_THROWS_EXCEPTION(PlatformError, CdioDrive::open(cue));
    QVERIFY_THROWS_EXCEPTION(PlatformError, CdioDrive::open(cue + ".absent"));
}

QTEST_GUILESS_MAIN(TestCdioDrive)
#include "test_cdiodrive.moc"
