#include "app/startup.h"

#include "platform/files/filesystem.h"
#include "platform/sound/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace conwav {

QByteArray temporaryFolder()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QByteArrayLiteral("/tmp") : tmp;
}

QString programFolder()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(dir + QStringLiteral("/Modop.txt")))
        return dir;
    const QString installed = QDir::cleanPath(dir + QStringLiteral("/../share/conwav"));
    if (QFileInfo::exists(installed + QStringLiteral("/Modop.txt")))
        return installed;
    return dir;
}

int makePlatform(const QStringList& arguments, Platform& platform)
{
    Q_UNUSED(arguments);
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    platform.files = std::make_shared<files::FileSystem>(std::move(drives), temporaryFolder());
    platform.programDir = programFolder();
    platform.player = sound::makeDevicePlayer();
    return 0;
}

} // namespace conwav
