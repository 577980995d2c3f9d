#include "platform/sound/pcmformat.h"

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
    for (int rate : { wanted.rate, preferred.rate, 48000, 44100 }) {
        for (int channels : { wanted.channels, 2, 1, preferred.channels }) {
            for (S sample : { wanted.sample, S::Int16, S::Float, S::Int32, S::UInt8 }) {
                const PcmFormat candidate { rate, channels, sample };
                if (candidate.isValid() && supported(candidate))
                    return candidate;
            }
        }
    }
    return preferred;
}

} // namespace conwav::sound
