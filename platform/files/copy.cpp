#include "platform/error.h"
#include "platform/files/filesystem.h"

#include <QFile>

#include <sys/stat.h>

namespace conwav::files {

qint64 FileSystem::fileLength(const QString& dosPath) const
{
    struct stat st;
    const QByteArray path = resolve(dosPath);
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw PlatformError(QStringLiteral("no such file: ") + dosPath);
    return st.st_size;
}

void FileSystem::copyFile(const QString& source, const QString& destination) const
{
    const QByteArray from = resolve(source);
    const QByteArray to = resolveNew(destination);
    QFile::remove(QFile::decodeName(to));
    if (!QFile::copy(QFile::decodeName(from), QFile::decodeName(to)))
        throw PlatformError(QStringLiteral("cannot copy ") + source);
}

} // namespace conwav::files
