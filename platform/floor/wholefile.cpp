#include "platform/floor/wholefile.h"

#include "platform/floor/io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace conwav {

OpenedRegular openRegular(const QByteArray& path, Links links)
{
    OpenedRegular opened;
    const auto failed = [&opened](FileFailure failure, int error) {
        opened.fd.reset();
        opened.failure = failure;
        opened.error = error;
        return std::move(opened);
    };
    // Looked at before it is opened, so that a device is not even opened; and again once open,
    // since the name may have been replaced in between.
    struct stat st;
    const int looked
        = links == Links::Follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (looked != 0)
        return failed(FileFailure::CannotOpen, errno);
    if (S_ISLNK(st.st_mode))
        return failed(FileFailure::CannotOpen, ELOOP);
    if (!S_ISREG(st.st_mode))
        return failed(FileFailure::NotRegular, 0);
    const int flags
        = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    opened.fd.reset(::open(path.constData(), flags));
    if (!opened.fd.valid())
        return failed(FileFailure::CannotOpen, errno);
    if (::fstat(opened.fd.get(), &st) != 0)
        return failed(FileFailure::CannotOpen, errno);
    if (!S_ISREG(st.st_mode))
        return failed(FileFailure::NotRegular, 0);
    opened.size = qint64(st.st_size);
    return opened;
}

WholeFile readWholeFile(const QByteArray& path, qint64 limit, Links links)
{
    WholeFile whole;
    OpenedRegular opened = openRegular(path, links);
    whole.failure = opened.failure;
    whole.error = opened.error;
    whole.size = opened.size;
    if (whole.failure != FileFailure::None)
        return whole;
    if (opened.size > limit) {
        whole.failure = FileFailure::TooLarge;
        return whole;
    }
    // The length is only a hint (a file may grow or shrink while it is read): what is read is
    // what counts, never more than one byte past the limit.
    QByteArray bytes(qsizetype(opened.size) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        const qint64 n = preadFull(opened.fd.get(), bytes.data() + got, bytes.size() - got, got);
        if (n < 0) {
            whole.failure = FileFailure::CannotRead;
            whole.error = errno;
            return whole;
        }
        got += n;
        if (got < bytes.size())
            break;
        if (got > limit) {
            whole.failure = FileFailure::TooLarge;
            return whole;
        }
        bytes.resize(std::min<qint64>(limit + 1, bytes.size() * 2));
    }
    bytes.truncate(qsizetype(got));
    whole.bytes = std::move(bytes);
    return whole;
}

} // namespace conwav
