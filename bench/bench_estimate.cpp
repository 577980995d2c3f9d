// "&Evaluer" over 99 tracks through the main window, against stat() of 99 files in the same
// process:
//   estimate-disc        the tracks of a 99-track, 80-minute disc image (lengths from its table
//                        of contents), against the bound from that table alone: the cue sheet
//                        read and its track starts parsed, one stat() of the data file for the
//                        last track's end, the 99 WAV lengths summed;
//   estimate-lower-case  the tracks of a folder tree spelt in lower case, as CD file systems often
//                        show it on Linux ("mono/8bit/11025hz/piste01.wav"), where each component
//                        is matched without regard to case, against stat() of the same files.
// One timed sample is kRepeats estimates, or kRepeats rounds of 99 stat() calls.

#include "bench.h"

#include "app/messages.h"
#include "platform/ui/listbox.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <sys/stat.h>

using namespace conwav;

namespace {

constexpr int kTracks = 99;
constexpr int kRuns = 11;
constexpr int kRepeats = 50;
constexpr int kSectorsPerTrack = 80 * 60 * 75 / kTracks;
constexpr qint64 kSectorBytes = 2352;

[[noreturn]] void die(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "bench_estimate: %s %s\n", what, qPrintable(detail));
    std::exit(1);
}

QString unitsOf(const std::vector<qint64>& lengths)
{
    double total = 0;
    for (const qint64 length : lengths)
        total = double(float(total + double(length)));
    return msg::TailleAvant + QString::number(std::floor(total / 1024000.0), 'f', 0)
        + msg::TailleApres;
}

void sparse(const QString& path, qint64 length)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(length))
        die("cannot write", path);
}

// The bound for an image's tracks, from its table of contents alone: the cue sheet read whole,
// its INDEX 01 lines turned into track starts, the data file's length from one stat() for the
// last track's end, and each track's WAV length (Mono/8Bit/11025Hz) summed.
qint64 fromTheTable(const QByteArray& cue, const QByteArray& bin)
{
    QFile f(QFile::decodeName(cue));
    if (!f.open(QIODevice::ReadOnly))
        die("cannot read the cue sheet");
    const QByteArray text = f.readAll();
    std::vector<qint64> starts;
    for (qsizetype at = text.indexOf("INDEX 01 "); at >= 0;
         at = text.indexOf("INDEX 01 ", at + 1)) {
        const char* m = text.constData() + at + 9;
        const auto two = [](const char* p) {
            return (p[0] - '0') * 10 + (p[1] - '0');
        };
        starts.push_back((qint64(two(m)) * 60 + two(m + 3)) * 75 + two(m + 6));
    }
    struct stat st;
    if (::stat(bin.constData(), &st) != 0)
        die("stat failed:", QFile::decodeName(bin));
    starts.push_back(st.st_size / kSectorBytes);
    qint64 sum = 0;
    for (size_t t = 0; t + 1 < starts.size(); ++t)
        sum += 44 + (starts[t + 1] - starts[t]) * 147;
    return sum;
}

// Times kRepeats estimates against kRepeats rounds of stat() over `files`, or, given a cue sheet
// and its data file, kRepeats rounds of fromTheTable(), in alternating order.
void measure(const char* figure, bench::Scratch& s, const QStringList& files,
    const QString& expected, const QByteArray& cue = {}, const QByteArray& bin = {})
{
    Form1 form(s.platform());
    for (int i = 1; i <= kTracks; ++i)
        form.List1->AddItem(QStringLiteral("piste%1.cda").arg(i, 2, 10, QLatin1Char('0')));
    std::vector<QByteArray> paths;
    for (const QString& f : files)
        paths.push_back(QFile::encodeName(f));

    const auto estimate = [&] {
        for (int r = 0; r < kRepeats; ++r)
            form.Command1_Click();
    };
    qint64 sum = 0;
    const auto sizes = [&] {
        for (int r = 0; r < kRepeats; ++r) {
            if (!cue.isEmpty()) {
                sum += fromTheTable(cue, bin);
                continue;
            }
            for (const QByteArray& p : paths) {
                struct stat st;
                if (::stat(p.constData(), &st) != 0)
                    die("stat failed:", QFile::decodeName(p));
                sum += st.st_size;
            }
        }
    };
    // Once each before timing: the folders are in the cache for both.
    estimate();
    sizes();
    std::vector<double> conwav, reference;
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            conwav.push_back(bench::seconds(estimate));
            reference.push_back(bench::seconds(sizes));
        } else {
            reference.push_back(bench::seconds(sizes));
            conwav.push_back(bench::seconds(estimate));
        }
        if (form.Text1->toPlainText() != expected)
            die("unexpected result", form.Text1->toPlainText());
    }
    if (sum <= 0)
        die("no sizes");
    bench::report(figure, cue.isEmpty() ? "stat" : "toc-read", conwav, reference);
}

void estimateDisc()
{
    bench::Scratch s;
    // The image's audio takes no room: its lengths come from the table of contents.
    const QString bin = s.dir.filePath(QStringLiteral("album.bin"));
    sparse(bin, qint64(kTracks) * kSectorsPerTrack * kSectorBytes);
    QByteArray cue = "FILE \"album.bin\" BINARY\n";
    for (int t = 0; t < kTracks; ++t) {
        const int at = t * kSectorsPerTrack;
        cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1,
            at / 4500, at / 75 % 60, at % 75)
                   .toLatin1();
    }
    QFile f(s.cd + QStringLiteral(".cue"));
    if (!f.open(QIODevice::WriteOnly) || f.write(cue) != cue.size())
        die("cannot write the cue sheet");
    f.close();
    s.cd += QStringLiteral(".cue");

    // A user's folder of the same 99 WAV files, for stat().
    const QString folder = s.dir.filePath(QStringLiteral("wav"));
    QDir().mkpath(folder);
    QStringList files;
    std::vector<qint64> lengths;
    for (int t = 1; t <= kTracks; ++t) {
        // Mono/8Bit/11025Hz: one byte a frame, 147 frames a sector.
        lengths.push_back(44 + qint64(kSectorsPerTrack) * 147);
        files.append(folder + QStringLiteral("/Piste%1.wav").arg(t, 2, 10, QLatin1Char('0')));
        sparse(files.last(), lengths.back());
    }
    qint64 total = 0;
    for (const qint64 length : lengths)
        total += length;
    if (fromTheTable(QFile::encodeName(s.cd), QFile::encodeName(bin)) != total)
        die("the bound from the table of contents is wrong");
    measure("estimate-disc", s, files, unitsOf(lengths), QFile::encodeName(s.cd),
        QFile::encodeName(bin));
}

void estimateLowerCase()
{
    bench::Scratch s;
    const QString quality = s.cd + QStringLiteral("/mono/8bit/11025hz");
    QDir().mkpath(quality);
    QStringList files;
    std::vector<qint64> lengths;
    for (int t = 1; t <= kTracks; ++t) {
        lengths.push_back(1000000 + 37 * qint64(t));
        files.append(quality + QStringLiteral("/piste%1.wav").arg(t, 2, 10, QLatin1Char('0')));
        sparse(files.last(), lengths.back());
    }
    measure("estimate-lower-case", s, files, unitsOf(lengths));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "bench_estimate disc" or "bench_estimate lower-case" measures one figure (for a profiler).
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (only.isEmpty() || only == "disc")
        estimateDisc();
    if (only.isEmpty() || only == "lower-case")
        estimateLowerCase();
    return 0;
}
