// Converting 20 tracks of 50 MB through the main window, against cp of the same files into
// another folder. Both start with the sources in the page cache and the outputs absent, after a
// sync, so neither pays for the other's writeback.

#include "bench.h"

#include "platform/ui/listbox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>

#include <fcntl.h>

using namespace conwav;

namespace {

constexpr int kTracks = 20;
constexpr qint64 kTrackBytes = 50 * 1000 * 1000;
// An odd count makes the median one of the measured times rather than a mean of two.
constexpr int kRuns = 11;

// Each track gets its own seed, so its bytes differ from the other tracks' and the final
// comparison would catch one track written under another's name.
bool writeTrack(const QString& path, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < kTrackBytes; done += block.size()) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        // The size is no multiple of the 1 MiB block: 47 full blocks make 49,283,072 bytes, and
        // the last write is cut to the remaining 716,928.
        const qint64 n = std::min<qint64>(block.size(), kTrackBytes - done);
        if (f.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

void readThrough(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.read(1 << 20).isEmpty()) { }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication is built, since Qt picks its platform plugin there;
    // offscreen lets the window exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Scratch s;
    const QString quality = s.cd + QStringLiteral("/Mono/8Bit/11025Hz");
    const QString copies = s.dir.filePath(QStringLiteral("cp"));
    QDir().mkpath(quality);
    QDir().mkpath(copies);

    QStringList sources;
    for (int i = 1; i <= kTracks; ++i) {
        const QString name = QStringLiteral("Piste%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        sources.append(quality + u'/' + name);
        if (!writeTrack(sources.last(), quint32(i))) {
            std::fprintf(stderr, "bench_convert: cannot write the tracks\n");
            return 1;
        }
    }
    ::sync();
    // Reading every source once puts it in the page cache, so the first timed run has no disk
    // reads that later ones are spared.
    for (const QString& source : std::as_const(sources))
        readThrough(source);

    Form1 form(s.platform());
    for (int i = 1; i <= kTracks; ++i)
        form.List1->AddItem(QStringLiteral("piste%1.cda").arg(i, 2, 10, QLatin1Char('0')));
    QStringList cp { QStringLiteral("cp") };
    cp += sources;
    cp.append(copies);

    std::vector<double> conwav, reference;
    const auto convert = [&] {
        bench::removeFiles(s.out);
        ::sync();
        // Only the click is timed; removing the old outputs and the sync stay outside. The checks
        // just after it count on the handler returning when the conversion is over.
        conwav.push_back(bench::seconds([&] { form.Command6_Click(); }));
        if (QDir(s.out).entryList(QDir::Files).size() != kTracks
            || !form.Text1->toPlainText().startsWith(QStringLiteral("Conversion terminée"))) {
            std::fprintf(stderr, "bench_convert: the conversion failed\n");
            std::exit(1);
        }
    };
    const auto copy = [&] {
        bench::removeFiles(copies);
        ::sync();
        bool ok = true;
        reference.push_back(bench::seconds([&] { ok = bench::run(cp); }));
        if (!ok) {
            std::fprintf(stderr, "bench_convert: cp failed\n");
            std::exit(1);
        }
    };
    // Even runs convert first and odd runs copy first, so neither side always follows the other.
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            convert();
            copy();
        } else {
            copy();
            convert();
        }
    }
    // The copies are the sources' very bytes.
    for (const QString& source : std::as_const(sources)) {
        // Each conversion starts by emptying the output folder, so these are the last run's files;
        // earlier runs were checked by file count and message only.
        QFile a(source), b(s.out + u'/' + QFileInfo(source).fileName());
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)
            || a.readAll() != b.readAll()) {
            std::fprintf(stderr, "bench_convert: a copy differs from its source\n");
            return 1;
        }
    }
    bench::removeFiles(s.out);
    bench::removeFiles(copies);
    // The ratio is conwav's median over cp's: 0.50 s against 0.40 s prints 1.25, and below 1
    // conwav is the faster.
    bench::report("convert", "cp", conwav, reference);
    return 0;
}
