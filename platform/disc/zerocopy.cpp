#include "platform/disc/zerocopy.h"

#include "platform/cores.h"
#include "platform/error.h"
#include "platform/floor/io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conwav::disc {

namespace {

[[noreturn]] void readFailed(int err)
{
    throw PlatformError(Reason::ImageReadFailed, { systemReasonText(err) });
}

// A window of a file mapped in memory and populated from the page cache; unmapped when dropped.
class MappedWindow {
public:
    MappedWindow() = default;
    MappedWindow(int fd, qint64 base, qint64 length)
        : m_base(base)
        , m_length(length)
    {
        // Populated at once: cheaper than a fault per page as write reads it.
        m_map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, base);
        if (m_map == MAP_FAILED)
            m_error = errno;
    }
    MappedWindow(MappedWindow&& other) noexcept { *this = std::move(other); }
    MappedWindow& operator=(MappedWindow&& other) noexcept
    {
        std::swap(m_map, other.m_map);
        std::swap(m_base, other.m_base);
        std::swap(m_length, other.m_length);
        std::swap(m_error, other.m_error);
        return *this;
    }
    ~MappedWindow()
    {
        if (m_map != MAP_FAILED)
            ::munmap(m_map, size_t(m_length));
    }

    bool mapped() const { return m_map != MAP_FAILED; }
    int error() const { return m_error; }
    const char* data() const { return static_cast<const char*>(m_map); }
    qint64 base() const { return m_base; }
    qint64 length() const { return m_length; }

private:
    void* m_map = MAP_FAILED;
    qint64 m_base = 0;
    qint64 m_length = 0;
    int m_error = 0;
};

// The mapped copies under way, on every thread of the program.
std::atomic<int> g_writing { 0 };

class Writing {
public:
    Writing()
        : m_cores(usableCores())
    {
        g_writing.fetch_add(1, std::memory_order_relaxed);
    }
    ~Writing() { g_writing.fetch_sub(1, std::memory_order_relaxed); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

    // Two threads each while the copies are no more than half the cores.
    bool coreToSpare() const { return 2 * g_writing.load(std::memory_order_relaxed) <= m_cores; }

private:
    int m_cores;
};

// Hands the kernel windows of the file mapped in memory to write: the bytes go from the image's
// pages to the output's without the program touching them (a file cut short meanwhile makes
// write fail with EFAULT; nothing here reads the mapping). A few MiB at a time keep the resident
// memory small. Populating a window's page tables takes about a tenth of the copy, so the next
// window is mapped on a helper thread while this one is written, unless so many copies run at
// once that they already take every core the process may use (a whole disc copied on every
// core): then each maps its windows itself. False, with nothing written, when the file cannot be
// mapped.
bool writeMapped(int in, qint64& offset, qint64& left, int out)
{
    const Writing writing;
    constexpr qint64 kWindow = qint64(4) << 20;
    constexpr qint64 kWrite = qint64(1) << 20;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 first = offset / page * page;
    MappedWindow window(in, first, std::min(kWindow, offset - first + left));
    if (!window.mapped())
        return false;
    while (left > 0) {
        if (!window.mapped())
            readFailed(window.error());
        // What follows this window, from its end: page-aligned, as the first one's start.
        const qint64 nextBase = window.base() + window.length();
        const qint64 nextLength = std::min(kWindow, offset + left - nextBase);
        std::future<MappedWindow> next;
        if (nextLength > 0 && writing.coreToSpare()) {
            try {
                next = std::async(std::launch::async,
                    [in, nextBase, nextLength] { return MappedWindow(in, nextBase, nextLength); });
            } catch (const std::system_error&) {
                // No thread to spare: mapped in line below.
            }
        }
        for (qint64 at = offset - window.base(); at < window.length();) {
            const qint64 n = std::min(kWrite, window.length() - at);
            if (!writeFull(out, window.data() + at, n)) {
                if (errno == EFAULT)
                    throw PlatformError(Reason::ImageFileShorterThanToc);
                throw PlatformError(Reason::WriteFailed, { systemReasonText(errno) });
            }
            at += n;
            offset += n;
            left -= n;
        }
        if (nextLength > 0)
            window = next.valid() ? next.get() : MappedWindow(in, nextBase, nextLength);
    }
    return true;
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
// 44-byte header), the mapped file is written elsewhere.
void copyRange(const ByteRange& range, int out)
{
    constexpr size_t kBlock = size_t(1) << 20;
    qint64 offset = range.offset;
    qint64 left = range.length;
    const off_t position = ::lseek(out, 0, SEEK_CUR);
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (range.fd >= 0 && !range.bigEndian && position >= 0 && (position - offset) % page != 0)
        writeMapped(range.fd, offset, left, out);
    if (range.fd >= 0 && !range.bigEndian && left > 0) {
        const CopyResult r = copyByKernel(range.fd, &offset, out, left);
        left -= r.copied;
        if (r.failure != CopyResult::Failure::None)
            readFailed(r.error);
        if (r.ended)
            throw PlatformError(Reason::ImageFileShorterThanToc);
    }
    std::vector<char> block;
    while (left > 0) {
        const size_t n = size_t(std::min<qint64>(left, qint64(kBlock)));
        block.assign(n, 0);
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
