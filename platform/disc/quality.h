#pragma once

#include "platform/disc/cd.h"

#include <QtGlobal>

#include <array>

namespace conwav::disc {

struct Quality {
    int channels = 2;
    int bits = 16;
    int rate = kDiscRate;

    constexpr int bytesPerFrame() const { return channels * bits / 8; }
    constexpr bool asOnDisc() const { return channels == 2 && bits == 16 && rate == kDiscRate; }
};

template <typename T> struct Folder {
    const char16_t* name;
    T value;
};

// The three levels of the quality tree, in the order a listing shows them. The one spelling of
// the tree: the disc makes its folders from it, and the extraction rules name them by it.
constexpr std::array<Folder<int>, 2> kChannelFolders { { { u"Mono", 1 }, { u"Stereo", 2 } } };
constexpr std::array<Folder<int>, 2> kBitFolders { { { u"8Bit", 8 }, { u"16Bit", 16 } } };
constexpr std::array<Folder<int>, 3> kRateFolders { { { u"11025Hz", 11025 }, { u"22050Hz", 22050 },
    { u"44100Hz", 44100 } } };

// A WAV file of a track is made sector by sector: each rate must cut a sector into whole frames.
constexpr bool wholeFramesPerSector()
{
    for (const Folder<int>& f : kRateFolders) {
        if (f.value <= 0 || qint64(kFramesPerSector) * f.value % kDiscRate != 0)
            return false;
    }
    return true;
}
static_assert(wholeFramesPerSector(), "every rate of the tree gives whole frames per sector");

constexpr int kWavHeaderBytes = 44;

// Every rate of the tree divides a sector into whole frames (147, 294, 588).
constexpr qint64 framesOf(int sectors, int rate)
{
    return qint64(sectors) * kFramesPerSector * rate / kDiscRate;
}

constexpr qint64 wavBytes(const Quality& q, int sectors)
{
    return kWavHeaderBytes + framesOf(sectors, q.rate) * q.bytesPerFrame();
}

} // namespace conwav::disc
