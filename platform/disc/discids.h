#pragma once

// The names a disc goes by in the public databases, from its table of contents alone.
//
//   DiscIds ids = discIds(toc);
//   ids.accurateRip()     // "dBAR-010-00164419-00b9f6e2-9e11600b"
//   ids.freedb            // 0x9e11600b
//   ids.musicBrainz       // "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-"
//
// freedb: over every track, data tracks included, and the disc's lead-out (as the track entries'
// serial has it). AccurateRip: over the audio tracks alone, numbered from 1 in disc order, and
// the disc's lead-out, so that the data track of a CD-Extra disc still counts through its end;
// nnn is the number of audio tracks. MusicBrainz: the SHA-1 of the first and last track numbers
// and the offsets in hexadecimal, in its own base 64; on a CD-Extra disc (data tracks after the
// audio) it stops at the last audio track, whose end is the lead-out.

#include "platform/disc/toc.h"

#include <QString>

namespace conwav::disc {

struct DiscIds {
    int audioTracks = 0;
    quint32 accurateRip1 = 0;
    quint32 accurateRip2 = 0;
    quint32 freedb = 0;
    QString musicBrainz;

    // "dBAR-nnn-xxxxxxxx-xxxxxxxx-xxxxxxxx"
    QString accurateRip() const;
    // The name of the database's file for the disc: accurateRip() + ".bin".
    QString accurateRipFile() const;
    // Where the database keeps that file below its address: the last, second-last and
    // third-last hexadecimal digits of the first id as folders, then the file's name.
    QString accurateRipPath() const;
};

DiscIds discIds(const Toc& toc);

} // namespace conwav::disc
