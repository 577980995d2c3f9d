// Disc images opened from files the test writes: the sheet's folder "disque/" inside a scratch
// folder that also holds "x.bin", a file the sheet must never reach. Audio is a known pattern
// (each sample tells its file and its frame), written raw, big endian, as WAVE or as FLAC with
// libsndfile, so that every track's bytes can be checked against the disc the sheet describes.

#include "platform/disc/discvolume.h"
#include "platform/error.h"
#include "platform/printable.h"
#include "tests/support/testpeek.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

// A CD sector holds 1/75 s of audio: 588 stereo frames of 4 bytes make 2352 bytes. One frame of a
// sheet's MM:SS:FF time is therefore one sector, and "00:00:02" in the sheets below means 2
// sectors.
constexpr int kSector = 2352;

// `sectors` sectors of 16-bit stereo little-endian samples, distinct for each `seed`.
QByteArray pattern(int sectors, int seed)
{
    // The bytes are left uninitialized because the loop sets all of them: kSector is even, so size
    // / 2 samples cover the whole array.
    QByteArray bytes(qsizetype(sectors) * kSector, Qt::Uninitialized);
    // Neighbouring samples differ by 7 modulo 65536, so a slip of one sample, swapped channels or
    // a wrong byte order shows in a comparison. The seed shifts the starting point: sample 0 is
    // 1009 - 32768 = -31759 for seed 1 and -30750 for seed 2. The sequence repeats after 65536
    // samples, about 55.7 sectors.
    for (qsizetype i = 0; i < bytes.size() / 2; ++i)
        qToLittleEndian(qint16((i * 7 + seed * 1009) % 65536 - 32768), bytes.data() + 2 * i);
    return bytes;
}

