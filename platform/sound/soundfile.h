#pragma once

#include "platform/sound/pcmformat.h"

#include <QByteArray>
#include <QString>

struct sf_private_tag;

namespace conwav::sound {

// An open sound file, decoded by libsndfile, which recognises the format from the content
// (the name's extension plays no part). Every failure throws PlatformError with libsndfile's
// reason.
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
    // read.
    qint64 readFloat(float* interleaved, qint64 count);

private:
    sf_private_tag* m_file = nullptr;
    qint64 m_frames = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_subtype = 0;
};

} // namespace conwav::sound
