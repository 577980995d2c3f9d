#pragma once

#include "platform/disc/disctypes.h"
#include "platform/disc/quality.h"

#include <QByteArray>

#include <vector>

namespace conwav::disc {

constexpr int kTrackEntryBytes = 44;

// The canonical PCM header of a WAV file holding `frames` frames of quality q.
QByteArray wavHeader(const Quality& q, qint64 frames);
// The 44-byte track entry of an audio track (layout in discvolume.h).
QByteArray trackEntry(const Track& track, quint32 serial);
// The freedb disc identifier over all tracks of the disc (data tracks too), from each track's
// first sector and the lead-out.
quint32 freedbId(const std::vector<int>& trackStarts, int leadOut);

} // namespace conwav::disc
