#include "platform/files/regularfile.h"

#include "platform/error.h"
#include "platform/floor/wholefile.h"

#include <QFile>

namespace conwav::files {

namespace {

[[noreturn]] void fail(const QByteArray& path, FileFailure failure, int err, qint64 maxBytes = 0)
{
    switch (failure) {
    case FileFailure::NotRegular:
        throw PlatformError(Reason::NotARegularFile, { QFile::decodeName(path) });
    case FileFailure::TooLarge:
        throw PlatformError(
            Reason::LargerThan, { QFile::decodeName(path), QString::number(maxBytes) });
    case FileFailure::None:
    case FileFailure::CannotOpen:
    case FileFailure::CannotRead:
        break;
    }
    throw PlatformError(Reason::CannotReadFile, { QFile::decodeName(path), systemReasonText(err) });
}

} // namespace

int openRegularFile(const QByteArray& path)
{
    OpenedRegular opened = openRegular(path);
    if (opened.failure != FileFailure::None)
        fail(path, opened.failure, opened.error);
    return opened.fd.release();
}

QByteArray readRegularFile(const QByteArray& path, qint64 maxBytes)
{
    WholeFile whole = readWholeFile(path, maxBytes);
    if (whole.failure != FileFailure::None)
        fail(path, whole.failure, whole.error, maxBytes);
    return std::move(whole.bytes);
}

} // namespace conwav::files
