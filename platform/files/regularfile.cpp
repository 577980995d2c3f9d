#include "platform/files/regularfile.h"

#include "platform/error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::files {

namespace {

[[noreturn]] void fail(const QByteArray& path, int err)
{
    throw PlatformError(Reason::CannotReadFile, { QFile::decodeName(path), systemReasonText(err) });
}

void refuseIrregular(const QByteArray& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        throw PlatformError(Reason::NotARegularFile, { QFile::decodeName(path) });
}

} // namespace

int openRegularFile(const QByteArray& path)
{
    // Looked at before it is opened, so that a device is not even opened; and again once open,
    // since the name may have been replaced in between.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        fail(path, errno);
    refuseIrregular(path, st);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        fail(path, errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode))
            fail(path, err);
        throw PlatformError(Reason::NotARegularFile, { QFile::decodeName(path) });
    }
    return fd;
}

QByteArray readRegularFile(const QByteArray& path, qint64 maxBytes)
{
    const int fd = openRegularFile(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        fail(path, errno);
    if (st.st_size > maxBytes)
        throw PlatformError(
            Reason::LargerThan, { QFile::decodeName(path), QString::number(maxBytes) });
    // The length is only a hint (a file may grow while it is read): never more than maxBytes.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        if (bytes.size() + n > maxBytes)
            throw PlatformError(
                Reason::LargerThan, { QFile::decodeName(path), QString::number(maxBytes) });
        bytes.append(buffer, n);
    }
}

} // namespace conwav::files
