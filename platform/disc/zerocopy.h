#pragma once

// Writing a volume's files: whole writes, and the exact copy of an image's stored samples, which
// the kernel makes from the image's pages to the output's without the program touching them.
//
//   writeAll(fd, wavHeader(quality, frames));
//   for (const ByteRange& range : *source.ranges(first, count))
//       copyRange(range, fd);

#include "platform/disc/disctypes.h"

#include <QByteArray>

namespace conwav::disc {

// Writes all of it at fd's position; throws PlatformError on failure.
void writeAll(int fd, const char* data, qsizetype size);
void writeAll(int fd, const QByteArray& bytes);
// Appends a range of an image's audio as the disc holds it (silence, samples copied by the
// kernel, or read and swapped to little endian); throws when the file turns out shorter than
// its table, or on any read or write failure.
void copyRange(const ByteRange& range, int out);
// Cuts fd back to `position` and goes there: what was written since is undone. Throws when it
// cannot (position < 0: fd could not say where it was).
void rewindTo(int fd, qint64 position);

} // namespace conwav::disc
