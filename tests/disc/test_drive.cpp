// Reading a CD drive: read offsets, retries, the kept audio, the drive's own setting.
//
// The fixture is a disc the test writes: three audio tracks of 10 sectors each (LBA 0, 10, 20;
// lead-out 30) in one little-endian .bin with its .cue. Every frame f of the disc holds the
// samples (f % 30000 + 1, -(f / 30000) - 1), never silence, so a shift of one frame, or a frame
// of silence where audio belongs, changes the bytes. The disc is read as an image, or through
// the simulated drive (the same image behind the drive interface, counting the sectors read).

#include "platform/disc/discvolume.h"
#include "platform/disc/drivesettings.h"
#include "platform/disc/keptaudio.h"
#include "tests/onecore.h"
#include "tests/support/simulateddrive.h"
#include "tests/support/testpeek.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <optional>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

constexpr int kTrackSectors = 10;
constexpr int kDiscFrames = 3 * kTrackSectors * 588;
constexpr qint64 kTrackBytes = qint64(kTrackSectors) * 2352;
const QStringList kExact = { QStringLiteral("Stereo"), QStringLiteral("16Bit"),
    QStringLiteral("44100Hz"), QStringLiteral("Piste01.wav") };

QStringList exact(int track)
{
    QStringList path = kExact;
    path.back() = QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0'));
    return path;
}

