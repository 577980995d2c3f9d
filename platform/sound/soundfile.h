#pragma once

#include "platform/error.h"
#include "platform/sound/pcmformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct sf_private_tag;

namespace conwav::sound {

// What a file may declare and still be played: anything else is refused when it is opened, so
// that no buffer, resampler or sound device ever sees an absurd rate or channel count.
inline constexpr int kMinRate = 1000;
inline constexpr int kMaxRate = 768000;
inline constexpr int kMaxChannels = 32;
// How much of the file's start is searched for its format chunk.
inline constexpr qsizetype kHeaderWindow = 64 * 1024;

// Why the start of a file is not a WAV file that can be played, or nothing when it is:
// a RIFF, RIFX or RF64 "WAVE" form whose "fmt " chunk lies in `head` (the file's first bytes)
// and declares plain PCM, IEEE float, A-law or mu-law (directly or as WAVE_FORMAT_EXTENSIBLE),
// kMinRate to kMaxRate frames a second and 1 to kMaxChannels channels. Reads nothing but `head`.
std::optional<PlatformError> waveHeaderProblem(QByteArrayView head);

// An open WAV file, decoded by libsndfile. The content decides (the name's extension plays no
// part), but only WAV files that waveHeaderProblem() accepts reach libsndfile. The file is opened
// without blocking and must be a regular file, so a FIFO or a device fails at once. Every failure
// throws PlatformError with its reason.
class SoundFile {
public:
    explicit SoundFile(const QByteArray& nativePath);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    qint64 frames() const { return m_frames; }
    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    // The file's own sample layout, as a device would take it unchanged.
    PcmFormat format() const;
    // frames * 1000 / rate, the fraction dropped.
    qint64 lengthMs() const;

    void rewind();
    // Reads up to `count` frames as floats in -1..1 (8-bit samples -128..127 map to k/128,
    // 16-bit ones to k/32768, so every source sample converts back exactly). Returns the frames
    // read; 0 at the end or when the file cannot be read further.
    qint64 readFloat(float* interleaved, qint64 count);

private:
    sf_private_tag* m_file = nullptr;
    int m_fd = -1;
    qint64 m_frames = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_subtype = 0;
};

} // namespace conwav::sound
