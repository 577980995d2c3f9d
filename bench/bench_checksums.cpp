// What proving a copy costs. Two figures:
//   checksums: a track's CRC32, AccurateRip v1/v2 and offset window summed over 30 minutes of
//     audio in memory, against the conversion of the same audio to Mono 8-bit 11025 Hz (the
//     slowest quality, and the work a conversion does on every sector anyway); MB/s of both.
//   conversion: an image of ten 3-minute tracks converted to Mono 8-bit 11025 Hz through the
//     disc volume, with the checksums summed as the audio passes, against the same without.
// Every sum is checked against a second computation over part of the audio, and every file
// converted against its expected size.

#include "bench.h"

#include "platform/disc/checksums.h"
#include "platform/disc/converter.h"
#include "platform/disc/discvolume.h"
#include "platform/disc/quality.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <sys/mman.h>

using namespace conwav;
using namespace conwav::disc;

namespace {

constexpr int kRuns = 7;
constexpr int kChunkFrames = 64 * kFramesPerSector;

quint32 bitwiseCrc(const unsigned char* p, size_t n)
{
    quint32 crc = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sectors = 30 * 60 * kSectorsPerSecond;
    const qint64 frames = qint64(sectors) * kFramesPerSector;
    std::vector<int16_t> audio(size_t(frames) * 2);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(audio.data()), frames);
    const double megabytes = double(frames) * 4 / 1e6;

    // The figure is only worth anything if the sums are right: the CRC of the first 8 MB, and v1
    // of a track made of the first 3000 frames, computed plainly.
    {
        const size_t checked = size_t(8) << 20;
        TrackSummer part(int(checked / 2352) + 1, false, false);
        part.push(audio.data(), qint64(checked / 4));
        if (part.result().crc32
            != bitwiseCrc(reinterpret_cast<const unsigned char*>(audio.data()), checked)) {
            std::fprintf(stderr, "bench_checksums: the CRC32 is wrong\n");
            return 1;
        }
        quint32 v1 = 0;
        for (qint64 i = 0; i < 3000; ++i)
            v1 += (quint32(quint16(audio[size_t(2 * i)]))
                      | quint32(quint16(audio[size_t(2 * i + 1)])) << 16)
                * quint32(i + 1);
        TrackSummer small(6, false, false);
        small.push(audio.data(), 3000);
        if (small.result().v1 != v1) {
            std::fprintf(stderr, "bench_checksums: AccurateRip v1 is wrong\n");
            return 1;
        }
    }

    std::vector<double> summing, converting;
    quint32 first = 0;
    for (int run = 0; run < kRuns; ++run) {
        TrackChecksums sums;
        summing.push_back(bench::seconds([&] {
            TrackSummer summer(sectors, true, true);
            for (qint64 at = 0; at < frames; at += kChunkFrames)
                summer.push(audio.data() + 2 * at, std::min<qint64>(kChunkFrames, frames - at));
            sums = summer.result();
        }));
        if (run == 0)
            first = sums.v2;
        else if (sums.v2 != first)
            return 1;
        qint64 bytes = 0;
        converting.push_back(bench::seconds([&] {
            const Quality q { 1, 8, 11025 };
            TrackConverter converter(q, framesOf(sectors, q.rate));
            QByteArray out;
            for (qint64 at = 0; at < frames; at += kChunkFrames) {
                converter.push(
                    audio.data() + 2 * at, std::min<qint64>(kChunkFrames, frames - at), out);
                bytes += out.size();
            }
            converter.finish(out);
            bytes += out.size();
        }));
        if (bytes != framesOf(sectors, 11025))
            return 1;
    }
    std::printf("checksums: %.0f MB/s, conversion to Mono 8-bit 11025 Hz %.0f MB/s\n",
        megabytes / bench::median(summing), megabytes / bench::median(converting));
    bench::report("checksums", "conversion", summing, converting);

    // An image of ten tracks, converted through the volume with and without the sums.
    QTemporaryDir dir;
    constexpr int kTracks = 10;
    constexpr int kTrackSectors = 3 * 60 * kSectorsPerSecond;
    {
        QFile bin(dir.filePath(QStringLiteral("disc.bin")));
        if (!bin.open(QIODevice::WriteOnly))
            return 1;
        bin.write(
            reinterpret_cast<const char*>(audio.data()), qint64(kTracks) * kTrackSectors * 2352);
        QByteArray cue = "FILE \"disc.bin\" BINARY\n";
        for (int t = 0; t < kTracks; ++t) {
            const int s = t * kTrackSectors;
            cue += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:%4\n")
                       .arg(t + 1, 2, 10, QLatin1Char('0'))
                       .arg(s / 4500, 2, 10, QLatin1Char('0'))
                       .arg(s / 75 % 60, 2, 10, QLatin1Char('0'))
                       .arg(s % 75, 2, 10, QLatin1Char('0'))
                       .toLatin1();
        }
        QFile sheet(dir.filePath(QStringLiteral("disc.cue")));
        if (!sheet.open(QIODevice::WriteOnly))
            return 1;
        sheet.write(cue);
    }
    const QByteArray cue = QFile::encodeName(dir.filePath(QStringLiteral("disc.cue")));
    const auto convertAll = [&](bool summed) {
        ReadOptions options;
        if (summed)
            options.checksums = std::make_shared<TrackChecksumStore>();
        const auto volume = DiscVolume::open(cue, options);
        for (int t = 1; t <= kTracks; ++t) {
            const int fd = ::memfd_create("wav", 0);
            volume->writeFile(
                { QStringLiteral("Mono"), QStringLiteral("8Bit"), QStringLiteral("11025Hz"),
                    QStringLiteral("Piste%1.wav").arg(t, 2, 10, QLatin1Char('0')) },
                fd);
            const off_t size = ::lseek(fd, 0, SEEK_CUR);
            ::close(fd);
            if (size != 44 + framesOf(kTrackSectors, 11025))
                std::exit(1);
            if (summed && !volume->checksums(t))
                std::exit(1);
        }
    };
    std::vector<double> with, without;
    for (int run = 0; run < kRuns; ++run) {
        with.push_back(bench::seconds([&] { convertAll(true); }));
        without.push_back(bench::seconds([&] { convertAll(false); }));
    }
    bench::report("conversion_with_checksums", "without", with, without);
    return 0;
}
