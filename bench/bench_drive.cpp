// A CD drive read for every quality of a track, against the same with the audio kept: the
// simulated drive reads at the pace of a 24x drive (556 µs a sector). And what the drive list's
// look at the machine costs, once a second, against reading the mount table alone.

#include "bench.h"

#include "platform/disc/discvolume.h"
#include "platform/files/drivediscovery.h"
#include "tests/support/simulateddrive.h"

#include <QRandomGenerator>

#include <sys/mman.h>

using namespace conwav;

namespace {

constexpr int kSectors = 750; // ten seconds
constexpr int kRuns = 7;

// Two channel layouts, two sample sizes and three rates make the 2 x 2 x 3 = 12 combinations; each
// row supplies the three leading path components given to writeFile().
const char* const kQualities[12][3] = { { "Mono", "8Bit", "11025Hz" },
    { "Mono", "8Bit", "22050Hz" }, { "Mono", "8Bit", "44100Hz" }, { "Mono", "16Bit", "11025Hz" },
    { "Mono", "16Bit", "22050Hz" }, { "Mono", "16Bit", "44100Hz" }, { "Stereo", "8Bit", "11025Hz" },
    { "Stereo", "8Bit", "22050Hz" }, { "Stereo", "8Bit", "44100Hz" },
    { "Stereo", "16Bit", "11025Hz" }, { "Stereo", "16Bit", "22050Hz" },
    { "Stereo", "16Bit", "44100Hz" } };

struct Result {
    double seconds = 0;
    qint64 sectors = 0;
};

// Writes the one track in all twelve qualities from a newly built drive, so the sector count
// covers this call alone. An empty `kept` gives the rereading case; otherwise it is the path for
// the kept audio.
Result twelveQualities(const QByteArray& cue, const QByteArray& kept)
{
    auto drive = std::make_unique<disc::SimulatedDrive>(cue, disc::DriveIdentity());
    drive->setSectorDelay(std::chrono::microseconds(556));
    // Taken before the drive is moved into the volume: `drive` is null afterwards, and the count
    // is read once the timed work is over.
    const auto seen = drive->counters();
    disc::ReadOptions options;
    options.keptAudio = kept;
    Result r;
    // The volume lives inside the timed lambda, so opening and destroying it count towards the
    // seconds as well as the twelve writes.
    r.seconds = bench::seconds([&] {
        const auto volume = disc::DiscVolume::openDrive(std::move(drive), options);
        for (const auto& q : kQualities) {
            // Each WAV goes to its own anonymous memory file, which keeps disk writes of the
            // output out of the timing.
            const int fd = ::memfd_create("wav", 0);
            volume->writeFile({ QString::fromLatin1(q[0]), QString::fromLatin1(q[1]),
                                  QString::fromLatin1(q[2]), QStringLiteral("Piste01.wav") },
                fd);
            ::close(fd);
        }
    });
    r.sectors = seen->sectorsRead;
    return r;
}

// Reads the whole table, or gives an empty array if it cannot be opened.
QByteArray readMountTable()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    // 750 x 2352 = 1,764,000 bytes, left uninitialised because the loop below sets every one.
    QByteArray bin(qsizetype(kSectors) * 2352, Qt::Uninitialized);
    for (qsizetype i = 0; i < bin.size(); ++i)
        bin[i] = char(QRandomGenerator::global()->bounded(256));
    {
        // The enclosing block closes both files, flushing their buffered data before a drive reads
        // them.
        QFile f(dir.filePath(QStringLiteral("dix.bin")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bin) != bin.size())
            return 1;
        QFile c(dir.filePath(QStringLiteral("dix.cue")));
        if (!c.open(QIODevice::WriteOnly))
            return 1;
        c.write("FILE \"dix.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    const QByteArray cue = QFile::encodeName(dir.filePath(QStringLiteral("dix.cue")));

    std::vector<double> kept, rereading;
    qint64 keptSectors = 0, rereadSectors = 0;
    for (int run = 0; run < kRuns; ++run) {
        // A new path for each run, so no run starts with audio kept by an earlier one.
        const QString cache = dir.filePath(QStringLiteral("cache%1").arg(run));
        const Result a = twelveQualities(cue, QFile::encodeName(cache));
        const Result b = twelveQualities(cue, QByteArray());
        kept.push_back(a.seconds);
        rereading.push_back(b.seconds);
        // Overwritten each time round: the counts printed are those of the last run, not a sum.
        keptSectors = a.sectors;
        rereadSectors = b.sectors;
        QDir(cache).removeRecursively();
    }
    bench::report("drive-twelve-qualities", "rereading", kept, rereading);
    std::printf("drive-twelve-qualities: sectors read %lld kept, %lld rereading\n",
        static_cast<long long>(keptSectors), static_cast<long long>(rereadSectors));

    std::vector<double> probe, table;
    // The two probes alternate, so a drift in machine load touches both alike; an odd count leaves
    // one middle sample for the median.
    for (int run = 0; run < 1001; ++run) {
        probe.push_back(bench::seconds([] { files::probeMachine(); }));
        table.push_back(bench::seconds([] { readMountTable(); }));
    }
    // Too short for the seconds of report(): in microseconds.
    std::printf("drive-watch-probe: conwav/mountinfo = %.2f (conwav %.1f µs, mountinfo %.1f µs, "
                "median of %zu)\n",
        bench::median(probe) / bench::median(table), bench::median(probe) * 1e6,
        bench::median(table) * 1e6, probe.size());
    return 0;
}
