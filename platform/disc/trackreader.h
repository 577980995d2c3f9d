#pragma once

#include "platform/disc/disctypes.h"

#include <cstdint>
#include <vector>

namespace conwav::disc {

class DiscSource;

// How a disc's sectors become a track's audio.
struct Reading {
    // The read offset in samples (stereo frames): the track's output frame i is the disc's frame
    // first * 588 + i + offset. Frames before the disc's first audio sector or after its last
    // one are silence (many drives cannot read there, and a data track is no audio). The
    // track's length does not change.
    int offset = 0;
    int discStart = 0; // the first sector that holds audio
    int discEnd = 0; // one past the last sector that holds audio
    // Tries of each sector before the whole read fails: 1 for a source that retries itself
    // (an image, cdio-paranoia), more for a drive read as it is.
    int attempts = 1;
};

// Reads one track's audio, 16-bit stereo 44100 Hz, in chunks of at most kChunkSectors sectors
// of output (the kept audio's chunks). A sector that still fails after `attempts` tries fails
// the read with PlatformError. A read that fails part-way throws: a chunk is given whole or not
// at all.
class TrackReader {
public:
    static constexpr int kChunkSectors = 64;

    TrackReader(DiscSource& source, const Track& track, const Reading& reading);

    // The next chunk into `samples` (room for kChunkSectors sectors); its size in sectors, 0 at
    // the end.
    int next(int16_t* samples);
    // Sectors of the track left to give.
    int left() const { return m_track.sectors - m_done; }

private:
    void readSectors(int first, int count, int16_t* samples);

    DiscSource& m_source;
    Track m_track;
    Reading m_reading;
    int m_done = 0; // sectors of the track given
    // One sector more than a chunk, for an offset's overhang, and one more at its end that keeps
    // the last sector read.
    std::vector<int16_t> m_buffer;
    qint64 m_last = -1; // the sector kept at the buffer's end
};

} // namespace conwav::disc
