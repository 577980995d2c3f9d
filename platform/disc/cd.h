#pragma once

// Facts of the audio CD format, named once.

namespace conwav::disc {

constexpr int kSectorsPerSecond = 75;
constexpr int kFramesPerSector = 588; // stereo frames of 16-bit samples at 44100 Hz
constexpr int kBytesPerSector = 2352;
constexpr int kDiscRate = 44100;
constexpr int kLeadInSectors = 150; // LBA 0 is 00:02:00
// Between the audio session and the data session of a CD-Extra disc: its lead-out and lead-in.
constexpr int kSessionGapSectors = 11400;

struct Msf {
    int minute = 0;
    int second = 0;
    int frame = 0;
};

constexpr Msf toMsf(int sectors)
{
    return { sectors / (60 * kSectorsPerSecond), sectors / kSectorsPerSecond % 60,
        sectors % kSectorsPerSecond };
}

} // namespace conwav::disc
