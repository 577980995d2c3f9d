#pragma once

// Reading and writing descriptors whole: a call the system cuts short, or interrupts with a
// signal (EINTR), goes on where it stopped.

#include <QtGlobal>

#include <cerrno>
#include <sys/types.h>

namespace conwav {

// Reads up to `size` bytes: fewer only at the end of the file. -1 with errno on failure.
qint64 readFull(int fd, void* data, qint64 size);
// The same at `offset`, without moving the descriptor's file offset.
qint64 preadFull(int fd, void* data, qint64 size, qint64 offset);
// Writes all `size` bytes, or false with errno (EIO for a write that took nothing).
bool writeFull(int fd, const void* data, qint64 size);

// The loop under the three: `call(done, left)` moves up to `left` bytes, the first `done` being
// moved already, and returns what the system call returned. Stops at `size` bytes, at a call that
// returned 0, or at a failure other than EINTR (then -1, errno kept).
template <typename Call> qint64 transferFull(qint64 size, Call&& call)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = call(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Copying between two descriptors, the kernel's own ways first: copy_file_range (which may share
// blocks on file systems that can), then sendfile where the first does not apply between these
// two files, then (copyFile only) plain reads and writes. Each way goes on from where the one
// before stopped.
struct CopyResult {
    enum class Failure { None, Copying, Reading, Writing };
    qint64 copied = 0;
    // The copy went as far as asked, or to the source's end when no length was given.
    bool done = false;
    // The source ended before the length asked.
    bool ended = false;
    Failure failure = Failure::None;
    int error = 0; // errno of the call that failed
};

// Copies `length` bytes (to the source's end when negative) from `in` at `*offset` (its file
// offset when null; `*offset` is moved on by what is copied) to `out` at its file offset, with the
// kernel's two ways only. When neither applies (a refusal that means "not between these two
// files", or nothing given before anything was copied), the result is neither done, ended nor a
// failure, and the caller goes on its own way from `copied`.
CopyResult copyByKernel(int in, qint64* offset, int out, qint64 length = -1);
// From `in`'s file offset to its end, onto `out`'s: the kernel's ways, then reads and writes.
CopyResult copyFile(int in, int out);

} // namespace conwav
