#pragma once

// What tests look at inside the disc layer, which the program itself never asks for.

#include "platform/disc/converter.h"
#include "platform/disc/discvolume.h"

#include <optional>
#include <vector>

namespace conwav::disc {

struct TestPeek {
    // The ranges of the image's files that the volume hands the kernel to copy a track's audio;
    // nullopt where the audio passes through the program.
    static std::optional<std::vector<ByteRange>> ranges(
        const DiscVolume& volume, const Track& track)
    {
        return volume.ranges(track);
    }
    // Whether the converter's last push filtered the second channel on its own thread.
    static bool sharedTheLastPiece(const TrackConverter& converter) { return converter.m_shared; }
};

} // namespace conwav::disc