QStringList mono8(int track)
{
    return { QStringLiteral("Mono"), QStringLiteral("8Bit"), QStringLiteral("11025Hz"),
        QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0')) };
}

// Appends frame f of a disc of discFrames frames (silence off the disc). Written in place: a
// test makes millions of them, and the sanitizers' allocator is slow.
void appendFrame(QByteArray& out, qint64 f, qint64 discFrames = kDiscFrames)
{
    char b[4];
    const bool inside = f >= 0 && f < discFrames;
    qToLittleEndian(qint16(inside ? f % 30000 + 1 : 0), b);
    qToLittleEndian(qint16(inside ? -(f / 30000) - 1 : 0), b + 2);
    out.append(b, 4);
}

// What the 16-bit stereo 44100 Hz file of a track holds after its header, read with an offset.
QByteArray expectedAudio(int track, int offset, int trackSectors = kTrackSectors)
{
    QByteArray out;
    out.reserve(qsizetype(trackSectors) * 2352);
    const qint64 first = qint64(track - 1) * trackSectors * 588;
    for (qint64 i = 0; i < qint64(trackSectors) * 588; ++i)
        appendFrame(out, first + i + offset, qint64(3) * trackSectors * 588);
    return out;
}

QByteArray msf(int sectors)
{
    return QString::asprintf("%02d:%02d:%02d", sectors / (60 * 75), sectors / 75 % 60, sectors % 75)
        .toLatin1();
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

struct Disc {
    QTemporaryDir dir;
    QByteArray cue = QFile::encodeName(dir.filePath(QStringLiteral("disque.cue")));
    QByteArray kept = QFile::encodeName(dir.filePath(QStringLiteral("cache/conwav")));

    explicit Disc(int trackSectors = kTrackSectors)
    {
        QByteArray bin;
        const qint64 frames = qint64(3) * trackSectors * 588;
        bin.reserve(frames * 4);
        for (qint64 f = 0; f < frames; ++f)
            appendFrame(bin, f, frames);
        write(QStringLiteral("disque.bin"), bin);
        write(QStringLiteral("disque.cue"),
            "FILE \"disque.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 "
                + msf(trackSectors)
                + "\n"
                  "  TRACK 03 AUDIO\n    INDEX 01 "
                + msf(2 * trackSectors) + "\n");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    std::unique_ptr<SimulatedDrive> drive(DriveIdentity identity = {}) const
    {
        if (identity.model.isEmpty())
            identity
                = { QStringLiteral("SIMUL"), QStringLiteral("CD-R 52X"), QStringLiteral("1.0") };
        return std::make_unique<SimulatedDrive>(cue, identity);
    }
    ReadOptions keeping(qint64 limit = kDefaultKeptBytes) const
    {
        ReadOptions o;
        o.keptAudio = kept;
        o.keptBytes = limit;
        return o;
    }
    // The kept audio files of every disc, as "folder/01.pcm".
    QStringList keptFiles() const
    {
        QStringList files;
        QDir base(QFile::decodeName(kept));
        for (const QString& disc : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& f :
                QDir(base.filePath(disc)).entryList({ QStringLiteral("*.pcm") }))
                files.append(disc + u'/' + f);
        }
        return files;
    }
};

// A volume over the simulated drive, and the drive's counters.
struct DriveVolume {
    std::shared_ptr<SimulatedDrive::Counters> seen;
    std::unique_ptr<DiscVolume> volume;
};

DriveVolume overDrive(std::unique_ptr<SimulatedDrive> drive, const ReadOptions& options)
{
    DriveVolume v;
    v.seen = drive->counters();
    v.volume = DiscVolume::openDrive(std::move(drive), options);
    return v;
}

mode_t modeOf(const QByteArray& path)
{
    struct stat st { };
    ::lstat(path.constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TestDrive : public QObject {
    Q_OBJECT
private slots:
    void offsetTable_data();
    void offsetTable();
    void offsetAfterADataTrack_data();
    void offsetAfterADataTrack();
    void sectorsReadPerConversion();
    void offsetReadsEachSectorOnce();
    void retriesThenTheWholeFileFails();
    void keptAudioBound();
    void keptAudioIsOwnerOnly();
    void keptAudioOthersCouldWriteIsNotUsed_data();
    void keptAudioOthersCouldWriteIsNotUsed();
    void makingRoomSparesADiscBeingKept();
    void damagedKeptAudioIsReadAgain();
    void readAudioGivesTheTrackInOrder_data();
    void readAudioGivesTheTrackInOrder();
    void settingChosenByModel_data();
    void settingChosenByModel();
    void settingsFile_data();
    void settingsFile();
    void hiddenTrack_data();
    void hiddenTrack();
    void hiddenTrackOnADrive();
};

void TestDrive::offsetTable_data()
{
    QTest::addColumn<bool>("drive");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("track");
    for (const bool drive : { false, true }) {
        for (const int offset : { 0, +6, -30, +1776, -1164 }) {
            for (const int track : { 1, 2, 3 }) {
                const char* where = track == 1 ? "the disc's start"
                    : track == 3               ? "the disc's end"
                                               : "the middle";
                QTest::addRow("%+d at %s, %s", offset, where, drive ? "simulated drive" : "image")
                    << drive << offset << track;
            }
        }
    }
}

// Output frame i is the disc's frame first + i + offset; frames off the disc are silence; the
// length stays.
void TestDrive::offsetTable()
{
    QFETCH(bool, drive);
    QFETCH(int, offset);
    QFETCH(int, track);
    Disc disc;
    ReadOptions options;
    options.offset = offset;
    const auto volume = drive ? DiscVolume::openDrive(disc.drive(), options)
                              : DiscVolume::open(disc.cue, options);
    const QByteArray wav = produce(*volume, exact(track));
    QCOMPARE(wav.size(), 44 + kTrackBytes);
    QCOMPARE(volume->stat(exact(track))->size, 44 + kTrackBytes);
    QVERIFY(wav.mid(44) == expectedAudio(track, offset));
    // Only an unshifted image is offered to the kernel as byte ranges of its file.
    QCOMPARE(TestPeek::ranges(*volume, volume->tracks()[size_t(track - 1)]).has_value(),
        !drive && offset == 0);
}

void TestDrive::offsetAfterADataTrack_data()
{
    QTest::addColumn<int>("offset");
    for (const int offset : { 0, +6, -30, -1176 })
        QTest::addRow("%+d", offset) << offset;
}

// An image whose audio follows a data track converts with a read offset: what would come from
// the data track, or from past the disc's end, is silence.
void TestDrive::offsetAfterADataTrack()
{
    QFETCH(int, offset);
    QTemporaryDir dir;
    constexpr int kData = 20;
    constexpr int kAudio = 20;
    constexpr qint64 kAudioFrames = qint64(kAudio) * 588;
    QByteArray bin(qsizetype(kData) * 2352, char(0xaa));
    for (qint64 f = 0; f < kAudioFrames; ++f)
        appendFrame(bin, f, kAudioFrames);
    QFile b(dir.filePath(QStringLiteral("mixte.bin")));
    QVERIFY(b.open(QIODevice::WriteOnly) && b.write(bin) == bin.size());
    b.close();
    QFile c(dir.filePath(QStringLiteral("mixte.cue")));
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write("FILE \"mixte.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 "
        + msf(kData) + "\n");
    c.close();
    ReadOptions options;
    options.offset = offset;
    const auto volume = DiscVolume::open(QFile::encodeName(c.fileName()), options);
    QCOMPARE(volume->tracks().size(), size_t(1));
    const QByteArray wav = produce(*volume, exact(2)); // named by its number on the disc
    QByteArray expected;
    for (qint64 f = 0; f < kAudioFrames; ++f)
        appendFrame(expected, f + offset, kAudioFrames);
    QCOMPARE(wav.size(), 44 + expected.size());
    QVERIFY(wav.mid(44) == expected);
}

void TestDrive::sectorsReadPerConversion()
{
    Disc disc;
    // Without the kept audio, every conversion reads the track again.
    {
        const DriveVolume plain = overDrive(disc.drive(), ReadOptions());
        produce(*plain.volume, exact(2));
        produce(*plain.volume, mono8(2));
        QCOMPARE(plain.seen->sectorsRead, 2 * kTrackSectors);
    }
    // With it, the first quality reads the track once (and with an offset one sector more);
    // further qualities, repeated conversions and a later session read nothing.
    ReadOptions options = disc.keeping();
    options.offset = 6;
    QByteArray first;
    {
        const DriveVolume v = overDrive(disc.drive(), options);
        first = produce(*v.volume, exact(2));
        QCOMPARE(v.seen->sectorsRead, kTrackSectors + 1);
        const QByteArray mono = produce(*v.volume, mono8(2));
        QCOMPARE(produce(*v.volume, exact(2)), first);
        QCOMPARE(v.seen->sectorsRead, kTrackSectors + 1);
        QCOMPARE(mono.size(), 44 + kTrackSectors * 588 / 4);
    }
    QVERIFY(first.mid(44) == expectedAudio(2, 6));
    const DriveVolume later = overDrive(disc.drive(), options);
    QCOMPARE(produce(*later.volume, exact(2)), first);
    QCOMPARE(later.seen->sectorsRead, 0);
    // The same bytes as an image gives, kept or not.
    ReadOptions image;
    image.offset = 6;
    QCOMPARE(
        produce(*DiscVolume::open(disc.cue, image), mono8(2)), produce(*later.volume, mono8(2)));
    // Another offset is another reading: it is not taken from what was kept.
    options.offset = -30;
    const DriveVolume shifted = overDrive(disc.drive(), options);
    QVERIFY(produce(*shifted.volume, exact(2)).mid(44) == expectedAudio(2, -30));
    QCOMPARE(shifted.seen->sectorsRead, kTrackSectors + 1);
}

// Across chunks too: a track of 150 sectors read with an offset reads 151, each once.
void TestDrive::offsetReadsEachSectorOnce()
{
    Disc disc(150);
    for (const int offset : { +6, -1164 }) {
        ReadOptions options;
        options.offset = offset;
        const DriveVolume v = overDrive(disc.drive(), options);
        QVERIFY(produce(*v.volume, exact(2)).mid(44) == expectedAudio(2, offset, 150));
        QCOMPARE(v.seen->sectorsRead, 151);
    }
}

void TestDrive::retriesThenTheWholeFileFails()
{
    Disc disc;
    constexpr int kScratch = 14; // in track 2
    // A sector that reads at the 20th try: the file is whole and exact, and kept.
    {
        auto drive = disc.drive();
        drive->failSector(kScratch, 19);
        const DriveVolume v = overDrive(std::move(drive), disc.keeping());
        QVERIFY(produce(*v.volume, exact(2)).mid(44) == expectedAudio(2, 0));
        QCOMPARE(v.seen->failedReads, 19);
        QCOMPARE(disc.keptFiles().size(), 1);
    }
    QVERIFY(QDir(QFile::decodeName(disc.kept)).removeRecursively());
    // One that never reads: the whole file fails, and nothing of the track is kept.
    auto drive = disc.drive();
    drive->failSector(kScratch, 20);
    const DriveVolume v = overDrive(std::move(drive), disc.keeping());
    QVERIFY_THROWS_EXCEPTION(PlatformError, produce(*v.volume, exact(2)));
    QCOMPARE(v.seen->failedReads, 20);
    QCOMPARE(disc.keptFiles(), QStringList());
    QVERIFY(QDir(QFile::decodeName(disc.kept)).entryList({ QStringLiteral("*.tmp") }).isEmpty());
    // Read again later, when the sector gives way, it is read from the drive.
    const qint64 before = v.seen->sectorsRead;
    QVERIFY(produce(*v.volume, exact(2)).mid(44) == expectedAudio(2, 0));
    QCOMPARE(v.seen->sectorsRead - before, kTrackSectors);
}

// Three discs (the same image read with three offsets, of whole sectors, has three keys), room
// for two tracks: keeping the third goes without the disc used least recently.
void TestDrive::keptAudioBound()
{
    Disc disc;
    const qint64 limit = 2 * kTrackBytes + 2048; // two tracks, their checks and keys
    auto reader = [&](int offset) {
        ReadOptions o = disc.keeping(limit);
        o.offset = offset;
        return overDrive(disc.drive(), o);
    };
    const DriveVolume a = reader(0), b = reader(588), c = reader(1176);
    produce(*a.volume, exact(1));
    produce(*b.volume, exact(1));
    produce(*a.volume, exact(1)); // a is used again: b is now the one used least recently
    QCOMPARE(a.seen->sectorsRead, kTrackSectors);
    produce(*c.volume, exact(1));
    QCOMPARE(disc.keptFiles().size(), 2);

    const DriveVolume a2 = reader(0), b2 = reader(588);
    produce(*a2.volume, exact(1));
    QCOMPARE(a2.seen->sectorsRead, 0);
    produce(*b2.volume, exact(1));
    QCOMPARE(b2.seen->sectorsRead, kTrackSectors);

    // A track larger than the whole room is never kept.
    const DriveVolume tiny = overDrive(disc.drive(), disc.keeping(kTrackBytes - 1));
    produce(*tiny.volume, exact(3));
    produce(*tiny.volume, exact(3));
    QCOMPARE(tiny.seen->sectorsRead, 2 * kTrackSectors);
}

void TestDrive::keptAudioIsOwnerOnly()
{
    Disc disc;
    {
        const DriveVolume v = overDrive(disc.drive(), disc.keeping());
        produce(*v.volume, exact(1));
    }
    QCOMPARE(modeOf(disc.kept), mode_t(0700));
    const QStringList kept = disc.keptFiles();
    QCOMPARE(kept.size(), 1);
    const QByteArray folder = disc.kept + '/' + QFile::encodeName(kept[0].section(u'/', 0, 0));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(disc.kept + '/' + QFile::encodeName(kept[0])), mode_t(0600));

    // A folder opened to others is closed again.
    QCOMPARE(::chmod(disc.kept.constData(), 0755), 0);
    overDrive(disc.drive(), disc.keeping());
    QCOMPARE(modeOf(disc.kept), mode_t(0700));

    // A link where the folder should be is never written through: nothing is kept, and the
    // drive is read each time, with the same bytes.
    const QByteArray elsewhere = QFile::encodeName(disc.dir.filePath(QStringLiteral("elsewhere")));
    QCOMPARE(::mkdir(elsewhere.constData(), 0700), 0);
    ReadOptions through = disc.keeping();
    through.keptAudio = QFile::encodeName(disc.dir.filePath(QStringLiteral("link")));
    QCOMPARE(::symlink(elsewhere.constData(), through.keptAudio.constData()), 0);
    const DriveVolume v = overDrive(disc.drive(), through);
    QVERIFY(produce(*v.volume, exact(1)).mid(44) == expectedAudio(1, 0));
    produce(*v.volume, exact(1));
    QCOMPARE(v.seen->sectorsRead, 2 * kTrackSectors);
    QCOMPARE(QDir(QFile::decodeName(elsewhere)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

// Kept audio that another user could have put there (the folders or the files writable by
// others, or a file of someone else's) is never used: the track is read from the drive, and the
// bytes are the disc's.
void TestDrive::keptAudioOthersCouldWriteIsNotUsed_data()
{
    QTest::addColumn<QString>("what"); // "cache", "disc", "file", or "link" (the file made one)
    QTest::addColumn<int>("mode"); // -1: the owner changes instead
    // clang-format off
    QTest::newRow("cache folder writable by all")    << QStringLiteral("cache") << 0777;
    QTest::newRow("cache folder writable by group")  << QStringLiteral("cache") << 0770;
    QTest::newRow("disc folder writable by all")     << QStringLiteral("disc")  << 0777;
    QTest::newRow("kept file writable by all")       << QStringLiteral("file")  << 0666;
    QTest::newRow("kept file writable by group")     << QStringLiteral("file")  << 0660;
    QTest::newRow("kept file of another user")       << QStringLiteral("file")  << -1;
    QTest::newRow("kept file a link to its copy")    << QStringLiteral("link")  << 0600;
    // clang-format on
}

void TestDrive::keptAudioOthersCouldWriteIsNotUsed()
{
    QFETCH(QString, what);
    QFETCH(int, mode);
    Disc disc;
    {
        const DriveVolume v = overDrive(disc.drive(), disc.keeping());
        produce(*v.volume, exact(1));
    }
    const QStringList kept = disc.keptFiles();
    QCOMPARE(kept.size(), 1);
    const QByteArray target = what == u"cache" ? disc.kept
        : what == u"disc" ? disc.kept + '/' + QFile::encodeName(kept[0].section(u'/', 0, 0))
                          : disc.kept + '/' + QFile::encodeName(kept[0]);
    if (what == u"link") {
        const QByteArray copy = disc.kept + "/copy.pcm";
        QCOMPARE(::rename(target.constData(), copy.constData()), 0);
        QCOMPARE(::symlink(copy.constData(), target.constData()), 0);
    } else if (mode >= 0) {
        QCOMPARE(::chmod(target.constData(), mode_t(mode)), 0);
    } else if (::chown(target.constData(), 65534, 65534) != 0) {
        QSKIP("changing a file's owner needs privileges this test does not have");
    }

    const DriveVolume v = overDrive(disc.drive(), disc.keeping());
    QVERIFY(produce(*v.volume, exact(1)).mid(44) == expectedAudio(1, 0));
    QCOMPARE(v.seen->sectorsRead, kTrackSectors);
}

// Room made for a new disc never takes the folder of a disc that another running program is
// keeping a track of, although it was used least recently: that program's track is kept whole.
// (Each KeptAudio opens files of its own, so its locks are as another program's.)
void TestDrive::makingRoomSparesADiscBeingKept()
{
    Disc disc;
    const qint64 limit = 2 * kTrackBytes + kTrackBytes / 2;
    std::vector<int16_t> samples(size_t(2 * kTrackSectors) * 588 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 37);
    const auto keep = [&](KeptAudio& kept, int number, int sectors) {
        std::unique_ptr<KeptAudio::Writer> writer = kept.keep(number, sectors);
        if (writer)
            writer->transfer(samples.data(), sectors);
        return writer;
    };

    // Disc A, used first: a track kept, the next one being kept.
    KeptAudio running(disc.kept, QByteArrayLiteral("disc A"), limit);
    const std::unique_ptr<KeptAudio::Writer> first = keep(running, 1, kTrackSectors);
    QVERIFY(first);
    first->commit();
    const std::unique_ptr<KeptAudio::Writer> pending = keep(running, 2, kTrackSectors);
    QVERIFY(pending);

    // Disc B's track of two tracks' length leaves no room for A's: the track just kept gives
    // way, and disc A stays whole.
    KeptAudio other(disc.kept, QByteArrayLiteral("disc B"), limit);
    const std::unique_ptr<KeptAudio::Writer> made = keep(other, 1, 2 * kTrackSectors);
    QVERIFY(made);
    made->commit();
    QVERIFY(!other.find(1, 2 * kTrackSectors));

    pending->commit();
    for (const int track : { 1, 2 }) {
        const std::unique_ptr<KeptAudio::Track> kept = running.find(track, kTrackSectors);
        QVERIFY2(kept, qPrintable(QStringLiteral("track %1").arg(track)));
        std::vector<int16_t> back(size_t(kTrackSectors) * 588 * 2);
        QVERIFY(kept->transfer(back.data(), kTrackSectors));
        QVERIFY(std::equal(back.begin(), back.end(), samples.begin()));
    }
}

void TestDrive::damagedKeptAudioIsReadAgain()
{
    Disc disc;
    const DriveVolume v = overDrive(disc.drive(), disc.keeping());
    const QByteArray good = produce(*v.volume, exact(3));
    const QString pcm = QFile::decodeName(disc.kept) + u'/' + disc.keptFiles().at(0);
    QFile f(pcm);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(kTrackBytes - 100));
    QCOMPARE(f.write("x", 1), 1);
    f.close();
    // The damage shows as the chunk is read back: the file starts again from the drive.
    QCOMPARE(produce(*v.volume, mono8(3)).size(), 44 + kTrackSectors * 588 / 4);
    QCOMPARE(v.seen->sectorsRead, 2 * kTrackSectors);
    QCOMPARE(produce(*v.volume, exact(3)), good);
    QCOMPARE(v.seen->sectorsRead, 2 * kTrackSectors);
}

namespace {

// What a consumer of a track's audio (a checksum) is given.
struct Collected : AudioSink {
    int begins = 0;
    QByteArray audio;
    void begin() override
    {
        ++begins;
        audio.clear();
    }
    void take(const int16_t* samples, int sectors) override
    {
        QVERIFY(sectors > 0 && sectors <= 64);
        audio.append(reinterpret_cast<const char*>(samples), qsizetype(sectors) * 2352);
    }
};

} // namespace

void TestDrive::readAudioGivesTheTrackInOrder_data()
{
    QTest::addColumn<bool>("oneCore");
    QTest::newRow("each piece read ahead on a thread") << false;
    QTest::newRow("one core: read as it is asked for") << true;
}

// readAudio() gives a consumer the track's audio once, in order, with the offset, whether from
// the drive or from the kept audio; kept audio found damaged part-way starts it again.
void TestDrive::readAudioGivesTheTrackInOrder()
{
    QFETCH(bool, oneCore);
    std::optional<conwav::testing::OneCore> one;
    if (oneCore) {
        one.emplace();
        if (!one->set())
            QSKIP("the process cannot be kept to one core here");
    }
    Disc disc(150); // three chunks a track
    ReadOptions options = disc.keeping();
    options.offset = -30;
    const DriveVolume v = overDrive(disc.drive(), options);
    const Track track = v.volume->tracks()[1];
    QByteArray want = expectedAudio(2, -30, 150);
    // Samples in the machine's order, as the fixture's little-endian bytes.
    qFromLittleEndian<qint16>(want.constData(), want.size() / 2, want.data());
    Collected fromDrive;
    v.volume->readAudio(track, fromDrive);
    QCOMPARE(fromDrive.begins, 1);
    QVERIFY(fromDrive.audio == want);
    QCOMPARE(v.seen->sectorsRead, 151);
    Collected fromKept;
    v.volume->readAudio(track, fromKept);
    QVERIFY(fromKept.audio == want);
    QCOMPARE(v.seen->sectorsRead, 151);
    // A damaged last chunk: the kept copy is dropped and the track read again.
    const QString pcm = QFile::decodeName(disc.kept) + u'/' + disc.keptFiles().at(0);
    QFile f(pcm);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(f.size() - 100));
    QCOMPARE(f.write("x", 1), 1);
    f.close();
    Collected again;
    v.volume->readAudio(track, again);
    QCOMPARE(again.begins, 2);
    QVERIFY(again.audio == want);
    QCOMPARE(v.seen->sectorsRead, 2 * 151);
}

void TestDrive::settingChosenByModel_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<int>("offset");
    // clang-format off
    QTest::newRow("model, any revision") << "PLEXTOR" << "DVDR PX-716A" << "1.11" << 30;
    QTest::newRow("its revision first") << "HL-DT-ST" << "DVDRAM GH24NSD1" << "LG00" << 6;
    QTest::newRow("another revision") << "HL-DT-ST" << "DVDRAM GH24NSD1" << "LG01" << 667;
    QTest::newRow("same model, other vendor") << "ASUS" << "DVDRAM GH24NSD1" << "LG00" << 0;
    QTest::newRow("spaces at the ends, as drives pad them") << "PLEXTOR " << " DVDR PX-716A " << "1.11" << 30;
    QTest::newRow("unknown drive") << "TSSTcorp" << "CDDVDW SH-224DB" << "SB00" << 0;
    // clang-format on
}

void TestDrive::settingChosenByModel()
{
    QFETCH(QString, vendor);
    QFETCH(QString, model);
    QFETCH(QString, revision);
    QFETCH(int, offset);
    Disc disc;
    disc.write(QStringLiteral("drives.conf"),
        "# drives of the house\n"
        "[drive]\nvendor = HL-DT-ST\nmodel = DVDRAM GH24NSD1\noffset = +667\n"
        "[drive]\nvendor = HL-DT-ST\nmodel = DVDRAM GH24NSD1\nrevision = LG00\noffset = +6\n"
        "[drive]\nvendor=PLEXTOR\nmodel=DVDR PX-716A\noffset=+30 # from the list\n");
    ReadOptions options;
    options.driveSettings = QFile::encodeName(disc.dir.filePath(QStringLiteral("drives.conf")));
    const auto volume = DiscVolume::openDrive(disc.drive({ vendor, model, revision }), options);
    QVERIFY(produce(*volume, exact(1)).mid(44) == expectedAudio(1, offset));
    // An offset given for the drive itself wins over its setting.
    options.offset = -1164;
    QVERIFY(
        produce(*DiscVolume::openDrive(disc.drive({ vendor, model, revision }), options), exact(3))
            .mid(44)
        == expectedAudio(3, -1164));
}

void TestDrive::settingsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("offsets"); // "model=offset" per setting, in order
    QTest::addColumn<QString>("warned"); // the log's warnings: "line: what", comma-separated
    // clang-format off
    QTest::newRow("empty") << QByteArray() << "" << "";
    QTest::newRow("keys in any case, CRLF") << QByteArray("[Drive]\r\nVendor = A\r\nMODEL = M\r\nOffset = -30\r\n") << "M=-30" << "";
    QTest::newRow("no model fits nothing") << QByteArray("[drive]\nvendor = A\noffset = 6\n") << "" << "";
    QTest::newRow("offset not a number") << QByteArray("[drive]\nmodel = M\noffset = six\n") << "M=none" << "3: offset";
    QTest::newRow("offset out of range") << QByteArray("# mine\n[drive]\nmodel = M\noffset = +99999\n") << "M=none" << "4: offset";
    QTest::newRow("keys outside a section") << QByteArray("model = M\noffset = 6\n[other]\nmodel = N\n") << "" << "1: outside, 2: outside, 3: section, 4: outside";
    QTest::newRow("line without =") << QByteArray("[drive]\nmodel M\nmodel = N\noffset = 0\n") << "N=0" << "2: setting";
    QTest::newRow("unknown key") << QByteArray("[drive]\nmodel = N\nofset = 6\n") << "N=none" << "3: unknown";
    // clang-format on
}

void TestDrive::settingsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, offsets);
    QFETCH(QString, warned);
    const QMap<QString, QString> texts {
        { QStringLiteral("offset"),
            QStringLiteral("not a read offset \\(a whole number of samples from -5880 to "
                           "\\+5880\\): the drive reads with offset 0") },
        { QStringLiteral("outside"), QStringLiteral("outside a \\[drive\\] section: ignored") },
        { QStringLiteral("section"), QStringLiteral("not a \\[drive\\] section: ignored") },
        { QStringLiteral("setting"), QStringLiteral("not a setting \\(key = value\\): ignored") },
        { QStringLiteral("unknown"), QStringLiteral("unknown setting: ignored") },
    };
    for (const QString& w : warned.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList parts = w.split(QStringLiteral(": "));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^drives\\.conf, line %1: %2$")
                                   .arg(parts.at(0), texts.value(parts.at(1)))));
    }
    QTest::failOnWarning(QRegularExpression(QStringLiteral("drives\\.conf")));
    QStringList got;
    for (const DriveSetting& s : parseDriveSettings(text))
        got.append(s.drive.model + u'='
            + (s.offset ? QString::number(*s.offset) : QStringLiteral("none")));
    QCOMPARE(got.join(u' '), offsets);
}

