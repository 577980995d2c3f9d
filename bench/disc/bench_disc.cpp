// Writing the twelve WAV files of a 60-second track of a cue/bin image, and one 4-minute track at
// 11025 Hz, against cp of the track's raw bytes (what reading the disc alone costs). Outputs
// go to a scratch folder, each run starting with the image in the page cache.

#include "platform/disc/discvolume.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace conwav;

namespace {

// An odd count makes the median a time really measured: with 5 runs it is the third smallest.
constexpr int kRuns = 5;

// The steady clock never goes back, so a change of the system time during a run cannot distort the
// result.
template <typename F> double seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's runs in order. The list must not be empty: the even
// branch reads the element before the middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A track of music-like content: two sines and a little noise per channel.
bool writeImage(const QString& folder, const char* name, int seconds)
{
    QFile bin(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".bin"));
    if (!bin.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    // 60 s gives 2,646,000 frames of 4 bytes, so 10,584,000 bytes, which is exactly 4,500 audio
    // sectors of 2,352 bytes.
    const int frames = seconds * 44100;
    // The fixed seed makes the same image at each launch; the unsigned arithmetic wraps at 32 bits
    // by design.
    quint32 random = 1;
    for (int f = 0; f < frames; ++f) {
        random = random * 1664525u + 1013904223u;
        const double t = f / 44100.0;
        char s[4];
        // The sum stays within 9000 + 3000 + 128 = 12128 either way, so the cast to 16 bits never
        // overflows.
        qToLittleEndian(qint16(9000 * std::sin(2 * M_PI * 440 * t)
                            + 3000 * std::sin(2 * M_PI * 5000 * t) + int(random >> 24) - 128),
            s);
        qToLittleEndian(
            qint16(8000 * std::sin(2 * M_PI * 660 * t) + int(random >> 20 & 255) - 128), s + 2);
        block.append(s, 4);
    }
    if (bin.write(block) != block.size())
        return false;
    // The cue names the bin without a folder, so the two must stay side by side.
    QFile cue(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".cue"));
    return cue.open(QIODevice::WriteOnly)
        && cue.write(QByteArray("FILE \"") + name
               + ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")
        > 0;
}

void writeTo(const disc::DiscVolume& volume, const QStringList& path, const QString& out)
{
    // Each output truncates the one before, so the scratch folder never holds more than one.
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::exit(1);
    volume.writeFile(path, fd);
    ::close(fd);
}

double cp(const QString& from, const QString& to)
{
    const QByteArray command
        = "cp '" + QFile::encodeName(from) + "' '" + QFile::encodeName(to) + "'";
    // The time includes starting the shell and cp, not only the copying.
    return seconds([&] {
        if (std::system(command.constData()) != 0)
            std::exit(1);
    });
}

// Above 1, conwav is the slower: 0.50 s against 0.25 s prints 2.00.
void report(const char* name, const std::vector<double>& ours, const std::vector<double>& other)
{
    const double a = median(ours);
    const double b = median(other);
    std::printf("%s: conwav/cp = %.2f (conwav %.4f s, cp %.4f s, median of %zu)\n", name, a / b, a,
        b, ours.size());
    std::fflush(stdout);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!writeImage(dir.path(), "minute", 60) || !writeImage(dir.path(), "quatre", 240))
        return 1;
    const QString out = dir.filePath(QStringLiteral("out.wav"));

    // Opened once, outside the timed part, so reading the cue is not counted.
    const auto minute
        = disc::DiscVolume::open(QFile::encodeName(dir.filePath(QStringLiteral("minute.cue"))));
    std::vector<double> twelve;
    std::vector<double> copy;
    for (int run = 0; run < kRuns; ++run) {
        twelve.push_back(seconds([&] {
            // 2 channel layouts by 2 sample sizes by 3 rates make the twelve files.
            for (const char* c : { "Mono", "Stereo" })
                for (const char* b : { "8Bit", "16Bit" })
                    for (const char* r : { "11025Hz", "22050Hz", "44100Hz" })
                        writeTo(*minute,
                            { QLatin1String(c), QLatin1String(b), QLatin1String(r),
                                QStringLiteral("Piste01.wav") },
                            out);
        }));
        // One copy is timed and scaled: 0.01 s counts as 0.12 s.
        copy.push_back(cp(dir.filePath(QStringLiteral("minute.bin")), out) * 12);
    }
    report("twelve WAVs of a 60 s track (cp: the raw track 12 times)", twelve, copy);

    const auto quatre
        = disc::DiscVolume::open(QFile::encodeName(dir.filePath(QStringLiteral("quatre.cue"))));
    // Splitting at the slashes gives the three folder names, and the track's file name is appended
    // as the fourth part.
    for (const char* quality :
        { "Stereo/16Bit/11025Hz", "Mono/8Bit/11025Hz", "Stereo/16Bit/44100Hz" }) {
        std::vector<double> ours;
        std::vector<double> other;
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(seconds([&] {
                writeTo(*quatre,
                    QString::fromLatin1(quality).split(u'/') << QStringLiteral("Piste01.wav"), out);
            }));
            // One WAV is set against one copy here, hence no factor of 12.
            other.push_back(cp(dir.filePath(QStringLiteral("quatre.bin")), out));
        }
        const QByteArray name = QByteArray("a 240 s track to ") + quality;
        report(name.constData(), ours, other);
    }
    return 0;
}
