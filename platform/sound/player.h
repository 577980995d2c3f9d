#pragma once

#include "platform/sound/pcmformat.h"

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class QIODevice;

namespace conwav::sound {

class AudioOutput;
class PcmStream;
class SoundFile;

// What the hidden media control plays through. Failures throw PlatformError; stop() and close()
// never fail, whether or not anything plays or is open.
class Player {
public:
    virtual ~Player() = default;

    // Opens a file for playback, replacing the one that is open.
    virtual void open(const QByteArray& nativePath) = 0;
    // The open file's length in milliseconds. Throws when nothing is open.
    virtual qint64 lengthMs() const = 0;
    // Starts the sound and returns at once.
    virtual void play() = 0;
    virtual void stop() noexcept = 0;
    virtual void close() noexcept = 0;
};

// Plays one file at a time through an output. Opening and measuring need no sound device; only
// play() does. A new open() first stops and closes what was open, so a failed open leaves
// nothing open; play() while playing starts again from the beginning.
class SoundPlayer : public Player {
public:
    explicit SoundPlayer(std::unique_ptr<AudioOutput> output);
    ~SoundPlayer() override;

    void open(const QByteArray& nativePath) override;
    qint64 lengthMs() const override;
    void play() override;
    void stop() noexcept override;
    void close() noexcept override;

    bool isOpen() const { return m_file != nullptr; }
    bool isPlaying() const { return m_stream != nullptr; }
    // The format the output was started in; invalid when nothing plays.
    PcmFormat outputFormat() const;
    AudioOutput& output() { return *m_output; }

private:
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<SoundFile> m_file;
    std::unique_ptr<PcmStream> m_stream;
};

} // namespace conwav::sound
