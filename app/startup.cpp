#include "app/startup.h"

#include "app/commandline.h"
#include "app/driveoption.h"
#include "platform/disc/discvolume.h"
#include "platform/files/drivediscovery.h"
#include "platform/files/filesystem.h"
#include "platform/floor/imagekinds.h"
#include "platform/printable.h"
#include "platform/sound/moduleplayer.h"
#include "platform/volumes/machinevolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace conwav {

bool installToolkitTranslations(QTranslator& translator, const QLocale& locale)
{
    if (locale.language() != QLocale::French)
        return false;
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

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

QString demoDisc()
{
    return programFolder() + QStringLiteral("/demo/demo.cue");
}

namespace {

void tell(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// A bare path is opened as a drive only when a drive can show it: a folder, or a disc image.
QString refusalOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("conwav : « %1 » : fichier ou dossier introuvable").arg(path);
    if (info.isDir())
        return QString();
    if (!disc::isDiscImage(QFile::encodeName(info.absoluteFilePath())))
        return QStringLiteral("conwav : « %1 » n'est ni un dossier ni une image de disque (%2)")
            .arg(path, imageExtensionList());
    return QString();
}

// What is wrong with the command line, for the user; empty when nothing is.
QString commandLineError(
    const QStringList& arguments, CommandLine& command, std::vector<files::DriveMapping>& mappings)
{
    QString error = parseCommandLine(arguments, command);
    if (error.isEmpty())
        error = parseDriveArguments(command.driveArguments, workingFolder(), mappings);
    if (error.isEmpty() && !command.path.isEmpty())
        error = refusalOf(command.path);
    return error;
}

} // namespace

int refuseCommandLine(const QStringList& arguments)
{
    // The toolkit takes options of its own ("-platform offscreen", "-style Fusion") out of the
    // arguments as it starts; such a command line is checked once it has.
    for (const QString& a : arguments) {
        if (a == QStringLiteral("--"))
            break;
        if (a.size() > 1 && a.at(0) == u'-' && a.at(1) != u'-')
            return 0;
    }
    CommandLine command;
    std::vector<files::DriveMapping> mappings;
    const QString error = commandLineError(arguments, command, mappings);
    if (error.isEmpty())
        return 0;
    tell(printable(error) + u'\n' + usageText());
    return 2;
}

namespace {

// The machine is read once: its optical drives decide the demo disc's letter, and the same
// reading (`mounts`, when there is one) makes the first drive table.
int makePlatformFrom(const QStringList& arguments, Platform& platform, int opticalDrives,
    std::optional<files::MachineMounts> mounts)
{
    CommandLine command;
    std::vector<files::DriveMapping> mappings;
    QString error = commandLineError(arguments.mid(1), command, mappings);
    if (!error.isEmpty()) {
        tell(printable(error) + u'\n' + usageText());
        return 2;
    }

    if (arguments.size() == 1 && opticalDrives == 0 && QFileInfo(demoDisc()).isFile()) {
        tell(QStringLiteral(
            "conwav : aucun lecteur optique ; ouverture du disque de démonstration"));
        command.demo = true;
    }
    QString disc = command.path;
    if (command.demo) {
        disc = demoDisc();
        if (!QFileInfo(disc).isFile()) {
            tell(QStringLiteral("conwav : le disque de démonstration est introuvable : %1")
                     .arg(printable(disc)));
            return 1;
        }
    }
    if (!disc.isEmpty()) {
        QString mapped;
        for (const files::DriveMapping& m : mappings)
            mapped += m.letter;
        const QChar letter = firstFreeLetter(opticalDrives, mapped);
        if (letter.isNull()) {
            tell(QStringLiteral("conwav : plus de lettre libre pour « %1 »").arg(printable(disc)));
            return 2;
        }
        error = parseDriveArguments(
            { QStringLiteral("--drive"), QString(letter) + QStringLiteral(":=") + disc },
            workingFolder(), mappings);
        if (!error.isEmpty()) {
            tell(printable(error));
            return 2;
        }
        platform.startDrive = QString(letter) + u':';
    }

    platform.files = std::make_shared<files::FileSystem>(
        volumes::machineDrives(std::move(mappings), std::move(mounts)), temporaryFolder(),
        volumes::machineVolume);
    platform.player = sound::makeDevicePlayer();
    platform.programDir = programFolder();
    return 0;
}

int opticalDrivesOf(const files::MachineMounts& machine)
{
    return int(std::min<size_t>(machine.opticalDevices.size(), 26));
}

} // namespace

int makePlatform(const QStringList& arguments, Platform& platform, int opticalDrives)
{
    std::optional<files::MachineMounts> mounts;
    if (opticalDrives < 0) {
        mounts = files::readMachineMounts(volumes::cdioDevices);
        opticalDrives = opticalDrivesOf(*mounts);
    }
    return makePlatformFrom(arguments, platform, opticalDrives, std::move(mounts));
}

int makePlatform(const QStringList& arguments, Platform& platform, files::MachineMounts machine)
{
    const int opticalDrives = opticalDrivesOf(machine);
    return makePlatformFrom(arguments, platform, opticalDrives, std::move(machine));
}

files::MachineMounts readMachine()
{
    return files::readMachineMounts(volumes::cdioDevices);
}

} // namespace conwav
