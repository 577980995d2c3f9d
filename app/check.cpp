/*
 * Resolves the one source named by --check, reads it and prints its report, with the exit status
 * as result. The drive arguments are parsed first because a letter is sought among their mappings,
 * then among the machine's optical drives; any other name is a path.
 */
#include "app/check.h"

#include "app/driveoption.h"
#include "platform/disc/discvolume.h"
#include "platform/files/drivediscovery.h"
#include "platform/floor/imagekinds.h"
#include "platform/verify/check.h"
#include "platform/volumes/machinevolume.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace conwav {

namespace {

int refuse(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 2;
}

QByteArray workingFolder()
{
    // With a null buffer getcwd allocates the result by malloc, hence std::free; on failure,
    // relative drive paths start from the root.
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    return cwd ? QByteArray(cwd.get()) : QByteArrayLiteral("/");
}

bool isLetter(const QString& s)
{
    return s.size() == 2 && s.at(1) == u':' && s.at(0).toUpper() >= u'A'
        && s.at(0).toUpper() <= u'Z';
}

} // namespace

int runCheck(const CommandLine& command)
{
    std::vector<files::DriveMapping> mappings;
    const QString error = parseDriveArguments(command.driveArguments, workingFolder(), mappings);
    if (!error.isEmpty())
        return refuse(error + u'\n' + usageText());

    QByteArray source;
    std::optional<int> offset;
    const QString& named = command.checkSource;
    if (isLetter(named)) {
        const QChar letter = named.at(0).toUpper();
        // The search goes on after a match, so of two mappings of E: the last one gives both root
        // and offset.
        for (const files::DriveMapping& m : mappings) {
            if (m.letter == letter) {
                source = m.root;
                offset = m.readOffset;
            }
        }
        if (source.isEmpty()) {
            const QList<QByteArray> optical
                = files::readMachineMounts(volumes::cdioDevices).opticalDevices;
            // E: is index 0 and F: is 1; D: gives -1, which the lower bound rejects.
            const int index = letter.unicode() - u'E';
            if (index >= 0 && index < optical.size())
                source = optical.at(index);
        }
        if (source.isEmpty())
            return refuse(
                QStringLiteral("conwav : pas de lecteur de CD ni d'image en %1").arg(named));
    } else {
        source = QFile::encodeName(QFileInfo(named).absoluteFilePath());
    }
    if (!disc::isDiscImage(source) && !disc::isCdDevice(source))
        return refuse(QStringLiteral("conwav : « %1 » n'est ni un lecteur de CD ni une image de "
                                     "disque (%2)")
                          .arg(named, imageExtensionList()));

    disc::ReadOptions options = disc::ReadOptions::user();
    // Replaces the offset user() returned, even with an empty value when no mapping gave one.
    options.offset = offset;
    std::unique_ptr<disc::DiscVolume> volume;
    verify::DiscCheck check;
    try {
        volume = disc::DiscVolume::open(source, options);
        check = verify::checkVolume(*volume, verify::Missing::Read);
    } catch (const PlatformError& e) {
        return refuse(
            QStringLiteral("conwav : « %1 » n'a pas pu être lu : %2").arg(named, e.reason()));
    }
    const QByteArray folder = volume->imagePath().isEmpty()
        ? QByteArray()
        : QFile::encodeName(QFileInfo(QFile::decodeName(volume->imagePath())).absolutePath());
    // Must precede the report and the status, which both read the verified check.
    verify::verifyDisc(check, verify::ResponseLookup::user(folder, command.accuraterip));
    std::fputs(verify::checkReport(check).toLocal8Bit().constData(), stdout);
    // Buffered output can fail as late as this flush, so a full disk gives 2 instead of a verdict.
    if (std::fflush(stdout) != 0)
        return 2;
    return verify::checkStatus(check);
}

} // namespace conwav
