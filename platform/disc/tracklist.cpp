#include "platform/disc/tracklist.h"

#include "platform/disc/log.h"

#include <algorithm>

namespace conwav::disc {

void setDriveLengths(std::vector<TocTrack>& tracks, int leadOut, int lastSession)
{
    for (size_t i = 0; i < tracks.size(); ++i) {
        TocTrack& t = tracks[i];
        const bool last = i + 1 == tracks.size();
        int end = std::min(last ? leadOut : tracks[i + 1].start, leadOut);
        if (!last && t.audio && !tracks[i + 1].audio && lastSession > kSessionGapSectors
            && tracks[i + 1].start == lastSession)
            end -= kSessionGapSectors;
        t.sectors = std::max(0, end - t.start);
    }
}

std::vector<Track> audioTracks(const Toc& toc)
{
    std::vector<Track> tracks;
    for (const TocTrack& t : toc.tracks) {
        if (!t.audio)
            continue;
        if (t.sectors <= 0) {
            qCDebug(lcDisc, "track %d is empty (from %d)", t.number, t.start);
            continue;
        }
        tracks.push_back({ t.number, t.start, t.sectors });
    }
    return tracks;
}

std::optional<Track> hiddenTrackPlace(const Toc& toc)
{
    if (toc.tracks.empty() || !toc.tracks.front().audio || toc.tracks.front().start <= 0)
        return std::nullopt;
    return Track { 0, 0, toc.tracks.front().start };
}

} // namespace conwav::disc
