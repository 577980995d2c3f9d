/*
 * Turns --drive arguments into mappings of a letter, a root path and an optional read offset,
 * stopping with a message at the first wrong one. Only the text is judged: whether the path exists
 * is not looked at here.
 */
#include "app/driveoption.h"

#include "platform/disc/drivesettings.h"
#include "platform/files/names.h"

#include <optional>

namespace conwav {

QString driveUsage()
{
    return QStringLiteral("usage : conwav [--drive X:=DOSSIER[,offset=N]]...");
}

// Appends to `out` without clearing it, and mappings read before a wrong argument stay there.
QString parseDriveArguments(const QStringList& arguments, const QByteArray& workingDir,
    std::vector<files::DriveMapping>& out)
{
    const QString option = QStringLiteral("--drive");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString value;
        if (argument == option) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("conwav : --drive attend X:=DOSSIER");
            value = arguments.at(++i);
        } else if (argument.startsWith(option + u'=')) {
            value = argument.mid(option.size() + 1);
            if (value.isEmpty())
                return QStringLiteral("conwav : --drive attend X:=DOSSIER");
        } else {
            // Options that parseCommandLine did not recognise are refused here.
            return QStringLiteral("conwav : argument inconnu « %1 »").arg(argument);
        }
        // The value after a lone --drive can be empty, and at(0) needs at least one character.
        const QChar letter = value.isEmpty() ? QChar() : value.at(0).toUpper();
        if (value.size() < 3 || letter < u'A' || letter > u'Z' || value.at(1) != u':'
            || value.at(2) != u'=')
            return QStringLiteral("conwav : --drive « %1 » : attendu X:=DOSSIER, X une lettre "
                                  "de A à Z")
                .arg(value);
        QString path = value.mid(3);
        std::optional<int> offset;
        // A read offset after the path: from its last ",offset=".
        static const QString kOffset = QStringLiteral(",offset=");
        // "/dev/sr0,offset=+6" gives the offset "+6" and leaves "/dev/sr0"; an earlier ",offset="
        // stays part of the path.
        if (const qsizetype at = path.lastIndexOf(kOffset); at >= 0) {
            offset = disc::parseReadOffset(path.mid(at + kOffset.size()).toUtf8());
            if (!offset)
                return QStringLiteral("conwav : --drive « %1 » : décalage de lecture invalide, "
                                      "attendu un nombre d’échantillons de %2 à +%3 (offset=+6)")
                    .arg(value)
                    .arg(-disc::kMaxReadOffset)
                    .arg(disc::kMaxReadOffset);
            path.truncate(at);
        }
        QByteArray root = files::encodeName(path);
        if (root.isEmpty())
            return QStringLiteral("conwav : --drive « %1 » : le dossier manque").arg(value);
        // System calls end a path at the first null byte, so they would open another name.
        if (root.contains('\0'))
            return QStringLiteral("conwav : --drive « %1 » : nom de dossier invalide").arg(value);
        // Joined as text: ".." is kept, and a working folder of "/" gets no second slash.
        if (!root.startsWith('/'))
            root = (workingDir.endsWith('/') ? workingDir : workingDir + '/') + root;
        out.push_back({ letter, root, offset });
    }
    return QString();
}

} // namespace conwav