namespace {

constexpr int kHidden = 7; // sectors before track 1

// A disc whose track 1 (10 sectors) starts at LBA 7, then track 2 (10 sectors); the bin holds
// the 7 sectors first, with sound or with digital silence, unless `pregapInBin` is false.
struct HiddenDisc {
    QTemporaryDir dir;
    QByteArray bin;

    HiddenDisc(bool sound, bool pregapInBin, const QByteArray& sheetName, const QByteArray& sheet)
    {
        const qint64 frames = qint64(kHidden + 20) * 588;
        for (qint64 f = pregapInBin ? 0 : kHidden * 588; f < frames; ++f)
            appendFrame(bin, f, !sound && f < kHidden * 588 ? 0 : frames); // 0: silence
        write("disque.bin", bin);
        write(sheetName, sheet);
    }
    void write(const QByteArray& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray path(const QByteArray& name) const
    {
        return QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
    }
    // The bytes of track 1 and of what comes before it, as the disc holds them.
    QByteArray hidden() const { return bin.left(kHidden * 2352); }
    QByteArray track1() const { return bin.mid(bin.size() - 20 * 2352, 10 * 2352); }
};

QStringList rootNames(const DiscVolume& volume)
{
    QStringList names;
    for (const Entry& e : volume.list({}))
        names << e.name;
    return names;
}

} // namespace

void TestDrive::hiddenTrack_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<bool>("sound"); // what the bin holds before track 1
    QTest::addColumn<bool>("pregapInBin");
    QTest::addColumn<bool>("drive");
    QTest::addColumn<bool>("hidden");
    const QByteArray index00
        = "FILE \"disque.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
          "    INDEX 01 00:00:07\n  TRACK 02 AUDIO\n    INDEX 01 00:00:17\n";
    const QByteArray noIndex00 = "FILE \"disque.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                 "    INDEX 01 00:00:07\n  TRACK 02 AUDIO\n    INDEX 01 00:00:17\n";
    const QByteArray toc
        = "CD_DA\nTRACK AUDIO\nFILE \"disque.bin\" SWAP 0 00:00:17\nSTART 00:00:07\n"
          "TRACK AUDIO\nFILE \"disque.bin\" SWAP 00:00:17 00:00:10\n";
    const QByteArray inserted
        = "FILE \"disque.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:00:07\n"
          "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n";
    // clang-format off
    QTest::newRow("cue, INDEX 00 in the file") << QByteArray("d.cue") << index00 << true << true << false << true;
    QTest::newRow("cue, on the simulated drive") << QByteArray("d.cue") << index00 << true << true << true << true;
    QTest::newRow("cue, sound before INDEX 01 without INDEX 00") << QByteArray("d.cue") << noIndex00 << true << true << false << true;
    QTest::newRow("cdrdao toc, START") << QByteArray("d.toc") << toc << true << true << false << true;
    QTest::newRow("cdrdao toc, on the simulated drive") << QByteArray("d.toc") << toc << true << true << true << true;
    QTest::newRow("pregap of digital silence") << QByteArray("d.cue") << index00 << false << true << false << false;
    QTest::newRow("pregap of digital silence, simulated drive") << QByteArray("d.cue") << index00 << false << true << true << false;
    QTest::newRow("PREGAP the sheet inserts") << QByteArray("d.cue") << inserted << true << false << false << false;
    // clang-format on
}

