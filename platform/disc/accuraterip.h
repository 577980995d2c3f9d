#pragma once

// The AccurateRip database's answer for a disc, and what it says of a copy.
//
//   auto pressings = readAccurateRip(bytes, ids);     // throws PlatformError with the reason
//   Verification v = verifyTracks(pressings, tracks, readOffset);
//   v.tracks[i].verdict     // Accurate (with version and confidence), NotInDatabase, NotMatching
//   v.offsets               // when nothing matched: the read offsets that would have
//
// A response (a dBAR-nnn-….bin file) is the disc's pressings, one after the other, each
//   track count (1 byte), first id, second id, freedb id (32 bits each, little endian)
//   then per track: confidence (1 byte), checksum, offset-finding sum (32 bits each)
// — 13 + 9 × count bytes. It is a stranger's file: at most kMaxAccurateRipBytes, at least one
// pressing, every count from 1 to 99 and every pressing whole, and every header that of the
// disc asked about; anything else is refused whole, with a French reason.
//
// A pressing's entry k is the disc's track k, counted from the first track of the disc (data
// tracks included): on a disc whose first track is data, entry 0 is that track and the last
// audio track has no entry. The checksum is v1 or v2, the database does not say which.

#include "platform/disc/checksums.h"
#include "platform/disc/discids.h"

#include <QByteArrayView>

#include <vector>

namespace conwav::disc {

constexpr qint64 kMaxAccurateRipBytes = 1 << 20;

struct ArEntry {
    int confidence = 0; // how many copies gave this checksum; 0: none
    quint32 checksum = 0;
    quint32 offsetSum = 0;
};

struct ArPressing {
    std::vector<ArEntry> entries; // as many as the header's track count
};

std::vector<ArPressing> readAccurateRip(QByteArrayView bytes, const DiscIds& disc);

// A track as read, for the verification.
struct ReadTrack {
    int number = 0; // on the disc
    int entry = 0; // its place among all the disc's tracks, 0 for the first
    TrackChecksums sums;
};

struct TrackVerdict {
    enum Kind { Accurate, NotInDatabase, NotMatching };
    int number = 0;
    Kind verdict = NotInDatabase;
    int version = 0; // 1 or 2 when accurate
    int confidence = 0; // the matching entry's, the highest when several match
};

// A read offset that the offset-finding sums say would have matched.
struct OffsetCandidate {
    int offset = 0; // in frames, as --drive E:=…,offset= takes it
    int tracks = 0; // tracks whose sum matched there
    int confidence = 0; // the highest confidence among their entries
};

struct Verification {
    std::vector<TrackVerdict> tracks;
    // Filled only when no track matched: best first (most tracks, then most confidence), at
    // most kMaxOffsetCandidates.
    std::vector<OffsetCandidate> offsets;
    bool allAccurate() const;
};

constexpr int kMaxOffsetCandidates = 3;

Verification verifyTracks(
    const std::vector<ArPressing>& pressings, const std::vector<ReadTrack>& tracks, int readOffset);

// The summer of an audio track of `toc`, told whether AccurateRip takes it for the disc's first
// track (the first track of the disc, when it is audio) or its last (the last audio track).
TrackSummer trackSummer(const Toc& toc, const TocTrack& track);
// The track's place among all the disc's tracks: its entry in a pressing.
int entryOf(const Toc& toc, int number);

} // namespace conwav::disc
