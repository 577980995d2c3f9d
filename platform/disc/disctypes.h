#pragma once

// The small types every part of the disc layer shares: an entry of a volume's tree, a track as
// the volume offers it, and a run of a track's audio as the bytes of an open file.

#include <QString>

#include <memory>

namespace conwav::disc {

struct Entry {
    QString name; // as the volume spells it ("Mono", "Piste01.wav"); empty for the root
    bool folder = false;
    qint64 size = 0; // bytes; 0 for folders
};

// An audio track as the volume offers it.
struct Track {
    int number = 0; // on the disc, 1..99; 0 is the hidden track before track 1
    int firstSector = 0; // LBA
    int sectors = 0;
};

// Part of a track's audio as the bytes of an open file: `length` bytes from `offset` of `fd`,
// 16-bit stereo samples in the given byte order; fd == -1 is `length` bytes of silence. The
// descriptor stays open as long as the range (or a copy of it) lives.
struct ByteRange {
    int fd = -1;
    qint64 offset = 0;
    qint64 length = 0;
    bool bigEndian = false;
    std::shared_ptr<const void> holder; // what keeps fd open
};

} // namespace conwav::disc