// Exchanges the two bytes of each 16-bit sample in its own copy of the array. Applying it twice
// gives the input back, and the last byte of an odd length stays as it is.
QByteArray swapped(QByteArray bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Creates the parent folders first, so callers may name a sub-folder that does not exist yet. An
// existing file is replaced, which lets the rows of a data-driven test reuse a name. False means
// the open failed or fewer bytes were accepted than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A sound file of 16-bit samples through libsndfile: `format` is SF_FORMAT_WAV or SF_FORMAT_FLAC.
bool writeSound(
    const QString& path, const QByteArray& pcm, int format, int channels = 2, int rate = 44100)
{
    QDir().mkpath(QFileInfo(path).path());
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // sf_writef_short takes samples in the machine's own byte order, so the little-endian bytes
    // are converted rather than handed over as they are.
    std::vector<short> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    // libsndfile counts frames, not samples. Two sectors are 4704 bytes, or 2352 samples: 1176
    // frames in stereo, 2352 in mono.
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    const bool ok = sf_writef_short(f, samples.data(), frames) == frames;
    // sf_close comes first in the condition so that the handle is closed even when the write fell
    // short. Both must succeed, since closing also finishes the file's header.
    return sf_close(f) == 0 && ok;
}

// Has the volume write one track as a 44100 Hz, 16-bit stereo WAVE into an in-memory file, and
// returns the samples without their 44-byte header. Setup or read-back failures give an empty
// array, which no caller's comparison accepts; a PlatformError thrown by the volume passes through
// to the caller.
QByteArray produce(const DiscVolume& volume, int track)
{
    // The path is the one the volume publishes for the unconverted quality. The number is padded
    // to two digits, so track 3 is "Piste03.wav".
    const QStringList path { QStringLiteral("Stereo"), QStringLiteral("16Bit"),
        QStringLiteral("44100Hz"),
        QStringLiteral("Piste%1.wav").arg(track, 2, 10, QLatin1Char('0')) };
    const int fd = ::memfd_create("wav", 0);
    if (fd < 0)
        return {};
    volume.writeFile(path, fd);
    // The length is read from the position where the volume's writing left the descriptor, so this
    // works as long as the output is written in sequence from 0.
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    QByteArray bytes(size, Qt::Uninitialized);
    // pread takes its own offset, so the file can be read from the start without seeking back.
    const ssize_t got = ::pread(fd, bytes.data(), size_t(size), 0);
    ::close(fd);
    return got == size ? bytes.mid(44) : QByteArray();
}

// Counts this process's descriptors through Linux's /proc. Listing the folder takes a descriptor
// of its own, which is counted every time, so compare two results with each other and do not read
// one as an absolute number.
int openDescriptors()
{
    // QDir::System keeps the entries whose link leads to no ordinary file, such as pipes and
    // sockets; without it they would be missing from the count.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

// Writes the value's low `bytes` bytes with the most significant first, filling from the end:
// be(7, 4) is 00 00 00 07. Higher bytes that do not fit are dropped.
QByteArray be(quint64 value, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        b[i] = char(value & 0xFF);
    return b;
}

// A track-at-once Nero image of one audio track: its sectors, an ETN2 chunk (offset, length,
// mode 7, LBA 0), END!, and the NER5 footer that points at the chunks.
QByteArray nrgImage(const QByteArray& audio)
{
    // The entry is 8 + 8 + 4 + 4 + 8 = 32 bytes. Its audio offset is 0 because the image starts
    // with the samples.
    const QByteArray etn2
        = be(0, 8) + be(quint64(audio.size()), 8) + be(7, 4) + be(0, 4) + be(0, 8);
    // The chunks start right after the audio, so the footer's offset equals the audio's length.
    // Chunks and footer add 8 + 32 + 8 + 12 = 60 bytes: an image of one sector is 2412 bytes, a
    // number that neroRefused_data() relies on. The offset is the file's last 8 bytes.
    return audio + "ETN2" + be(quint64(etn2.size()), 4) + etn2 + "END!" + be(0, 4) + "NER5"
        + be(quint64(audio.size()), 8);
}

QByteArray oneTrack(const QByteArray& name, const QByteArray& type = "BINARY")
{
    return "FILE \"" + name + "\" " + type + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
}

} // namespace

// Qt Test runs initTestCase() first and then the other private slots; a slot with a "_data"
// companion runs once for each row it adds. All cases share one scratch folder, removed when
// m_root is destroyed, so they keep apart by using their own sub-folders or file names. Most write
// their files and a sheet, open a DiscVolume on it and compare produce() with the expected bytes.
class TestImage : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString disque() const { return m_root.filePath(QStringLiteral("disque")); }
    QString at(const QString& name) const { return disque() + u'/' + name; }
    // DiscVolume::open takes the path as encoded bytes. The name is read as Latin-1, so give it
    // ASCII; paths built as a QString go through QFile::encodeName at the call instead.
    QByteArray sheet(const char* name) const { return QFile::encodeName(at(QLatin1String(name))); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(disque()));
        // This file really exists one level above the sheets, so when refused() expects "../x.bin"
        // to be reported as missing, the result cannot come from the file being absent.
        QVERIFY(writeFile(m_root.filePath(QStringLiteral("x.bin")), pattern(4, 99)));
        // refused() waits for messages of this category at info level, and a message it waits for
        // that never comes fails the test. The rule must be set before any image is opened there.
        QLoggingCategory::setFilterRules(QStringLiteral("conwav.disc.info=true"));
    }

    // Raw little and big endian, WAVE and FLAC files, a track spanning two files, a pregap at
    // the start of its own file and a PREGAP of silence: each track is the disc's bytes from
    // its start, as the sheet lays the files end to end.
    void multiFile()
    {
        // The four files have different lengths as well as different seeds, so a piece taken from
        // the wrong file or the wrong place cannot match.
        const QByteArray a = pattern(10, 1), b = pattern(8, 2), c = pattern(6, 3),
                         d = pattern(4, 4);
        QVERIFY(writeFile(at(QStringLiteral("multi/01.bin")), a));
        QVERIFY(writeSound(at(QStringLiteral("multi/02.wav")), b, SF_FORMAT_WAV));
        QVERIFY(writeSound(at(QStringLiteral("multi/03.flac")), c, SF_FORMAT_FLAC));
        // The file holds big-endian samples, as MOTOROLA declares. Track 4 must come out as `d`
        // itself, which shows that the volume swaps them back.
        QVERIFY(writeFile(at(QStringLiteral("multi/04.raw")), swapped(d)));
        QVERIFY(writeFile(at(QStringLiteral("multi/album.cue")),
            "FILE \"01.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
            "    INDEX 01 00:00:02\n"
            "FILE \"03.flac\" FLAC\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"04.raw\" MOTOROLA\n  TRACK 04 AUDIO\n    PREGAP 00:00:01\n"
            "    INDEX 01 00:00:00\n"));
        // The expected disc is 10 + 8 + 6 + 1 + 4 = 29 sectors. A pregap counts as the end of the
        // track before it: track 1 takes the first 2 sectors of 02.wav and has 12, track 2 keeps
        // the other 6, and track 3 has its own 6 plus the sector of PREGAP silence, 7. Track 4
        // then starts at sector 25.
        const QByteArray disc = a + b + c + QByteArray(kSector, '\0') + d;
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(QStringLiteral("multi/album.cue"))));
        // clang-format off
        const std::vector<Track> want { { 1, 0, 12 }, { 2, 12, 6 }, { 3, 18, 7 }, { 4, 25, 4 } };
        // clang-format on
        QCOMPARE(volume->tracks().size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const Track& t = volume->tracks()[i];
            QCOMPARE(t.number, want[i].number);
            QCOMPARE(t.firstSector, want[i].firstSector);
            QCOMPARE(t.sectors, want[i].sectors);
            // Compared as a yes or no with the track's number in the message, instead of printing
            // two long byte arrays.
            QVERIFY2(produce(*volume, t.number)
                    == disc.mid(t.firstSector * kSector, t.sectors * kSector),
                qPrintable(QStringLiteral("track %1").arg(t.number)));
        }
        // Byte ranges for the kernel's copy: none where FLAC is decoded.
        QVERIFY(!TestPeek::ranges(*volume, volume->tracks()[2]));
        const auto ranges = TestPeek::ranges(*volume, volume->tracks()[0]);
        QVERIFY(ranges);
        // Track 1 is made of two pieces: the whole of 01.bin, then the pregap at the head of
        // 02.wav.
        QCOMPARE(ranges->size(), size_t(2));
        QCOMPARE((*ranges)[0].offset, 0);
        QCOMPARE((*ranges)[0].length, 10 * kSector);
        QCOMPARE((*ranges)[1].offset, 44); // the WAVE file's data, past its header
        QCOMPARE((*ranges)[1].length, 2 * kSector);
        // Reading through the range's own descriptor and offset checks that they lead to the right
        // samples, and not merely that the numbers look plausible.
        QByteArray got(2 * kSector, Qt::Uninitialized);
        QCOMPARE(::pread((*ranges)[1].fd, got.data(), size_t(got.size()), (*ranges)[1].offset),
            ssize_t(got.size()));
        QCOMPARE(got, b.left(2 * kSector));
        const auto big = TestPeek::ranges(*volume, volume->tracks()[3]);
        // Track 4 is a single range from the start of 04.raw, since the silence before it belongs
        // to track 3. The flag tells the copier that these bytes are not in WAVE order.
        QVERIFY(big && big->size() == 1 && (*big)[0].offset == 0 && (*big)[0].bigEndian);
    }

    // Files of one image written at once from several threads (as a whole disc is converted on
    // every core) are the same bytes as one after the other, FLAC included.
    void writesFromSeveralThreads()
    {
        // The sheet cuts a.flac at sector 10, so tracks 1 and 2 are 10 and 20 sectors decoded from
        // the same file, and track 3 is the 30 raw sectors of b.bin.
        const QByteArray a = pattern(30, 11), b = pattern(30, 12);
        QVERIFY(writeSound(at(QStringLiteral("fils/a.flac")), a, SF_FORMAT_FLAC));
        QVERIFY(writeFile(at(QStringLiteral("fils/b.bin")), b));
        QVERIFY(writeFile(at(QStringLiteral("fils/album.cue")),
            "FILE \"a.flac\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "INDEX 01 00:00:10\nFILE \"b.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"));
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(QStringLiteral("fils/album.cue"))));
        const QByteArray disc = a + b;
        // Six results for three tracks: each track is asked for by two threads, such as track 1 by
        // threads 0 and 3. This covers the same track read twice at once as well as two tracks
        // sharing one FLAC file.
        std::vector<QByteArray> got(6);
        std::vector<std::thread> threads;
        // `i` is captured by value because the loop changes it while threads start. The rest is by
        // reference: each thread assigns its own element and the vector is never resized, so the
        // results need no lock.
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] { got[i] = produce(*volume, int(i % 3) + 1); });
        // All threads are joined before anything is checked. A failing QVERIFY returns from the
        // slot, and destroying a std::thread that is still joinable ends the process.
        for (std::thread& t : threads)
            t.join();
        for (size_t i = 0; i < got.size(); ++i) {
            const Track& t = volume->tracks()[i % 3];
            QVERIFY(got[i] == disc.mid(t.firstSector * kSector, t.sectors * kSector));
        }
    }

    // Twelve data files of every kind, one track each: the volume keeps none open once the sheet
    // is read and two at most as tracks are, whatever the sheet's count, and each file opened again
    // reads as the first time (a WAVE file's data past its header, a FLAC file decoded from its
    // start).
    void dataFilesOpenedWhenRead()
    {
        constexpr int kFiles = 12;
        QByteArray cue;
        QByteArray disc;
        for (int i = 1; i <= kFiles; ++i) {
            const QByteArray audio = pattern(2, 20 + i);
            const QByteArray stem = "open/" + QByteArray::number(i);
            // i % 4 picks the kind: file 1 is MOTOROLA, 2 WAVE, 3 FLAC, 4 BINARY, and so on, which
            // gives three of each among the twelve. The kind in lower case is also the extension,
            // as in "1.motorola".
            static const char* const kinds[] = { "BINARY", "MOTOROLA", "WAVE", "FLAC" };
            const QByteArray kind = kinds[i % 4];
            const QByteArray name = QByteArray::number(i) + '.' + kind.toLower();
            const QString path = at(QString::fromLatin1("open/" + name));
            if (kind == "BINARY")
                QVERIFY(writeFile(path, audio));
            else if (kind == "MOTOROLA")
                QVERIFY(writeFile(path, swapped(audio)));
            else
                QVERIFY(writeSound(path, audio, kind == "WAVE" ? SF_FORMAT_WAV : SF_FORMAT_FLAC));
            cue += "FILE \"" + name + "\" " + kind + "\n  TRACK "
                + QByteArray::number(i).rightJustified(2, '0') + " AUDIO\n    INDEX 01 00:00:00\n";
            disc += audio;
        }
        QVERIFY(writeFile(at(QStringLiteral("open/album.cue")), cue));
        // Taken just before the volume is opened, so that the differences below count what the
        // volume holds.
        const int before = openDescriptors();
        const auto volume = DiscVolume::open(sheet("open/album.cue"));
        QCOMPARE(openDescriptors(), before); // none until a track is read
        // At most two files are held when the second round starts, so at least ten of the twelve
        // must be opened again during it. That is where a position or a decoder state left from
        // the first round would show.
        for (int round = 0; round < 2; ++round) {
            for (const Track& t : volume->tracks()) {
                QVERIFY2(produce(*volume, t.number)
                        == disc.mid(t.firstSector * kSector, t.sectors * kSector),
                    qPrintable(QStringLiteral("track %1").arg(t.number)));
                // produce() has closed its in-memory file by now, so what exceeds `before` belongs
                // to the volume.
                QVERIFY(openDescriptors() <= before + 2);
            }
        }
    }

    // A data file changed after the sheet was read, while the volume had it closed: its track
    // fails with a reason, and the others read on.
    void dataFileChangedAfterOpening_data()
    {
        // `change` selects the branch taken in the test and also names the row's folder, so no row
        // sees what another did to its files.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        // The copy holds the very same bytes as the file it replaces, so comparing contents or
        // lengths would not notice it.
        QTest::newRow("replaced by a copy")
            << QStringLiteral("copy")
            << QStringLiteral("« 1.bin » a été remplacé ou modifié depuis l'ouverture de l'image");
        QTest::newRow("grown") << QStringLiteral("grow")
                               << QStringLiteral(
                                      "« 1.bin » a été remplacé ou modifié depuis l'ouverture de "
                                      "l'image");
        QTest::newRow("made a link") << QStringLiteral(
            "link") << QStringLiteral("« 1.bin » est un lien symbolique : il n'est pas suivi");
        QTest::newRow("removed") << QStringLiteral(
            "remove") << QStringLiteral("« 1.bin » est introuvable dans le dossier de la feuille");
    }

    void dataFileChangedAfterOpening()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const QString folder = at(QStringLiteral("changed-") + change);
        QByteArray cue;
        // Four files are more than the two a volume keeps open, so the first one is closed by the
        // time the sheet has been read. Track i has seed 40 + i.
        for (int i = 1; i <= 4; ++i) {
            const QByteArray name = QByteArray::number(i) + ".bin";
            QVERIFY(writeFile(folder + u'/' + QString::fromLatin1(name), pattern(2, 40 + i)));
            cue += "FILE \"" + name + "\" BINARY\n  TRACK 0" + QByteArray::number(i)
                + " AUDIO\n    INDEX 01 00:00:00\n";
        }
        QVERIFY(writeFile(folder + QStringLiteral("/album.cue"), cue));
        const auto volume
            = DiscVolume::open(QFile::encodeName(folder + QStringLiteral("/album.cue")));
        // The first file was closed as the others were opened.
        const QString first = folder + QStringLiteral("/1.bin");
        const QString other = folder + QStringLiteral("/autre.bin");
        // The copy is made under another name and then moved into place. The original is removed
        // first because QFile::rename does not replace an existing file.
        if (change == QStringLiteral("copy")) {
            QVERIFY(QFile::copy(first, other));
            QVERIFY(QFile::remove(first));
            QVERIFY(QFile::rename(other, first));
        } else if (change == QStringLiteral("grow")) {
            // `f` is local to this branch: its destructor closes the file, so the added sector is
            // on disk before the volume reads.
            QFile f(first);
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(pattern(1, 49)), kSector);
        } else if (change == QStringLiteral("link")) {
            // The link's relative target is the original file under its new name, so following it
            // would give the right bytes. The refusal must come from the link itself.
            QVERIFY(QFile::rename(first, other));
            QVERIFY(QFile::link(QStringLiteral("autre.bin"), first));
        } else {
            QVERIFY(QFile::remove(first));
        }
        // Kernel copy and sample copy alike.
        for (const QString& quality :
            { QStringLiteral("Stereo/16Bit/44100Hz"), QStringLiteral("Mono/8Bit/11025Hz") }) {
            const int fd = ::memfd_create("wav", 0);
            QVERIFY(fd >= 0);
            try {
                // The descriptor is closed on both ways out, before QFAIL or QVERIFY2, because
                // those macros may return from the slot.
                volume->writeFile(quality.split(u'/') << QStringLiteral("Piste01.wav"), fd);
                ::close(fd);
                QFAIL("the changed file was read");
            } catch (const PlatformError& e) {
                ::close(fd);
                // The fragment is searched for inside the reason, so the text around it is free to
                // differ.
                QVERIFY2(e.reason().contains(reason),
                    qPrintable(quality + QStringLiteral(": ") + e.reason()));
            }
        }
        // Seed 42 is that of the second file. The same volume has just failed twice on track 1, so
        // this checks that the failures leave the other tracks readable.
        QCOMPARE(produce(*volume, 2), pattern(2, 42));
    }

    // The exact copy of a track longer than the kernel is handed at once, onto outputs it writes
    // in different ways: the image's very bytes after the header, whatever the output.
    void exactCopyOnto_data()
    {
        // The extra open flags for the output; their number also names the row's folder.
        QTest::addColumn<int>("flags");
        QTest::newRow("a file") << 0;
        QTest::newRow("a file opened for appending, which splice does not write") << O_APPEND;
    }

    void exactCopyOnto()
    {
        QFETCH(int, flags);
        // 1000 sectors are 2,352,000 bytes, so the copy has to go on after a first partial
        // transfer and keep both positions right.
        const QByteArray audio = pattern(1000, 51);
        const QString folder = at(QStringLiteral("onto-%1").arg(flags));
        QVERIFY(writeFile(folder + QStringLiteral("/a.bin"), audio));
        QVERIFY(writeFile(folder + QStringLiteral("/a.cue"), oneTrack("a.bin")));
        const auto volume = DiscVolume::open(QFile::encodeName(folder + QStringLiteral("/a.cue")));
        const QByteArray out = QFile::encodeName(folder + QStringLiteral("/out.wav"));
        // O_APPEND makes the kernel put each write at the end of the file, which is the same place
        // as long as the header and samples are written in order. O_TRUNC starts the file empty.
        const int fd
            = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0600);
        QVERIFY(fd >= 0);
        volume->writeFile({ QStringLiteral("Stereo"), QStringLiteral("16Bit"),
                              QStringLiteral("44100Hz"), QStringLiteral("Piste01.wav") },
            fd);
        ::close(fd);
        QFile written(QFile::decodeName(out));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The size is checked first because a mismatch then prints two numbers, with 2,352,044
        // expected; the bytes are only compared as a yes or no.
        QCOMPARE(bytes.size(), 44 + audio.size());
        QVERIFY(bytes.mid(44) == audio);
    }

    // A data file cut short while the volume holds it open: the exact copy fails with the reason,
    // never a short file taken for whole.
    void dataFileCutShortWhileOpen()
    {
        const QString folder = at(QStringLiteral("cut"));
        QVERIFY(writeFile(folder + QStringLiteral("/a.bin"), pattern(600, 52)));
        QVERIFY(writeFile(folder + QStringLiteral("/a.cue"), oneTrack("a.bin")));
        const auto volume = DiscVolume::open(QFile::encodeName(folder + QStringLiteral("/a.cue")));
        QCOMPARE(produce(*volume, 1), pattern(600, 52)); // read once: held open from then on
        // truncate shortens the same file in place, so the descriptor held by the volume stays
        // valid but now ends at sector 500, while the track is still recorded as 600 sectors long.
        QCOMPARE(::truncate(QFile::encodeName(folder + QStringLiteral("/a.bin")).constData(),
                     off_t(500) * kSector),
            0);
        const int fd = ::memfd_create("wav", 0);
        QVERIFY(fd >= 0);
        try {
            volume->writeFile({ QStringLiteral("Stereo"), QStringLiteral("16Bit"),
                                  QStringLiteral("44100Hz"), QStringLiteral("Piste01.wav") },
                fd);
            ::close(fd);
            QFAIL("a short copy was taken for whole");
        } catch (const PlatformError& e) {
            ::close(fd);
            // This is the reason for a file that ends too early. It differs from the one
            // dataFileChangedAfterOpening() expects, where the file has to be opened again.
            QVERIFY2(e.reason().contains(QStringLiteral("plus court que sa table")),
                qPrintable(e.reason()));
        }
    }

    // A Nero image has no sheet: its track comes from the chunks behind the samples. The audio is
    // stored raw in the image, so the track is also offered to the kernel's copy as one range of
    // its full length.
    void nero()
    {
        const QByteArray audio = pattern(3, 9);
        QVERIFY(writeFile(at(QStringLiteral("image.nrg")), nrgImage(audio)));
        const auto volume = DiscVolume::open(sheet("image.nrg"));
        QCOMPARE(volume->tracks().size(), size_t(1));
        QCOMPARE(produce(*volume, 1), audio);
        const auto ranges = TestPeek::ranges(*volume, volume->tracks()[0]);
        QVERIFY(ranges && ranges->size() == 1 && (*ranges)[0].length == audio.size());
    }

    void neroRefused_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("reason");
        const QByteArray good = nrgImage(pattern(1, 1));
        QByteArray beyond = good;
        // Overwrites the footer's offset with the image's own size, 2352 + 60 = 2412. The last
        // valid offset is 2411, so this is the smallest value that lies outside the file.
        beyond.replace(beyond.size() - 8, 8, be(quint64(good.size()), 8));
        // The footer points at 0 with 2,097,152 zero bytes in front of it, so the chunk table
        // would be 2048 KiB, over the 1024 KiB limit named in the reason.
        QByteArray huge = QByteArray(2 << 20, '\0') + "NER5" + be(0, 8);
        // clang-format off
        QTest::newRow("NER5 alone") << QByteArray("NER5")
            << QStringLiteral("« x.nrg » : image Nero : ni « NER5 » ni « NERO » à la fin du fichier");
        QTest::newRow("chunks beyond the end") << beyond
            << QStringLiteral("« x.nrg » : image Nero : le pied de l'image désigne l'octet 2412, au-delà de ses 2412 octets");
        QTest::newRow("chunks of 2 MiB") << huge
            << QStringLiteral("« x.nrg » : image Nero : table des morceaux de plus de 1024 Kio");
        // clang-format on
    }

    void neroRefused()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, reason);
        QVERIFY(writeFile(at(QStringLiteral("x.nrg")), image));
        try {
            DiscVolume::open(sheet("x.nrg"));
            QFAIL("the image was opened");
        } catch (const PlatformError& e) {
            // The whole message is compared, so a change to its wording, or to the numbers in it,
            // has to be made in the rows as well.
            QCOMPARE(e.reason(), reason);
        }
    }

    // A data chunk's length as recorders leave it when stopped (0, or its largest) reads the
    // audio to the end of the file; a true length ends it where it says.
    void waveDataLength_data()
    {
        // `length` is the value written in the data chunk's size field, and `sectors` the length
        // the track must have. The file holds 3 sectors of samples in all rows.
        QTest::addColumn<quint32>("length");
        QTest::addColumn<int>("sectors");
        QTest::newRow("0: to the end of the file") << quint32(0) << 3;
        QTest::newRow("largest: to the end of the file") << quint32(0xFFFFFFFF) << 3;
        // 4 sectors are 9408 bytes, while 7056 follow the header.
        QTest::newRow("past the end: to the end of the file") << quint32(4 * kSector) << 3;
        // 2 sectors are 4704 bytes. The third sector of the pattern stands where another chunk
        // would be, and none of it may reach the track.
        QTest::newRow("true length, followed by another chunk") << quint32(2 * kSector) << 2;
    }

    void waveDataLength()
    {
        QFETCH(quint32, length);
        QFETCH(int, sectors);
        const QByteArray audio = pattern(3, 11);
        // The length of 40 is given because the text contains NULs, at which a plain C string
        // would end. It covers RIFF and WAVE (12), the fmt header (8), its 16 bytes for PCM, 2
        // channels, 44100 Hz, 176400 bytes a second, 4-byte frames and 16 bits, then the "data"
        // name (4). The RIFF size is left at 0, and the image is still expected to open.
        QByteArray wav(
            "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data",
            40);
        char le[4];
        // WAVE sizes are little endian; these 4 bytes complete the 44-byte header, and the samples
        // follow at once.
        qToLittleEndian(length, le);
        wav += QByteArray(le, 4) + audio;
        const QString name = QStringLiteral("wave-%1").arg(length);
        QVERIFY(writeFile(at(name + QStringLiteral("/a.wav")), wav));
        QVERIFY(writeFile(at(name + QStringLiteral("/a.cue")), oneTrack("a.wav", "WAVE")));
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(name + QStringLiteral("/a.cue"))));
        QCOMPARE(volume->tracks().front().sectors, sectors);
        QCOMPARE(produce(*volume, 1), audio.left(sectors * kSector));
    }

    // An encoder fed from a pipe leaves the stream's length unknown in its header (0 samples):
    // the file is decoded to learn it, and its audio is all there.
    void flacOfUnknownLength()
    {
        const QByteArray audio = pattern(3, 10);
        const QString path = at(QStringLiteral("flac-unknown/a.flac"));
        QVERIFY(writeSound(path, audio, SF_FORMAT_FLAC));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // 26 bytes are the "fLaC" mark (4), the block header (4) and STREAMINFO up to the end of
        // its sample count (18). Below, the high nibble of byte 21 is kept because it belongs to
        // the bits-per-sample field.
        QByteArray head = f.read(26);
        QVERIFY(head.startsWith("fLaC"));
        // STREAMINFO's 36-bit sample count: the low nibble of byte 21 and bytes 22 to 25.
        head[21] = char(head[21] & 0xf0);
        head.replace(22, 4, QByteArray(4, '\0'));
        // The read left the position at 26, so the header has to be written from 0 again. It
        // replaces the same 26 bytes, and the audio frames behind it do not move.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(head), head.size());
        f.close();
        QVERIFY(writeFile(at(QStringLiteral("flac-unknown/a.cue")), oneTrack("a.flac", "FLAC")));
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(QStringLiteral("flac-unknown/a.cue"))));
        // With the count erased from the header, 3 can only come from the decoded frames: 1764 /
        // 588.
        QCOMPARE(volume->tracks().front().sectors, 3);
        QCOMPARE(produce(*volume, 1), audio);
    }

    // A FLAC stream damaged in its first track: that track fails, and the next one, read by the
    // same volume, is still whole.
    void flacDamageStaysInItsTrack()
    {
        const QByteArray audio = pattern(40, 11);
        const QString path = at(QStringLiteral("flac-damaged/a.flac"));
        QVERIFY(writeSound(path, audio, SF_FORMAT_FLAC));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // The sheet gives the first 20 of the 40 sectors to track 1, so damage a sixth of the way
        // into the file is aimed well inside its half.
        QVERIFY(f.seek(size / 6));
        QCOMPARE(f.write(QByteArray(256, '\xff')), 256);
        f.close();
        QVERIFY(writeFile(at(QStringLiteral("flac-damaged/a.cue")),
            "FILE \"a.flac\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "INDEX 01 00:00:20\n"));
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(QStringLiteral("flac-damaged/a.cue"))));
        // A damaged stream may show in two ways, an error or samples that differ, and the test
        // accepts either as a failure of the track.
        bool failed = false;
        try {
            failed = produce(*volume, 1) != audio.left(20 * kSector);
        } catch (const PlatformError&) {
            failed = true;
        }
        QVERIFY(failed);
        // Read after the failure and from the same FLAC file, so the volume must be able to find
        // sector 20 again whatever state the decoder was left in.
        QCOMPARE(produce(*volume, 2), audio.mid(20 * kSector));
    }

    // The sheet declares WAVE but the file is FLAC: the declared type does not keep the file from
    // being recognised and decoded.
    void flacNamedWave()
    {
        const QByteArray audio = pattern(3, 10);
        QVERIFY(writeSound(at(QStringLiteral("flac-wave/a.flac")), audio, SF_FORMAT_FLAC));
        QVERIFY(writeFile(at(QStringLiteral("flac-wave/a.cue")), oneTrack("a.flac", "WAVE")));
        const auto volume
            = DiscVolume::open(QFile::encodeName(at(QStringLiteral("flac-wave/a.cue"))));
        QCOMPARE(produce(*volume, 1), audio);
    }

    // A TITLE that stands before the first FILE names the whole disc, and it is this title, not
    // the PERFORMER above it, that becomes the volume's label.
    void labelFromTitle()
    {
        QVERIFY(writeFile(at(QStringLiteral("titre.bin")), pattern(2, 5)));
        QVERIFY(writeFile(at(QStringLiteral("titre.cue")),
            "PERFORMER \"Quelqu'un\"\nTITLE \"Ma compilation\"\n" + oneTrack("titre.bin")));
        QCOMPARE(DiscVolume::open(sheet("titre.cue"))->label(), QStringLiteral("Ma compilation"));
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("onDisk"); // the name's bytes on the disk
        QTest::addColumn<QByteArray>("inSheet");
        // clang-format off
        QTest::newRow("exactly, in a sub-folder") << QByteArray("Album/Piste.bin") << QByteArray("Album/Piste.bin");
        // Both the separators and the case differ, in the folder as well as in the file name.
        QTest::newRow("Windows separators, in another case") << QByteArray("Album/Piste.bin") << QByteArray("ALBUM\\piste.BIN");
        // No folder "Ailleurs" is created, so the file can only be found by dropping the folder
        // part of the name.
        QTest::newRow("another folder: the last component beside the sheet") << QByteArray("seul.bin") << QByteArray("Ailleurs\\seul.bin");
        QTest::newRow("an absolute Windows path") << QByteArray("album.bin") << QByteArray("C:\\Musique\\album.bin");
        QTest::newRow("an absolute path") << QByteArray("album.bin") << QByteArray("/home/quelqu'un/album.bin");
        // On disk the é is the two UTF-8 bytes C3 A9; in the sheet it is the single byte E9.
        QTest::newRow("Windows-1252, as its UTF-8 re-encoding") << QByteArray("Café.bin") << QByteArray("Caf\xE9.bin");
        // Here the disk name has the lone byte E9 too, which is not valid UTF-8, so the name has
        // to be tried as it stands as well as re-encoded.
        QTest::newRow("Windows-1252, as its bytes") << QByteArray("Th\xE9.bin") << QByteArray("Th\xE9.bin");
        // clang-format on
    }

    void names()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(QByteArray, inSheet);
        const QByteArray bytes = pattern(2, 6);
        // The path is kept as bytes and the file is made with ::open, because a name with a lone
        // E9 byte cannot be counted on to survive conversion to a QString, which writeFile() would
        // need.
        const QByteArray path = QFile::encodeName(disque()) + "/noms/" + onDisk;
        QDir().mkpath(disque() + QStringLiteral("/noms/Album"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        QVERIFY(writeFile(at(QStringLiteral("noms/feuille.cue")), oneTrack(inSheet)));
        const auto volume = DiscVolume::open(sheet("noms/feuille.cue"));
        QCOMPARE(produce(*volume, 1), bytes);
        // Rows share names: "Album/Piste.bin" and "album.bin" each serve two of them. Removing the
        // file makes each row depend on the one it wrote itself.
        QVERIFY(::unlink(path.constData()) == 0);
    }

    // Each refused with its reason, leaving no descriptor open; none of them blocks.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("a system file") << oneTrack("/etc/services")
            << QStringLiteral("« mauvais.cue » : « /etc/services » est introuvable dans le dossier de la feuille");
        QTest::newRow("the folder above") << oneTrack("../x.bin")
            << QStringLiteral("« mauvais.cue » : « ../x.bin » est introuvable dans le dossier de la feuille");
        QTest::newRow("the folder above, through a sub-folder") << oneTrack("sous\\..\\..\\x.bin")
            << QStringLiteral("« mauvais.cue » : « sous\\..\\..\\x.bin » est introuvable dans le dossier de la feuille");
        QTest::newRow("a link out of the folder") << oneTrack("lien.bin")
            << QStringLiteral("« mauvais.cue » : « lien.bin » est un lien symbolique : il n'est pas suivi");
        // "haut" is a link to the scratch folder, where x.bin does exist. The link is in the
        // middle of the path here, so checking the last component alone would not be enough.
        QTest::newRow("a linked folder") << oneTrack("haut/x.bin")
            << QStringLiteral("« mauvais.cue » : « haut/x.bin » est un lien symbolique : il n'est pas suivi");
        // The 13 bytes are "brut.bin" (8), the NUL and ".wav" (4). Cut at the NUL, the name would
        // be that of a file that exists and can be read.
        QTest::newRow("a NUL in the name") << oneTrack(QByteArray("brut.bin\0.wav", 13))
            << QStringLiteral("« mauvais.cue » : « brut.bin\u0000.wav » : un nom de fichier ne contient pas d'octet nul");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
        // volume must find out what it is without waiting.
        QTest::newRow("a FIFO") << oneTrack("fifo.bin")
            << QStringLiteral("« mauvais.cue » : « fifo.bin » n'est pas un fichier ordinaire");
        QTest::newRow("a folder") << oneTrack("sous")
            << QStringLiteral("« mauvais.cue » : « sous » n'est pas un fichier ordinaire");
        QTest::newRow("WAVE in mono at 22050 Hz") << oneTrack("mono.wav", "WAVE")
            << QStringLiteral("« mauvais.cue » : « mono.wav » est en 22050 Hz, 16 bits, 1 voies : seul le PCM 44100 Hz, 16 bits, stéréo est lu");
        QTest::newRow("FLAC in mono") << oneTrack("mono.flac", "FLAC")
            << QStringLiteral("« mauvais.cue » : « mono.flac » est en 44100 Hz, 1 voies : seul le 44100 Hz, 16 bits, stéréo est lu");
        QTest::newRow("raw data named WAVE") << oneTrack("brut.bin", "WAVE")
            << QStringLiteral("« mauvais.cue » : « brut.bin » n'est pas un fichier WAVE");
        QTest::newRow("WAVE without data") << oneTrack("sansdata.wav", "WAVE")
            << QStringLiteral("« mauvais.cue » : « sansdata.wav » n'a pas de bloc data");
        QTest::newRow("WAVE whose chunk runs past its end") << oneTrack("long.wav", "WAVE")
            << QStringLiteral("« mauvais.cue » : « long.wav » : un bloc dépasse la fin du fichier");
        QTest::newRow("a track past the end of its file") << oneTrack("brut.bin")
                + "TRACK 02 AUDIO\nINDEX 01 00:00:09\n"
            << QStringLiteral("« mauvais.cue » : ligne 5 : INDEX au-delà de la fin de « brut.bin »");
        // clang-format on
    }

    void refused()
    {
        // This local hides the member function sheet(), which is why the path is built with
        // QFile::encodeName and at() further down.
        QFETCH(QByteArray, sheet);
        QFETCH(QString, reason);
        QDir d(disque());
        d.mkpath(QStringLiteral("sous"));
        // The links, the FIFO and the files are made by the first row that runs and kept for the
        // rest, since creating a link or a FIFO fails when the name is taken. "lien.bin" is made
        // first and stands for them all.
        if (!QFileInfo(at(QStringLiteral("lien.bin"))).isSymLink()) {
            QVERIFY(QFile::link(
                m_root.filePath(QStringLiteral("x.bin")), at(QStringLiteral("lien.bin"))));
            QVERIFY(QFile::link(m_root.path(), at(QStringLiteral("haut"))));
            QCOMPARE(
                ::mkfifo(QFile::encodeName(at(QStringLiteral("fifo.bin"))).constData(), 0600), 0);
            QVERIFY(
                writeSound(at(QStringLiteral("mono.wav")), pattern(2, 7), SF_FORMAT_WAV, 1, 22050));
            QVERIFY(writeSound(at(QStringLiteral("mono.flac")), pattern(2, 7), SF_FORMAT_FLAC, 1));
            QVERIFY(writeFile(at(QStringLiteral("brut.bin")), pattern(2, 8)));
            // 36 bytes: the same header as in waveDataLength(), stopping before the "data" name,
            // so that another chunk can follow.
            QByteArray fmt(
                "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0",
                36);
            QVERIFY(writeFile(
                at(QStringLiteral("sansdata.wav")), fmt + QByteArray("LIST\x04\0\0\0abcd", 12)));
            // The chunk announces 65535 bytes and the file ends after 4. In the file above, the
            // same chunk announces its true 4 bytes, so the reader gets past it and finds no data
            // chunk.
            QVERIFY(writeFile(
                at(QStringLiteral("long.wav")), fmt + QByteArray("LIST\xff\xff\0\0abcd", 12)));
        }
        QVERIFY(writeFile(at(QStringLiteral("mauvais.cue")), sheet));
        // Counted after the files are written and before the open; the count after the exception
        // must be equal, so whatever the failed opening had opened is closed by then.
        const int before = openDescriptors();
        // The reason also goes to the disc layer's log, where a NUL is written as \0.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(printable(reason)));
        try {
            DiscVolume::open(QFile::encodeName(at(QStringLiteral("mauvais.cue"))));
            QFAIL("the image was opened");
        } catch (const PlatformError& e) {
            QCOMPARE(e.reason(), reason);
        }
        QCOMPARE(openDescriptors(), before);
    }

    // The sheet itself is a FIFO without a writer. Both the test for a disc image and the opening
    // must return, the first with false and the second with a PlatformError; if either waited for
    // data, the test would hang.
    void sheetThatIsAFifo()
    {
        const QByteArray fifo = sheet("feuille-fifo.cue");
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!isDiscImage(fifo));
        QVERIFY_THROWS_EXCEPTION(PlatformError, DiscVolume::open(fifo));
    }
};

// The tests need an application object but no display, so the guiless main is enough. The class
// has Q_OBJECT and is defined in a .cpp, hence the moc output included after it.
QTEST_GUILESS_MAIN(TestImage)
#include "test_image.moc"
