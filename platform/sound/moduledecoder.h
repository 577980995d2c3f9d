#pragma once

#include <QString>
#include <QtGlobal>

namespace conwav::sound {

// A sound file decoded by libsndfile inside the sound module (module.h), for readers other
// than the player: the FLAC data files of disc images. The module is loaded at the first
// decoder. Safe to use from any thread, one decoder per thread at a time.
class ModuleDecoder {
public:
    struct Info {
        qint64 frames = 0;
        int rate = 0;
        int channels = 0;
        bool pcm16 = false; // the file's samples are 16-bit integers
    };

    // Decodes the open file `fd`, which stays the caller's and must outlive the decoder.
    // Throws PlatformError with libsndfile's reason, or when the module cannot be loaded.
    explicit ModuleDecoder(int fd);
    ~ModuleDecoder();
    ModuleDecoder(const ModuleDecoder&) = delete;
    ModuleDecoder& operator=(const ModuleDecoder&) = delete;

    const Info& info() const { return m_info; }
    // False, with error() saying why, when `frame` cannot be reached.
    bool seek(qint64 frame);
    // Reads up to `frames` frames of interleaved 16-bit samples in the machine's byte order;
    // returns the frames read.
    qint64 readShorts(qint16* samples, qint64 frames);
    QString error() const;

private:
    void* m_decoder = nullptr;
    Info m_info;
};

} // namespace conwav::sound
