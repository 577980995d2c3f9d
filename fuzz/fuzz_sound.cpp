// Opening a sound file for playback from arbitrary bytes: the header check, libsndfile's decoding,
// the choice of a format against a null device, and the first moments of the converted sound.
//
// Each input is played twice: on a device that takes every format (the file's samples go out as
// they are) and on one that takes only 48000 Hz stereo 16-bit (resampled, mixed). At most
// kOutputBytes are pulled from each, so the work per input is bounded whatever the file declares.
//
// Beyond "no crash": every failure is a PlatformError, and a file that opens has a length, and
// plays in a format within the limits a file may have.

#include "platform/error.h"
#include "platform/sound/nulloutput.h"
#include "platform/sound/player.h"
#include "platform/sound/soundfile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using conwav::PlatformError;
using namespace conwav::sound;

namespace {

constexpr qint64 kOutputBytes = 64 * 1024;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_sound: %s\n", what);
        std::abort();
    }
}

void play(const QByteArray& path, bool onlyDvd)
{
    auto* output = new NullOutput;
    const PcmFormat dvd { 48000, 2, PcmFormat::Sample::Int16 };
    output->setPreferred(dvd);
    if (onlyDvd)
        output->setSupported([dvd](const PcmFormat& f) { return f == dvd; });
    output->setKeepPlayed(false);
    SoundPlayer player { std::unique_ptr<AudioOutput>(output) };
    try {
        player.open(path);
    } catch (const PlatformError&) {
        return;
    }
    check(player.lengthMs() >= 0, "negative length");
    try {
        player.play();
    } catch (const PlatformError&) {
        return;
    }
    const PcmFormat f = output->format();
    check(f.rate >= kMinRate && f.rate <= kMaxRate && f.channels >= 1 && f.channels <= kMaxChannels,
        "a device format outside the limits");
    check(!onlyDvd || f == dvd, "a format the device does not take");
    // At most half a second of sound in 50 ms periods, and no more than kOutputBytes (the
    // samples are converted one by one: more would slow the search, not widen it).
    for (int period = 0; period < 10 && output->playedBytes() < kOutputBytes; ++period) {
        if (output->advance(50000) == 0)
            break;
    }
    player.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = [] {
        const int d = ::memfd_create("fuzz_sound.wav", MFD_CLOEXEC);
        check(d >= 0, "memfd_create");
        return d;
    }();
    check(::ftruncate(fd, 0) == 0, "ftruncate");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        check(n > 0, "pwrite");
        done += size_t(n);
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    play(path, false);
    play(path, true);
    return 0;
}
