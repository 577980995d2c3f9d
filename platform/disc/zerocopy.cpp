#include "platform/disc/zerocopy.h"

#include "platform/error.h"
#include "platform/floor/fd.h"
#include "platform/floor/io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conwav::disc {

namespace {

[[noreturn]] void readFailed(int err)
{
    throw PlatformError(Reason::ImageReadFailed, { systemReasonText(err) });
}

// Refusals that mean "splice does not apply to this file": the next way is tried.
bool noSplice(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

// A pipe that splice moves pages through, closed when dropped.
class Pipe {
public:
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_read.reset(ends[0]);
            m_write.reset(ends[1]);
        }
    }
    bool valid() const { return m_read.valid(); }
    int readEnd() const { return m_read.get(); }
    int writeEnd() const { return m_write.get(); }
    // Widened to `bytes` where the system lets it (1 MiB is what it lets any user have); its
    // capacity.
    qint64 widen(qint64 bytes) const
    {
        const int got = ::fcntl(m_write.get(), F_SETPIPE_SZ, int(bytes));
        return got > 0 ? got : ::fcntl(m_write.get(), F_GETPIPE_SZ);
    }

private:
    Fd m_read;
    Fd m_write;
};

// Moves the range through a pipe: splice hands the image's pages to the pipe without copying
// them, and from the pipe to the output, which copies each byte once whatever its offset. Where
// the output lies 44 bytes off the image's page boundaries (the WAV header), copy_file_range
// and sendfile copy every page in two pieces, and a file mapped in memory costs its page tables
// and, with copies on every core, the processors' shared flushes at each unmapping: this is as
// fast as cp is when the two line up. The pipe is as wide as the system lets it be; the default
// 64 KiB would make it a third slower. Where splice does not apply to these files, what is left
// (all of it, or all but the first pipeful) is left to the other ways.
void writeSpliced(int in, qint64& offset, qint64& left, int out)
{
    constexpr qint64 kWide = qint64(1) << 20;
    const Pipe pipe;
    if (!pipe.valid())
        return;
    const qint64 capacity = pipe.widen(kWide);
    if (capacity <= 0)
        return;
    bool moved = false;
    while (left > 0) {
        loff_t from = offset;
        const ssize_t got = ::splice(in, &from, pipe.writeEnd(), nullptr,
            size_t(std::min(left, capacity)), SPLICE_F_MOVE | SPLICE_F_MORE);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && !moved && noSplice(errno))
            return;
        if (got < 0)
            readFailed(errno);
        if (got == 0)
            throw PlatformError(Reason::ImageFileShorterThanToc);
        for (qint64 pending = got; pending > 0;) {
            const ssize_t put = ::splice(pipe.readEnd(), nullptr, out, nullptr, size_t(pending),
                SPLICE_F_MOVE | SPLICE_F_MORE);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && !moved && noSplice(errno)) {
                // An output that splice cannot write to: what the pipe holds is written as
                // read, and the rest goes the other ways.
                std::vector<char> held(static_cast<size_t>(pending));
                if (readFull(pipe.readEnd(), held.data(), pending) != pending
                    || !writeFull(out, held.data(), pending))
                    throw PlatformError(Reason::WriteFailed, { systemReasonText(errno) });
                offset += got;
                left -= got;
                return;
            }
            if (put <= 0)
                throw PlatformError(
                    Reason::WriteFailed, { systemReasonText(put < 0 ? errno : EIO) });
            moved = true;
            pending -= put;
        }
        offset += got;
        left -= got;
    }
}

} // namespace

void writeAll(int fd, const char* data, qsizetype size)
{
    if (!writeFull(fd, data, size))
        throw PlatformError(Reason::WriteFailed, { systemReasonText(errno) });
}

void writeAll(int fd, const QByteArray& bytes)
{
    writeAll(fd, bytes.constData(), bytes.size());
}

// One byte range of an image appended to `out` as the disc holds it: silence; samples handed to
// the kernel to copy; or read, swapped to little endian and written where they are stored big
// endian or where the kernel's ways do not apply. The WAV header puts the output 44 bytes off the
// image's page boundaries, and copy_file_range and sendfile then copy every page in two pieces,
// a third slower than cp: they are used where the two line up (a WAVE file's data, after its own
// 44-byte header), splice through a pipe elsewhere.
void copyRange(const ByteRange& range, int out)
{
    constexpr size_t kBlock = size_t(1) << 20;
    qint64 offset = range.offset;
    qint64 left = range.length;
    const off_t position = ::lseek(out, 0, SEEK_CUR);
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (range.fd >= 0 && !range.bigEndian && position >= 0 && (position - offset) % page != 0)
        writeSpliced(range.fd, offset, left, out);
    if (range.fd >= 0 && !range.bigEndian && left > 0) {
        const CopyResult r = copyByKernel(range.fd, &offset, out, left);
        left -= r.copied;
        if (r.failure != CopyResult::Failure::None)
            readFailed(r.error);
        if (r.ended)
            throw PlatformError(Reason::ImageFileShorterThanToc);
    }
    // Silence stays zeros; read bytes are overwritten by the next read.
    std::vector<char> block(size_t(std::min<qint64>(std::max<qint64>(left, 0), qint64(kBlock))));
    while (left > 0) {
        const size_t n = size_t(std::min<qint64>(left, qint64(kBlock)));
        if (range.fd >= 0) {
            const qint64 got = preadFull(range.fd, block.data(), qint64(n), offset);
            if (got < 0)
                readFailed(errno);
            if (got < qint64(n))
                throw PlatformError(Reason::ImageFileShorterThanToc);
            if (range.bigEndian) {
                for (size_t i = 0; i + 1 < n; i += 2)
                    std::swap(block[i], block[i + 1]);
            }
        }
        writeAll(out, block.data(), qsizetype(n));
        offset += qint64(n);
        left -= qint64(n);
    }
}

void rewindTo(int fd, qint64 position)
{
    if (position < 0 || ::ftruncate(fd, off_t(position)) != 0
        || ::lseek(fd, off_t(position), SEEK_SET) != off_t(position))
        throw PlatformError(
            Reason::WriteFailed, { systemReasonText(position < 0 ? ESPIPE : errno) });
}

} // namespace conwav::disc
