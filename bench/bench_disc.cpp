// The disc image on the user's path, against the tools a user would run instead:
//   disc    each of the twelve qualities of a 60-minute image track through FileSystem::copyFile
//           (the call "&Convertir" makes) against sox of the track's raw bytes; the exact copy
//           (16-bit stereo 44100 Hz) against cp of those bytes;
//   album   a 99-track, 80-minute image through "&Convertir", every track in Stereo/16Bit/22050Hz
//           against sox over the 99 tracks as raw files, as many at a time as conwav has workers
//           (the cores of its affinity mask); the same with both kept to one core, sox one track
//           after the other; the speed-up and processor time of the one against the other, beside
//           the machine's own speed-up for the same work (the limit program, one process per
//           track, one core against as many at a time); and the exact copy of the album against
//           cp of the 99 slices, as many at a time;
//   limit   each converted quality of the same track against its limit: bench_limit, libsoxr
//           alone on one core with the reading and the writing, whose bytes conwav's must equal;
//   memory  the peak resident memory of a process converting an 80-minute track.
// Images are made once per run in a scratch folder and stay in the page cache; each timed run
// starts after a sync with its output absent; every output is checked: lengths, the exact copy
// byte for byte, resampled audio within 2 steps of sox's.

#include "bench.h"

#include "app/messages.h"
#include "platform/error.h"
#include "platform/ui/listbox.h"
#include "platform/volumes/machinevolume.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace conwav;

namespace {

constexpr int kRuns = 7;
constexpr int kSectorBytes = 2352;
constexpr int kFramesPerSector = 588;
constexpr int kMinuteSectors = 60 * 75;

// The scratch folder of the benchmark running: std::exit skips its destructor, and its images
// are hundreds of MB.
QTemporaryDir* g_scratch = nullptr;

[[noreturn]] void die(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "bench_disc: %s %s\n", what, qPrintable(detail));
    if (g_scratch)
        g_scratch->remove();
    std::exit(1);
}

// Music-like audio: two sines per channel with a slow tremolo and a little noise, made once as a
// block of about seven seconds that the image repeats (not a whole number of sectors, so tracks
// start at different places in it).
QByteArray musicBlock()
{
    constexpr int frames = 7 * 44100 + 1234;
    QByteArray block(frames * 4, Qt::Uninitialized);
    quint32 random = 1;
    for (int f = 0; f < frames; ++f) {
        random = random * 1664525u + 1013904223u;
        const double t = f / 44100.0;
        const double swell = 0.75 + 0.25 * std::sin(2 * M_PI * 0.3 * t);
        qToLittleEndian(
            qint16(
                swell * (9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 5000 * t))
                + int(random >> 24) - 128),
            block.data() + 4 * f);
        qToLittleEndian(
            qint16(swell * 8000 * std::sin(2 * M_PI * 660 * t) + int(random >> 20 & 255) - 128),
            block.data() + 4 * f + 2);
    }
    return block;
}

// Appends `bytes` bytes of the repeated block, from the block position `at`, to every file given.
void writeMusic(const std::vector<QFile*>& files, qint64 bytes, qint64& at)
{
    static const QByteArray block = musicBlock();
    while (bytes > 0) {
        const qint64 n = std::min<qint64>(bytes, block.size() - at);
        for (QFile* f : files) {
            if (f->write(block.constData() + at, n) != n)
                die("cannot write", f->fileName());
        }
        bytes -= n;
        at = (at + n) % block.size();
    }
}

