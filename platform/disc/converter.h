#pragma once

#include "platform/disc/quality.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

struct soxr;

namespace conwav::disc {

// Turns a track's 16-bit stereo 44100 Hz samples, fed in pieces, into the data of its WAV file
// in one quality: exactly `frames` frames, whatever the resampler's rounding.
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
    void quantize(const float* samples, qint64 frames, QByteArray& out);
    void resampled(const float* in, size_t frames, QByteArray& out);
    quint32 nextRandom();

    Quality m_quality;
    qint64 m_target;
    qint64 m_written = 0;
    soxr* m_resampler = nullptr;
    std::vector<float> m_mixed;
    std::vector<float> m_resampled;
    quint32 m_random = 0x9e3779b9u;
};

} // namespace conwav::disc
