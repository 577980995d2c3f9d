#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace conwav::sound {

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

} // namespace conwav::sound
