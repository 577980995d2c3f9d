#include "app/startup.h"

#include "platform/files/drivediscovery.h"
#include "platform/files/filesystem.h"
#include "platform/sound/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace conwav {

QByteArray temporaryFolder()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QByteArrayLiteral("/tmp") : tmp;
}

namespace {

// As bytes: a folder whose name is not UTF-8 still works as the base of a relative --drive.
QByteArray workingFolder()
{
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    return cwd ? QByteArray(cwd.get()) : QByteArrayLiteral("/");
}

} // namespace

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
    std::vector<files::DriveMapping> mappings;
    const QString error = files::parseDriveArguments(arguments.mid(1), workingFolder(), mappings);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s\n", error.toLocal8Bit().constData(),
            files::driveUsage().toLocal8Bit().constData());
        return 2;
    }
    platform.files = std::make_shared<files::FileSystem>(
        files::machineDrives(std::move(mappings)), temporaryFolder());
    platform.player = sound::makeDevicePlayer();
    platform.programDir = programFolder();
    return 0;
}

} // namespace conwav