QString msf(int sectors)
{
    return QString::asprintf("%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
}

// A cue sheet over one BINARY file, its tracks starting at the given sectors.
void writeCue(const QString& path, const QString& bin, const std::vector<int>& starts)
{
    QByteArray text = "FILE \"" + QFile::encodeName(bin) + "\" BINARY\n";
    for (size_t i = 0; i < starts.size(); ++i)
        text += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 ", int(i + 1)).toLatin1()
            + msf(starts[i]).toLatin1() + '\n';
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        die("cannot write", path);
}

// A file's bytes, mapped read-only.
class Mapped {
public:
    explicit Mapped(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st { };
        if (fd < 0 || ::fstat(fd, &st) != 0)
            die("cannot read", path);
        m_size = size_t(st.st_size);
        if (m_size > 0) {
            void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED)
                die("cannot map", path);
            m_data = static_cast<const unsigned char*>(p);
        }
        ::close(fd);
    }
    ~Mapped()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

struct Format {
    int channels = 0;
    int bits = 0;
    int rate = 0;
};

// The format and the data chunk of a PCM WAV file (sox may add chunks of its own).
struct WavData {
    Format format;
    const unsigned char* data = nullptr;
    size_t bytes = 0;
};

WavData parseWav(const Mapped& m, const QString& path)
{
    const unsigned char* p = m.data();
    if (m.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        die("not a WAV file:", path);
    WavData w;
    size_t at = 12;
    while (at + 8 <= m.size()) {
        const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
        if (std::memcmp(p + at, "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= m.size()) {
            w.format.channels = qFromLittleEndian<quint16>(p + at + 10);
            w.format.rate = int(qFromLittleEndian<quint32>(p + at + 12));
            w.format.bits = qFromLittleEndian<quint16>(p + at + 22);
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            w.data = p + at + 8;
            w.bytes = std::min<size_t>(size, m.size() - at - 8);
            return w;
        }
        at += 8 + size + (size & 1);
    }
    die("no data chunk in", path);
}

// conwav's WAV against sox's of the same audio: the same format, conwav's length exactly what the
// table of contents promises, sox's within a frame of it, and every sample within 2 steps.
void checkAgainstSox(const QString& ours, const QString& sox, const Format& format, qint64 frames)
{
    const Mapped a(ours);
    const Mapped b(sox);
    const WavData x = parseWav(a, ours);
    const WavData y = parseWav(b, sox);
    const size_t frameBytes = size_t(format.channels * format.bits / 8);
    if (x.format.channels != format.channels || x.format.rate != format.rate
        || x.format.bits != format.bits || y.format.channels != format.channels
        || y.format.rate != format.rate || y.format.bits != format.bits)
        die("a WAV file has the wrong format:", ours);
    if (a.size() != 44 + size_t(frames) * frameBytes || x.bytes != size_t(frames) * frameBytes)
        die("conwav's WAV has the wrong length:", ours);
    if (std::llabs(qint64(y.bytes / frameBytes) - frames) > 1)
        die("sox's WAV has a length far from conwav's:", sox);
    const size_t samples = std::min(x.bytes, y.bytes) / (format.bits / 8);
    int worst = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int d = format.bits == 8 ? std::abs(int(x.data[i]) - int(y.data[i]))
                                       : std::abs(int(qFromLittleEndian<qint16>(x.data + 2 * i))
                                           - int(qFromLittleEndian<qint16>(y.data + 2 * i)));
        worst = std::max(worst, d);
    }
    if (worst > 2)
        die(QByteArray("conwav and sox differ by " + QByteArray::number(worst) + " steps:")
                .constData(),
            ours);
}

// The exact copy: the header, then the image's very bytes.
void checkExactCopy(const QString& ours, const QString& bin, qint64 offset, qint64 bytes)
{
    const Mapped a(ours);
    const Mapped b(bin);
    if (a.size() != 44 + size_t(bytes) || b.size() < size_t(offset + bytes)
        || std::memcmp(a.data() + 44, b.data() + offset, size_t(bytes)) != 0)
        die("the exact copy differs from the image:", ours);
}

void checkLength(const QString& path, qint64 bytes)
{
    if (QFileInfo(path).size() != bytes)
        die("wrong length:", path);
}

QStringList soxCommand(const QString& raw, const QString& out, const Format& f)
{
    return { QStringLiteral("sox"), QStringLiteral("-t"), QStringLiteral("raw"),
        QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-e"),
        QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
        QStringLiteral("2"), raw, QStringLiteral("-r"), QString::number(f.rate),
        QStringLiteral("-c"), QString::number(f.channels), QStringLiteral("-b"),
        QString::number(f.bits), out };
}

// Runs ours and theirs kRuns times each, in alternating order, each after removing its output
// (`before(true)` for ours, `before(false)` for theirs) and a sync; `check` follows every pair.
template <typename Ours, typename Theirs, typename Before, typename Check>
void pairs(std::vector<double>& a, std::vector<double>& b, Ours ours, Theirs theirs, Before before,
    Check check)
{
    for (int run = 0; run < kRuns; ++run) {
        const auto first = [&] {
            before(true);
            ::sync();
            a.push_back(bench::seconds(ours));
        };
        const auto second = [&] {
            before(false);
            ::sync();
            b.push_back(bench::seconds(theirs));
        };
        if (run % 2 == 0) {
            first();
            second();
        } else {
            second();
            first();
        }
        check();
    }
}

struct Quality {
    const char* channels;
    const char* bits;
    const char* rate;
    Format format;
};

std::vector<Quality> qualities()
{
    std::vector<Quality> all;
    for (const char* c : { "Mono", "Stereo" })
        for (const char* b : { "8Bit", "16Bit" })
            for (const char* r : { "11025Hz", "22050Hz", "44100Hz" })
                all.push_back(
                    { c, b, r, { c[0] == 'M' ? 1 : 2, b[0] == '8' ? 8 : 16, std::atoi(r) } });
    return all;
}

// `only`, when given, picks the figures whose names hold it ("copy", "8Bit-44100Hz").
void runDisc(const QByteArray& only)
{
    bench::Scratch s;
    g_scratch = &s.dir;
    const QString bin = s.dir.filePath(QStringLiteral("heure.bin"));
    const QString cue = s.dir.filePath(QStringLiteral("heure.cue"));
    const QString ref = s.dir.filePath(QStringLiteral("ref"));
    QDir().mkpath(ref);
    const int sectors = 60 * kMinuteSectors;
    {
        QFile f(bin);
        if (!f.open(QIODevice::WriteOnly))
            die("cannot write", bin);
        qint64 at = 0;
        writeMusic({ &f }, qint64(sectors) * kSectorBytes, at);
    }
    writeCue(cue, QStringLiteral("heure.bin"), { 0 });

    files::DriveTable drives;
    drives.map(u'C', QFile::encodeName(s.dir.path()));
    drives.map(u'E', QFile::encodeName(cue));
    const files::FileSystem fs(drives, QFile::encodeName(s.tmp), volumes::machineVolume);
    fs.createFolder(names::OutputFolder);
    const QString ours = s.out + QStringLiteral("/Piste01.wav");
    const QString theirs = ref + QStringLiteral("/out.wav");
    const auto clear = [&](bool conwav) {
        QFile::remove(conwav ? ours : theirs);
    };

    for (const Quality& q : qualities()) {
        const QByteArray name = QByteArray("disc-") + q.channels + '-' + q.bits + '-' + q.rate;
        if (!name.contains(only))
            continue;
        const QString source
            = QStringLiteral("E:\\%1\\%2\\%3\\Piste01.wav")
                  .arg(QLatin1String(q.channels), QLatin1String(q.bits), QLatin1String(q.rate));
        const qint64 frames = qint64(sectors) * kFramesPerSector * q.format.rate / 44100;
        const QStringList sox = soxCommand(bin, theirs, q.format);
        std::vector<double> a, b;
        pairs(
            a, b, [&] { fs.copyFile(source, names::OutputPrefix + QStringLiteral("Piste01.wav")); },
            [&] {
                if (!bench::run(sox))
                    die("sox failed");
            },
            clear, [&] { checkAgainstSox(ours, theirs, q.format, frames); });
        bench::report(name.constData(), "sox", a, b);
    }

    // Each converted quality against its limit: the plain libsoxr program on one core, which
    // reads the track and writes the same bytes.
    for (const Quality& q : qualities()) {
        const QByteArray name = QByteArray("limit-") + q.channels + '-' + q.bits + '-' + q.rate;
        if (!name.contains(only)
            || (q.format.channels == 2 && q.format.bits == 16 && q.format.rate == 44100))
            continue;
        const QString source
            = QStringLiteral("E:\\%1\\%2\\%3\\Piste01.wav")
                  .arg(QLatin1String(q.channels), QLatin1String(q.bits), QLatin1String(q.rate));
        const QStringList limit { QStringLiteral(LIMIT_PROGRAM), bin,
            QString::number(q.format.channels), QString::number(q.format.bits),
            QString::number(q.format.rate), theirs };
        std::vector<double> a, b;
        pairs(
            a, b, [&] { fs.copyFile(source, names::OutputPrefix + QStringLiteral("Piste01.wav")); },
            [&] {
                if (!bench::run(limit))
                    die("the limit program failed");
            },
            clear,
            [&] {
                const Mapped x(ours);
                const Mapped y(theirs);
                if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0)
                    die("conwav's WAV differs from the limit program's:", ours);
            });
        bench::report(name.constData(), "limit", a, b);
    }

    if (!QByteArray("disc-copy").contains(only))
        return;
    // The exact copy against cp of the same bytes.
    const QStringList cp { QStringLiteral("cp"), bin, theirs };
    std::vector<double> a, b;
    pairs(
        a, b,
        [&] {
            fs.copyFile(QStringLiteral("E:\\Stereo\\16Bit\\44100Hz\\Piste01.wav"),
                names::OutputPrefix + QStringLiteral("Piste01.wav"));
        },
        [&] {
            if (!bench::run(cp))
                die("cp failed");
        },
        clear,
        [&] {
            checkExactCopy(ours, bin, 0, qint64(sectors) * kSectorBytes);
            checkLength(theirs, qint64(sectors) * kSectorBytes);
        });
    clear(true);
    clear(false);
    bench::report("disc-copy", "cp", a, b);
}

// The processor time of this process so far, every thread's, user and system.
double cpuSeconds()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `only`, when given, picks the figures whose names hold it ("copy", "1core").
void runAlbum(int argc, char** argv, const QByteArray& only)
{
    QApplication app(argc, argv);
    bench::Scratch s;
    g_scratch = &s.dir;
    const QString bin = s.dir.filePath(QStringLiteral("album.bin"));
    const QString cue = s.dir.filePath(QStringLiteral("album.cue"));
    const QString raw = s.dir.filePath(QStringLiteral("raw"));
    const QString ref = s.dir.filePath(QStringLiteral("ref"));
    QDir().mkpath(raw);
    QDir().mkpath(ref);
    // 99 tracks of 80 minutes in all, of slightly different lengths.
    constexpr int kTracks = 99;
    const int total = 80 * kMinuteSectors;
    std::vector<int> starts, lengths;
    for (int t = 0, at = 0; t < kTracks; ++t) {
        const int n = t + 1 < kTracks ? total / kTracks - 40 + (t * 37) % 81 : total - at;
        starts.push_back(at);
        lengths.push_back(n);
        at += n;
    }
    QStringList raws;
    {
        QFile image(bin);
        if (!image.open(QIODevice::WriteOnly))
            die("cannot write", bin);
        qint64 at = 0;
        for (int t = 0; t < kTracks; ++t) {
            raws.append(raw + QStringLiteral("/track%1.raw").arg(t + 1, 2, 10, QLatin1Char('0')));
            QFile track(raws.last());
            if (!track.open(QIODevice::WriteOnly))
                die("cannot write", raws.last());
            writeMusic({ &image, &track }, qint64(lengths[size_t(t)]) * kSectorBytes, at);
        }
    }
    writeCue(cue, QStringLiteral("album.bin"), starts);

    files::DriveTable drives;
    drives.map(u'C', QFile::encodeName(s.dir.path()));
    drives.map(u'E', QFile::encodeName(cue));
    Platform p;
    p.files = std::make_shared<files::FileSystem>(
        drives, QFile::encodeName(s.tmp), volumes::machineVolume);
    p.programDir = s.dir.filePath(QStringLiteral("program"));
    p.screenPixels = QSize(1920, 1080);
    p.endProgram = [] {
    };
    Form1 form(p);
    form.Combo1->setCurrentText(QStringLiteral("Stéréo"));
    form.Combo2->setCurrentText(QStringLiteral("16 bits"));
    for (int t = 1; t <= kTracks; ++t)
        form.List1->AddItem(QStringLiteral("Piste%1.cda").arg(t, 2, 10, QLatin1Char('0')));
    const int workers = usableCores();
    const auto ours = [&](int t) {
        return s.out + QStringLiteral("/Piste%1.wav").arg(t + 1, 2, 10, QLatin1Char('0'));
    };
    const auto theirs = [&](int t, const char* suffix) {
        return ref + QStringLiteral("/track%1.").arg(t + 1) + QLatin1String(suffix);
    };
    const auto convert = [&] {
        form.Command6_Click();
        if (form.Text1->toPlainText() != msg::ConversionTerminee + names::OutputFolder)
            die("the conversion failed:", form.Text1->toPlainText());
    };
    const auto clear = [&](bool conwav) {
        bench::removeFiles(conwav ? s.out : ref);
    };

    // Stereo/16Bit/22050Hz: against sox run as many at a time as conwav has workers, then both
    // kept to one core, conwav against sox one track after the other.
    const Format format { 2, 16, 22050 };
    std::vector<QStringList> sox;
    for (int t = 0; t < kTracks; ++t)
        sox.push_back(soxCommand(raws[t], theirs(t, "wav"), format));
    const auto frames = [&](int t) {
        return qint64(lengths[size_t(t)]) * kFramesPerSector / 2;
    };
    // Every output's length each time; the audio of every track against sox's at the last run.
    int checked = 0;
    const auto checkAlbum = [&] {
        const bool last = ++checked == kRuns;
        for (int t = 0; t < kTracks; ++t) {
            if (last)
                checkAgainstSox(ours(t), theirs(t, "wav"), format, frames(t));
            else
                checkLength(ours(t), 44 + frames(t) * 4);
        }
    };
    form.Combo3->setCurrentText(QStringLiteral("22050 Hz"));
    std::vector<double> every, one;
    double cpuEvery = 0;
    double cpuOne = 0;
    const bool speedup = QByteArray("album-speedup").contains(only);
    if (QByteArray("disc-album").contains(only) || speedup) {
        std::vector<double> b;
        pairs(
            every, b,
            [&] {
                const double before = cpuSeconds();
                convert();
                cpuEvery += cpuSeconds() - before;
            },
            [&] {
                if (!bench::runParallel(sox, workers))
                    die("sox failed");
            },
            clear, checkAlbum);
        bench::report("disc-album", "sox-parallel", every, b);
    }
    if (QByteArray("disc-album-1core").contains(only) || speedup) {
        const bench::OneCore core;
        std::vector<double> b;
        checked = 0;
        pairs(
            one, b,
            [&] {
                const double before = cpuSeconds();
                convert();
                cpuOne += cpuSeconds() - before;
            },
            [&] {
                for (const QStringList& command : sox) {
                    if (!bench::run(command))
                        die("sox failed");
                }
            },
            clear, checkAlbum);
        bench::report("disc-album-1core", "sox", one, b);
    }
    if (!every.empty() && !one.empty()) {
        std::printf("album-speedup: conwav = %.2fx on %d cores (one core %.4f s, %d cores %.4f s, "
                    "processor time on %d cores = %.2f of one core's, load %.2f)\n",
            bench::median(one) / bench::median(every), workers, bench::median(one), workers,
            bench::median(every), workers, cpuEvery / cpuOne, bench::load());
        std::fflush(stdout);
    }

    // What the machine itself gains on all its cores for the same work: the limit program
    // (libsoxr alone, one process per track, nothing shared but the page cache and the disc)
    // over the 99 tracks on one core one after the other, and as many at a time as conwav has
    // workers. Its files are conwav's bytes, checked at the last run.
    if (speedup) {
        std::vector<QStringList> limit;
        for (int t = 0; t < kTracks; ++t)
            limit.push_back({ QStringLiteral(LIMIT_PROGRAM), raws[t], QStringLiteral("2"),
                QStringLiteral("16"), QStringLiteral("22050"), theirs(t, "wav") });
        std::vector<double> limitEvery, limitOne;
        const auto parallel = [&] {
            clear(false);
            ::sync();
            limitEvery.push_back(bench::seconds([&] {
                if (!bench::runParallel(limit, workers))
                    die("the limit program failed");
            }));
        };
        const auto alone = [&] {
            clear(false);
            ::sync();
            const bench::OneCore core;
            limitOne.push_back(bench::seconds([&] {
                for (const QStringList& command : limit) {
                    if (!bench::run(command))
                        die("the limit program failed");
                }
            }));
        };
        for (int run = 0; run < kRuns; ++run) {
            if (run % 2 == 0) {
                parallel();
                alone();
            } else {
                alone();
                parallel();
            }
        }
        for (int t = 0; t < kTracks; ++t) {
            const Mapped x(ours(t));
            const Mapped y(theirs(t, "wav"));
            if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0)
                die("conwav's WAV differs from the limit program's:", ours(t));
        }
        clear(false);
        std::printf("album-speedup-limit: limit = %.2fx on %d cores (one core %.4f s, %d cores "
                    "%.4f s, median of %d, load %.2f: the machine's own speed-up for this work)\n",
            bench::median(limitOne) / bench::median(limitEvery), workers, bench::median(limitOne),
            workers, bench::median(limitEvery), kRuns, bench::load());
        std::fflush(stdout);
    }

    // The exact copy of the whole album against cp of the 99 slices, as many at a time.
    if (QByteArray("disc-album-copy").contains(only)) {
        form.Combo3->setCurrentText(QStringLiteral("44100 Hz"));
        std::vector<QStringList> cp;
        for (int t = 0; t < kTracks; ++t)
            cp.push_back({ QStringLiteral("cp"), raws[t], theirs(t, "raw") });
        std::vector<double> a, b;
        checked = 0;
        pairs(
            a, b, convert,
            [&] {
                if (!bench::runParallel(cp, workers))
                    die("cp failed");
            },
            clear,
            [&] {
                for (int t = 0; t < kTracks; ++t) {
                    const qint64 bytes = qint64(lengths[size_t(t)]) * kSectorBytes;
                    checkExactCopy(ours(t), bin, qint64(starts[size_t(t)]) * kSectorBytes, bytes);
                    checkLength(theirs(t, "raw"), bytes);
                }
            });
        bench::report("disc-album-copy", "cp-parallel", a, b);
    }
    bench::removeFiles(s.out);
    bench::removeFiles(ref);
}

