#pragma once

#include <QtGlobal>
#include <functional>

namespace conwav::sound {

// Interleaved PCM as a sound device takes it.
struct PcmFormat {
    enum class Sample { UInt8, Int16, Int32, Float };

    int rate = 0;
    int channels = 0;
    Sample sample = Sample::Int16;

    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    bool isValid() const { return rate > 0 && channels > 0; }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// The format to play a sound of format `wanted` in: `wanted` itself when the device takes it;
// else the nearest one it takes, trying first other sample sizes, then other channel counts,
// then the device's preferred rate (the sound is then resampled), and last `preferred` itself.
// Only formats of kMinRate to kMaxRate frames a second and 1 to kMaxChannels channels are ever
// chosen; when `preferred` is outside them too, the result is invalid. For an invalid `wanted`
// the result is the device's standard format: stereo (else mono) at its preferred rate.
PcmFormat chooseFormat(const PcmFormat& wanted, const PcmFormat& preferred,
    const std::function<bool(const PcmFormat&)>& supported);

} // namespace conwav::sound
