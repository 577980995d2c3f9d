#include "platform/floor/io.h"

#include <algorithm>
#include <sys/sendfile.h>
#include <unistd.h>
#include <vector>

namespace conwav {

qint64 readFull(int fd, void* data, qint64 size)
{
    auto* p = static_cast<char*>(data);
    return transferFull(
        size, [&](qint64 done, qint64 left) { return ::read(fd, p + done, size_t(left)); });
}

qint64 preadFull(int fd, void* data, qint64 size, qint64 offset)
{
    auto* p = static_cast<char*>(data);
    return transferFull(size, [&](qint64 done, qint64 left) {
        return ::pread(fd, p + done, size_t(left), off_t(offset + done));
    });
}

bool writeFull(int fd, const void* data, qint64 size)
{
    const auto* p = static_cast<const char*>(data);
    const qint64 written = transferFull(
        size, [&](qint64 done, qint64 left) { return ::write(fd, p + done, size_t(left)); });
    if (written == size)
        return true;
    if (written >= 0)
        errno = EIO;
    return false;
}

namespace {

// Refusals that mean "not between these two files": the next way is tried.
bool notBetweenThese(int err)
{
    return err == ENOSYS || err == EXDEV || err == EOPNOTSUPP || err == EINVAL || err == EBADF
        || err == EPERM;
}

constexpr qint64 kKernelChunk = qint64(1) << 30;

// One kernel way, `call(n)` copying up to n bytes, until `left` is used up (for ever when
// negative). False when the way does not apply: refused, or nothing given, before it copied
// anything. Some files report no length and copy nothing this way.
template <typename Call> bool kernelWay(Call&& call, qint64& left, CopyResult& r)
{
    bool copied = false;
    while (left != 0) {
        const size_t n = size_t(left < 0 ? kKernelChunk : std::min(left, kKernelChunk));
        const ssize_t got = call(n);
        if (got > 0) {
            copied = true;
            r.copied += got;
            if (left > 0)
                left -= got;
            continue;
        }
        if (got == 0) {
            if (!copied)
                return false;
            r.ended = left > 0;
            r.done = left < 0;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (!copied && notBetweenThese(errno))
            return false;
        r.failure = CopyResult::Failure::Copying;
        r.error = errno;
        return true;
    }
    r.done = true;
    return true;
}

} // namespace

CopyResult copyByKernel(int in, qint64* offset, int out, qint64 length)
{
    CopyResult r;
    qint64 left = length;
    const auto range = [&](size_t n) {
        if (!offset)
            return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
        loff_t from = *offset;
        const ssize_t got = ::copy_file_range(in, &from, out, nullptr, n, 0);
        if (got > 0)
            *offset += got;
        return got;
    };
    const auto send = [&](size_t n) {
        if (!offset)
            return ::sendfile(out, in, nullptr, n);
        off_t at = off_t(*offset);
        const ssize_t got = ::sendfile(out, in, &at, n);
        if (got > 0)
            *offset += got;
        return got;
    };
    if (!kernelWay(range, left, r))
        kernelWay(send, left, r);
    return r;
}

CopyResult copyFile(int in, int out)
{
    CopyResult r = copyByKernel(in, nullptr, out);
    if (r.done || r.failure != CopyResult::Failure::None)
        return r;
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.failure = CopyResult::Failure::Reading;
            r.error = errno;
            return r;
        }
        if (n == 0) {
            r.done = true;
            return r;
        }
        if (!writeFull(out, buffer.data(), n)) {
            r.failure = CopyResult::Failure::Writing;
            r.error = errno;
            return r;
        }
        r.copied += n;
    }
}

} // namespace conwav