// The child of runMemory: converts one track and prints its peak resident memory in KiB.
int memoryChild(const char* cue, const char* tmp, const char* quality)
{
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QByteArray(cue));
    const files::FileSystem fs(drives, QByteArray(tmp), volumes::machineVolume);
    fs.copyFile(
        QStringLiteral("E:\\") + QString::fromLatin1(quality) + QStringLiteral("\\Piste01.wav"),
        names::OutputPrefix + QStringLiteral("Piste01.wav"));
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

void runMemory(const char* self)
{
    bench::Scratch s;
    g_scratch = &s.dir;
    // Memory does not depend on the audio: an 80-minute track of silence that takes no room.
    const QString bin = s.dir.filePath(QStringLiteral("long.bin"));
    const QString cue = s.dir.filePath(QStringLiteral("long.cue"));
    {
        QFile f(bin);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(80) * kMinuteSectors * kSectorBytes))
            die("cannot write", bin);
    }
    writeCue(cue, QStringLiteral("long.bin"), { 0 });
    files::DriveTable drives;
    drives.map(u'C', QFile::encodeName(s.dir.path()));
    files::FileSystem(drives, QFile::encodeName(s.tmp), volumes::machineVolume)
        .createFolder(names::OutputFolder);

    long worst = 0;
    for (const char* quality : { "Stereo\\16Bit\\44100Hz", "Stereo\\16Bit\\22050Hz",
             "Mono\\8Bit\\11025Hz", "Stereo\\8Bit\\44100Hz" }) {
        const QByteArray command = QByteArray("'") + self + "' memory-child '"
            + QFile::encodeName(cue) + "' '" + QFile::encodeName(s.tmp) + "' '" + quality + "'";
        FILE* child = ::popen(command.constData(), "r");
        long kib = 0;
        if (!child || std::fscanf(child, "%ld", &kib) != 1 || ::pclose(child) != 0)
            die("the conversion failed:", QString::fromLatin1(quality));
        worst = std::max(worst, kib);
        checkLength(s.out + QStringLiteral("/Piste01.wav"),
            44
                + qint64(80) * kMinuteSectors * kFramesPerSector * (quality[0] == 'M' ? 1 : 2)
                    * (std::strstr(quality, "16Bit") ? 2 : 1)
                    * (std::strstr(quality, "44100")        ? 4
                            : std::strstr(quality, "22050") ? 2
                                                            : 1)
                    / 4);
    }
    std::printf("memory-80min: conwav = %.1f MiB (peak resident, the worst of 4 qualities)\n",
        double(worst) / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    try {
        if (what == "disc")
            runDisc(argc > 2 ? QByteArray(argv[2]) : QByteArray());
        else if (what == "album")
            runAlbum(argc, argv, argc > 2 ? QByteArray(argv[2]) : QByteArray());
        else if (what == "memory")
            runMemory(argv[0]);
        else if (what == "memory-child" && argc == 5)
            return memoryChild(argv[2], argv[3], argv[4]);
        else
            die("usage: bench_disc disc | album | memory");
    } catch (const PlatformError& e) {
        g_scratch = nullptr; // gone with the benchmark that threw
        die("failed:", e.reason());
    }
    return 0;
}
