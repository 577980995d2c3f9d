#pragma once

#include <QByteArray>

namespace conwav::disc {

enum class ImageKind { None, Cue, Toc, Nrg };

// By extension first (any case), then by content; None for anything but a regular file. The
// file is opened without blocking and checked to be a regular file before it is read.
ImageKind imageKind(const QByteArray& path);

} // namespace conwav::disc
