#pragma once

#include <QByteArray>

namespace conwav::files {

// Opening a file to read it is where a FIFO waits for a writer for ever, a device answers with
// whatever it holds and a socket does not open at all. These open without waiting
// (O_NONBLOCK, which changes nothing for a regular file once it is open) and refuse anything
// that is not a regular file before a byte is read.

// A descriptor of the regular file at `path`, open for reading (close-on-exec, never the
// controlling terminal). Throws PlatformError with the system's reason, or "not a regular file".
int openRegularFile(const QByteArray& path);

// The whole of the regular file at `path`, refused when it holds more than `maxBytes`.
QByteArray readRegularFile(const QByteArray& path, qint64 maxBytes);

} // namespace conwav::files
