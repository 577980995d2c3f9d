#pragma once

// From a table of contents, an image's or a drive's, to the tracks a volume offers.
//
//   Toc toc = drive.toc();            // or an image's, from its reader
//   std::vector<Track> tracks = audioTracks(toc);
//   if (const auto hidden = hiddenTrackPlace(toc)) ...   // read it: does it hold sound?

#include "platform/disc/disctypes.h"
#include "platform/disc/toc.h"

#include <optional>
#include <vector>

namespace conwav::disc {

// A drive's table of contents says where each track starts; the lengths follow from the next
// start and the lead-out. Sets each track's sectors: up to the next track's start, the last one
// up to the lead-out. An audio track followed by a data track that starts the disc's last
// session (`lastSession`, -1 when the drive does not say, or for a disc of one session) stops
// kSessionGapSectors before it: between them lie the first session's lead-out and the second's
// lead-in, which no drive can read (a CD-Extra disc). A track left with no sectors gets 0.
void setDriveLengths(std::vector<TocTrack>& tracks, int leadOut, int lastSession);

// The audio tracks of any disc, in disc order: data tracks (the first track of a mixed-mode
// disc, the last of a CD-Extra) and tracks of no length are left out.
std::vector<Track> audioTracks(const Toc& toc);

// Where a hidden track would be: the sectors from LBA 0 up to the first track, when that track
// is audio and starts after LBA 0. It is a track only when those sectors can be read and hold
// sound, which the table of contents cannot tell.
std::optional<Track> hiddenTrackPlace(const Toc& toc);

} // namespace conwav::disc