// A pregap before track 1 that holds sound is track 0, Piste00, first, made like any track; one
// of silence, or that the image does not hold, leaves the disc as it was.
void TestDrive::hiddenTrack()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, sheet);
    QFETCH(bool, sound);
    QFETCH(bool, pregapInBin);
    QFETCH(bool, drive);
    QFETCH(bool, hidden);
    const HiddenDisc disc(sound, pregapInBin, name, sheet);
    const auto volume = drive
        ? DiscVolume::openDrive(
            std::make_unique<SimulatedDrive>(disc.path(name), DriveIdentity {}), ReadOptions())
        : DiscVolume::open(disc.path(name));
    const QStringList tracks { QStringLiteral("Piste01.cda"), QStringLiteral("Piste02.cda") };
    const QStringList folders { QStringLiteral("Mono"), QStringLiteral("Stereo") };
    QCOMPARE(rootNames(*volume),
        (hidden ? QStringList { QStringLiteral("Piste00.cda") } : QStringList()) + tracks
            + folders);
    QVERIFY(produce(*volume, exact(1)).mid(44) == disc.track1());
    if (!hidden) {
        QVERIFY(!volume->stat({ QStringLiteral("Piste00.cda") }));
        QVERIFY(!volume->stat(exact(0)));
        return;
    }
    QVERIFY(produce(*volume, exact(0)).mid(44) == disc.hidden());
    QCOMPARE(volume->stat(mono8(0))->size, 44 + kHidden * 147);
    QCOMPARE(produce(*volume, mono8(0)).size(), 44 + kHidden * 147);
    // Its entry: track 0, from LBA 0 (00:02:00), 7 sectors long.
    const QByteArray cda = produce(*volume, { QStringLiteral("piste00.cda") });
    QCOMPARE(cda.size(), 44);
    QCOMPARE(qFromLittleEndian<quint16>(cda.constData() + 22), 0);
    QCOMPARE(qFromLittleEndian<quint32>(cda.constData() + 28), 0u);
    QCOMPARE(qFromLittleEndian<quint32>(cda.constData() + 32), quint32(kHidden));
    QCOMPARE(cda.mid(36, 4), QByteArray("\x00\x02\x00\x00", 4));
    // Track 1's frames before its start, with a read offset, are the hidden track's.
    ReadOptions early;
    early.offset = -30;
    const auto shifted = DiscVolume::open(disc.path(name), early);
    QVERIFY(produce(*shifted, exact(1)).mid(44, 30 * 4) == disc.hidden().right(30 * 4));
}

