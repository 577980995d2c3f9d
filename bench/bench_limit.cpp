// The limit of a conversion, for bench_disc: a plain program on one thread that reads a track's
// raw 16-bit stereo 44100 Hz samples from a file, turns them into one quality with libsoxr alone
// (SOXR_HQ, a mono resampler per channel, as conwav's converter uses it) and writes the WAV file.
// What a conversion cannot avoid: the reading, the filtering, the mixing, the dithering and
// quantising (with the converter's vector code: the arithmetic at its fastest), the writing. Its
// output is byte for byte what conwav's converter writes, and bench_disc checks that it is.
//   bench_limit RAW CHANNELS BITS RATE OUT

#include "platform/disc/converter.h"

#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDiscRate = 44100;
constexpr size_t kPieceFrames = 64 * 588; // what a track's reader hands over at a time

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_limit: %s\n", what);
    std::exit(1);
}

void writeAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            die("cannot write");
        p += w;
        n -= size_t(w);
    }
}

void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

struct Writer {
    int fd;
    int bits;
    int64_t left; // samples still to write
    conwav::disc::Dither dither;
    std::vector<float> noise; // values of the dither not used yet, from noiseAt
    size_t noiseAt = 0;
    std::vector<unsigned char> bytes;

    void put(const float* samples, size_t n)
    {
        n = size_t(std::min<int64_t>(int64_t(n), left));
        bytes.resize(n * size_t(bits / 8));
        if (bits == 16) {
            conwav::disc::toInt16(samples, n, reinterpret_cast<char*>(bytes.data()));
        } else {
            for (size_t done = 0; done < n;) {
                if (noiseAt == noise.size()) {
                    noise.resize(4096);
                    dither.fill(noise.data(), noise.size());
                    noiseAt = 0;
                }
                const size_t m = std::min(n - done, noise.size() - noiseAt);
                conwav::disc::toUInt8(
                    samples + done, noise.data() + noiseAt, m, bytes.data() + done);
                noiseAt += m;
                done += m;
            }
        }
        writeAll(fd, bytes.data(), bytes.size());
        left -= int64_t(n);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        die("usage: bench_limit RAW CHANNELS BITS RATE OUT");
    const int channels = std::atoi(argv[2]);
    const int bits = std::atoi(argv[3]);
    const int rate = std::atoi(argv[4]);
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        die("bad arguments");
    const off_t size = ::lseek(in, 0, SEEK_END);
    ::lseek(in, 0, SEEK_SET);
    const int64_t frames = int64_t(size) / 4 * rate / kDiscRate;

    unsigned char header[44] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
        ' ', 16, 0, 0, 0, 1, 0 };
    const uint32_t data = uint32_t(frames * channels * bits / 8);
    put32(header + 4, 36 + data);
    put16(header + 22, unsigned(channels));
    put32(header + 24, uint32_t(rate));
    put32(header + 28, uint32_t(rate * channels * bits / 8));
    put16(header + 32, unsigned(channels * bits / 8));
    put16(header + 34, unsigned(bits));
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, data);
    writeAll(out, header, sizeof header);

    Writer writer { out, bits, frames * channels, {}, {}, 0, {} };
    std::vector<soxr_t> resamplers;
    if (rate != kDiscRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        for (int c = 0; c < channels; ++c) {
            soxr_error_t error = nullptr;
            resamplers.push_back(soxr_create(kDiscRate, rate, 1, &error, &io, &quality, &runtime));
            if (error)
                die("soxr_create failed");
        }
    }
    std::vector<int16_t> piece(kPieceFrames * 2);
    std::vector<float> split[2];
    std::vector<float> made[2];
    std::vector<float> mixed;
    const size_t room = kPieceFrames * size_t(rate) / kDiscRate * 2 + 4096;
    // Filters the channels' samples (null at the end: the tail) and writes what comes out.
    const auto resample = [&](size_t n) {
        size_t got[2] = { 0, 0 };
        for (int c = 0; c < channels; ++c) {
            made[c].resize(room);
            const float* from = n ? split[c].data() : nullptr;
            size_t left = n;
            for (;;) {
                if (made[c].size() < got[c] + room)
                    made[c].resize(got[c] + room);
                size_t used = 0;
                size_t done = 0;
                if (soxr_process(resamplers[size_t(c)], from, left, &used, made[c].data() + got[c],
                        room, &done))
                    die("soxr_process failed");
                got[c] += done;
                if (from) {
                    from += used;
                    left -= used;
                    if (left == 0)
                        break;
                } else if (done == 0) {
                    break;
                }
            }
        }
        if (channels == 1) {
            writer.put(made[0].data(), got[0]);
        } else {
            mixed.resize(2 * got[0]);
            for (size_t i = 0; i < got[0]; ++i) {
                mixed[2 * i] = made[0][i];
                mixed[2 * i + 1] = made[1][i];
            }
            writer.put(mixed.data(), 2 * got[0]);
        }
    };
    for (;;) {
        size_t bytes = 0;
        char* p = reinterpret_cast<char*>(piece.data());
        while (bytes < piece.size() * 2) {
            const ssize_t r = ::read(in, p + bytes, piece.size() * 2 - bytes);
            if (r < 0)
                die("cannot read");
            if (r == 0)
                break;
            bytes += size_t(r);
        }
        const size_t n = bytes / 4;
        if (n == 0)
            break;
        for (int c = 0; c < 2; ++c)
            split[c].resize(n);
        if (channels == 1) {
            for (size_t i = 0; i < n; ++i)
                split[0][i] = (float(piece[2 * i]) + float(piece[2 * i + 1])) * 0.5f;
        } else {
            for (size_t i = 0; i < n; ++i) {
                split[0][i] = float(piece[2 * i]);
                split[1][i] = float(piece[2 * i + 1]);
            }
        }
        if (!resamplers.empty()) {
            resample(n);
        } else if (channels == 1) {
            writer.put(split[0].data(), n);
        } else {
            mixed.resize(2 * n);
            for (size_t i = 0; i < 2 * n; ++i)
                mixed[i] = float(piece[i]);
            writer.put(mixed.data(), 2 * n);
        }
    }
    if (!resamplers.empty())
        resample(0);
    // Silence up to the length, where the filter gave fewer frames.
    const std::vector<float> silence(4096, 0.0f);
    while (writer.left > 0)
        writer.put(silence.data(), silence.size());
    for (soxr_t r : resamplers)
        soxr_delete(r);
    if (::close(out) != 0)
        die("cannot write");
    return 0;
}
