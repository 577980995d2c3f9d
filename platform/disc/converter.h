#pragma once

#include "platform/disc/quality.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace conwav::disc {

template <typename Sample> class PieceThreadOf;
using PieceThread = PieceThreadOf<const int16_t>;

// The dither of 8-bit output: one value per output sample, in [-1, 1) steps of 8 bits, with a
// triangular distribution, the same sequence for every file from its first sample. Eight
// xorshift32 generators (x ^= x << 13; x ^= x >> 17; x ^= x << 5) run side by side, generator j
// seeded with kDitherSeed + j * kDitherSeedStep; for each group of eight samples every generator
// steps twice, giving u1 then u2, and sample 8g + j of the file takes
// ((u1 >> 8) - (u2 >> 8)) / 2^24 from generator j.
class Dither {
public:
    static constexpr int kLanes = 8;
    static constexpr quint32 kDitherSeed = 0x9e3779b9u;
    static constexpr quint32 kDitherSeedStep = 0x6d2b79f5u;

    Dither();
    // The next n values (n a multiple of kLanes).
    void fill(float* out, size_t n);

private:
    alignas(16) std::array<quint32, kLanes> m_state;
};

// Quantising as the WAV files need it: to the nearest step, halves to even, saturated.
// 16 bits signed, little endian.
void toInt16(const float* samples, size_t count, char* out);
// 8 bits unsigned: samples (in 16-bit steps) / 256, plus the dither except where a sample is
// exactly 0 (digital silence stays 0x80), then rounded and offset by 128.
void toUInt8(const float* samples, const float* dither, size_t count, unsigned char* out);

// Turns a track's 16-bit stereo 44100 Hz samples, fed in pieces, into the data of its WAV file
// in one quality: exactly `frames` frames, whatever the resampler's rounding.
//
// Each channel has a mono resampler of its own (soxr filters the channels of one resampler
// apart, so the samples are those of a stereo one). In stereo the second channel is filtered on
// a thread of the converter's while the caller filters the first, unless so many converters run
// at once that they already take every core the process may use: the bytes are the same either way.
struct TestPeek;

class TrackConverter {
public:
    TrackConverter(const Quality& q, qint64 frames);
    ~TrackConverter();
    TrackConverter(const TrackConverter&) = delete;
    TrackConverter& operator=(const TrackConverter&) = delete;

    // Replaces out with the bytes that `frames` more input frames give.
    void push(const int16_t* stereo, qint64 frames, QByteArray& out);
    // Replaces out with the last bytes: the resampler's tail, then silence up to the length.
    void finish(QByteArray& out);

private:
    friend struct TestPeek; // tests/support/testpeek.h
    struct Channel {
        soxr* resampler = nullptr;
        std::vector<float> in;
        std::vector<float> out; // from the start, `made` frames made of the last piece
        size_t made = 0;
    };
    void filter(Channel& c, int index, const int16_t* stereo, size_t frames) const;
    void quantize(const float* samples, qint64 frames, QByteArray& out);
    void resampled(const int16_t* stereo, size_t frames, QByteArray& out);

    Quality m_quality;
    qint64 m_target;
    int m_cores; // that this process may run on, when the converter was made
    qint64 m_written = 0;
    std::vector<Channel> m_channels; // one per channel of the output, when it is resampled
    std::unique_ptr<PieceThread> m_helper; // made at the first piece it shares
    bool m_shared = false; // the last push filtered the second channel on the helper thread
    std::vector<float> m_mixed;
    Dither m_dither;
    std::vector<float> m_noise; // values of m_dither not used yet, from m_noiseAt
    size_t m_noiseAt = 0;
};

} // namespace conwav::disc
