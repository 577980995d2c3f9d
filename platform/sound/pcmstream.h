#pragma once

#include "platform/sound/pcmformat.h"

#include <QIODevice>
#include <vector>

struct soxr;

namespace conwav::sound {

class SoundFile;

// The open file's sound from its start, converted to the output's format as the output reads it:
// resampled with soxr when the rates differ, channels mixed down (output channel k is the mean of
// the file's channels k, k + n, k + 2n … for n output channels) or spread (one to several: the
// same sample in each; otherwise channel k of the file, silence beyond), and each sample scaled
// to the output's width. When the output takes the file's own format the bytes read are the
// file's samples unchanged.
//
// Its buffers have fixed sizes, whatever the file declares: at most kMaxChunkFrames frames are
// decoded, resampled and encoded at a time, fewer when the output's rate is a large multiple of
// the file's.
class PcmStream : public QIODevice {
    Q_OBJECT
public:
    static constexpr qint64 kMaxChunkFrames = 4096;
    static constexpr qint64 kMaxOutFrames = 8192;

    // `file` must outlive the stream; it is read from its start.
    PcmStream(SoundFile& file, const PcmFormat& output, QObject* parent = nullptr);
    ~PcmStream() override;

    const PcmFormat& outputFormat() const { return m_out; }
    // After the sound, silence for as long as the output reads: a sound server left without
    // data can repeat what it last had, so the device is fed until it is stopped.
    void setSilenceAfterEnd(bool on) { m_silenceAfterEnd = on; }
    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    // Never throws: a failure to decode ends the sound.
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Decodes the next piece of the file into m_pending; false when nothing more will come.
    bool produce();
    bool resample();
    void encode(const float* frames, qint64 count, int channels);
    qint64 fill(char* data, qint64 maxSize);

    SoundFile& m_file;
    PcmFormat m_out;
    soxr* m_resampler = nullptr;
    qint64 m_chunkFrames = kMaxChunkFrames;
    bool m_fileDone = false;
    bool m_flushed = false;
    bool m_silenceAfterEnd = false;
    std::vector<float> m_in;
    qint64 m_inPos = 0; // frames of m_in already handed to the resampler
    qint64 m_inHave = 0; // frames in m_in
    std::vector<float> m_resampled;
    std::vector<float> m_mapped;
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
};

} // namespace conwav::sound
