#pragma once

// What proves a track's copy right: checksums of its 44.1 kHz 16-bit stereo audio, computed as
// the audio is read, chunk by chunk, so that no sector is read twice for them.
//
//   TrackSummer summer(track.sectors, firstOfDisc, lastOfDisc);
//   while (int n = reader.next(samples))
//       summer.push(samples, n * kFramesPerSector);
//   TrackChecksums sums = summer.result();   // sums.crc32, sums.v1, sums.v2
//
// CRC32: the usual one (as zip and PNG have it) of the track's bytes, 16-bit little-endian
// samples, left then right.
//
// AccurateRip: each stereo frame read as a 32-bit little-endian number (left in the low half)
// and multiplied by its position in the track, 1 for the first frame; v1 adds the low 32 bits of
// each product, v2 both halves of the 64-bit product, every sum modulo 2^32. The first track of
// the disc leaves out its first five sectors less one frame (positions 1 to 2939), the last one
// its last five sectors (2940 frames): drives cannot all read there.
//
// Offset finding: the frames of the track's sector 450 (positions 264601 to 265188) summed as v1
// does, multiplied by 1 to 588. The database keeps that sum for each track; computed over the
// same sector moved by d frames, it tells which read offset would have matched. The summer keeps
// the frames of sectors 450 ± kOffsetSearchFrames for that; a track too short for them has none.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace conwav::disc {

// How far from the offset used the other read offsets are tried: five sectors either way, well
// beyond the offsets that drives and pressings are known to have.
constexpr int kOffsetSearchFrames = 5 * 588;
constexpr int kOffsetSector = 450;

// CRC-32 (reflected, polynomial 0xEDB88320) of `size` bytes, continuing `crc` (0 to start).
// Folded with the processor's carry-less multiplication where it has one (PCLMULQDQ), with
// tables elsewhere.
quint32 crc32(quint32 crc, const void* data, size_t size);
// The same with tables alone, whatever the processor.
quint32 crc32ByTables(quint32 crc, const void* data, size_t size);

// The widest instructions that crc32() and TrackSummer use, of those the processor has:
// Portable (tables and plain arithmetic), Sse (SSE2, and the carry-less multiplication PCLMULQDQ)
// or Avx2 (with the 256-bit VPCLMULQDQ), the default. Every width gives the same sums; the
// narrower ones let a processor that has the wider check the ways taken by those that do not.
enum class SumInstructions { Portable, Sse, Avx2 };
void useSumInstructions(SumInstructions widest);

struct TrackChecksums {
    quint32 crc32 = 0;
    quint32 v1 = 0;
    quint32 v2 = 0;
    // The frames from sector 450's first frame less kOffsetSearchFrames to its last plus
    // kOffsetSearchFrames, as 32-bit frame values; empty when the track is too short.
    std::vector<quint32> offsetWindow;

    // The offset-finding sum of sector 450 read `shift` frames later (|shift| at most
    // kOffsetSearchFrames); 0 without a window.
    quint32 offsetSum(int shift) const;
    // The same for every shift from -kOffsetSearchFrames to +kOffsetSearchFrames, in that order:
    // one pass over the window.
    std::vector<quint32> offsetSums() const;
};

class TrackSummer {
public:
    // A track of `sectors` sectors; first and last: its place on the disc, for the sectors that
    // AccurateRip leaves out.
    TrackSummer(int sectors, bool firstOfDisc, bool lastOfDisc);

    // The next `frames` frames of the track, interleaved 16-bit samples in the machine's order.
    // Frames beyond the track's length are ignored.
    void push(const int16_t* samples, qint64 frames);
    // Frames pushed so far.
    qint64 frames() const { return m_position; }
    // The checksums of the frames pushed, meaningful once the whole track has been.
    TrackChecksums result() const;

private:
    qint64 m_total;
    qint64 m_from; // first position (1-based) that AccurateRip counts
    qint64 m_to; // last position that it counts
    qint64 m_position = 0; // frames pushed
    quint32 m_crc = 0;
    quint32 m_low = 0;
    quint32 m_high = 0;
    qint64 m_windowStart; // 0-based frame where the offset window starts; -1: no window
    std::vector<quint32> m_window;
};

} // namespace conwav::disc
