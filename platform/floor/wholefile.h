#pragma once

// Opening a file from outside to read it. Opening is where a FIFO waits for a writer for ever, a
// device answers with whatever it holds and a socket does not open at all: these look at the
// name before opening it, open without waiting (O_NONBLOCK, which changes nothing for a regular
// file once it is open, never the controlling terminal, close-on-exec) and look again at what was
// opened, so that anything but a regular file is refused before a byte is read. Failures come back
// as values; each caller gives its own reason.

#include "platform/floor/fd.h"

#include <QByteArray>

namespace conwav {

enum class FileFailure { None, CannotOpen, NotRegular, TooLarge, CannotRead };
enum class Links { Follow, Refuse };

struct OpenedRegular {
    Fd fd;
    qint64 size = 0; // its length when it was opened
    FileFailure failure = FileFailure::None;
    int error = 0; // errno, for CannotOpen
};
// With Links::Refuse, a symbolic link fails with ELOOP whatever it points to.
OpenedRegular openRegular(const QByteArray& path, Links links = Links::Follow);

struct WholeFile {
    QByteArray bytes;
    qint64 size = 0; // the file's length when it was opened (it may grow while it is read)
    FileFailure failure = FileFailure::None;
    int error = 0; // errno, for CannotOpen and CannotRead
};
// The whole of a regular file, refused (TooLarge) when its length is over `limit` before anything
// is allocated, and when it gives more than `limit` bytes as it is read.
WholeFile readWholeFile(const QByteArray& path, qint64 limit, Links links = Links::Follow);

} // namespace conwav