// A drive that cannot read before track 1 shows no Piste00 and says why; a hidden track kept
// from a drive is known again without reading the disc.
void TestDrive::hiddenTrackOnADrive()
{
    const HiddenDisc disc(true, true, "d.cue",
        "FILE \"disque.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
        "    INDEX 01 00:00:07\n  TRACK 02 AUDIO\n    INDEX 01 00:00:17\n");
    auto blind = std::make_unique<SimulatedDrive>(disc.path("d.cue"), DriveIdentity {});
    blind->failSector(0, 1000);
    ReadOptions options;
    options.attempts = 3;
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("no hidden track: the 7 sectors before track 1 cannot "
                                          "be read .*secteur 0")));
    const auto volume = DiscVolume::openDrive(std::move(blind), options);
    QCOMPARE(rootNames(*volume).first(), QStringLiteral("Piste01.cda"));
    QVERIFY(produce(*volume, exact(1)).mid(44) == disc.track1());

    ReadOptions keeping;
    keeping.keptAudio = disc.path("cache");
    {
        const DriveVolume v = overDrive(
            std::make_unique<SimulatedDrive>(disc.path("d.cue"), DriveIdentity {}), keeping);
        QCOMPARE(v.seen->sectorsRead, kHidden); // its first chunk: all of it
        QVERIFY(produce(*v.volume, exact(0)).mid(44) == disc.hidden());
    }
    const DriveVolume again = overDrive(
        std::make_unique<SimulatedDrive>(disc.path("d.cue"), DriveIdentity {}), keeping);
    QCOMPARE(rootNames(*again.volume).first(), QStringLiteral("Piste00.cda"));
    QCOMPARE(again.seen->sectorsRead, 0);
}

QTEST_GUILESS_MAIN(TestDrive)
#include "test_drive.moc"
