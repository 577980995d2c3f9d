#pragma once

#include "platform/floor/imagekinds.h"

#include <QByteArray>

namespace conwav::disc {

// The kinds, their extensions and MIME types are the floor's (platform/floor/imagekinds.h).

// By extension first (any case), then by content; None for anything but a regular file. The
// file is opened without blocking and checked to be a regular file before it is read.
ImageKind imageKind(const QByteArray& path);

} // namespace conwav::disc
