#include "platform/sound/pcmformat.h"

#include "platform/sound/soundfile.h"

#include <initializer_list>

namespace conwav::sound {

int PcmFormat::bytesPerSample() const
{
    switch (sample) {
    case Sample::UInt8:
        return 1;
    case Sample::Int16:
        return 2;
    case Sample::Int32:
    case Sample::Float:
        return 4;
    }
    return 0;
}

PcmFormat chooseFormat(const PcmFormat& wanted, const PcmFormat& preferred,
    const std::function<bool(const PcmFormat&)>& supported)
{
    using S = PcmFormat::Sample;
    // Whatever a device claims, no sink is opened at a rate or width that a file could not have.
    const auto usable = [](const PcmFormat& f) {
        return f.rate >= kMinRate && f.rate <= kMaxRate && f.channels >= 1
            && f.channels <= kMaxChannels;
    };
    for (int rate : { wanted.rate, preferred.rate, 48000, 44100 }) {
        for (int channels : { wanted.channels, 2, 1, preferred.channels }) {
            for (S sample : { wanted.sample, S::Int16, S::Float, S::Int32, S::UInt8 }) {
                const PcmFormat candidate { rate, channels, sample };
                if (usable(candidate) && supported(candidate))
                    return candidate;
            }
        }
    }
    return usable(preferred) ? preferred : PcmFormat {};
}

} // namespace conwav::sound
