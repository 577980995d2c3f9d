#pragma once

#include "platform/sound/pcmformat.h"

class QIODevice;

namespace conwav::sound {

// Where the player sends its samples: the user's sound device, or a stand-in for tests.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // The format the device takes that is nearest to `wanted`. Throws PlatformError when there
    // is no device.
    virtual PcmFormat formatFor(const PcmFormat& wanted) = 0;
    // Starts pulling samples of `format` from `source` and returns at once; the source must live
    // until stop(). Throws PlatformError when the device cannot be opened.
    virtual void start(QIODevice* source, const PcmFormat& format) = 0;
    // Silences the output at once and releases the device; harmless when nothing plays.
    virtual void stop() noexcept = 0;
};

} // namespace conwav::sound
