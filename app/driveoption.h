#pragma once

// The --drive option of the command line, read into the mappings the drive table applies.

#include "platform/files/drivediscovery.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace conwav {

// Reads the --drive X:=PATH[,offset=N] (or --drive=X:=PATH[,offset=N]) arguments, the program's
// name left out; a relative PATH is taken from `workingDir`. Returns a message for the user when an
// argument is wrong, else an empty string.
QString parseDriveArguments(const QStringList& arguments, const QByteArray& workingDir,
    std::vector<files::DriveMapping>& out);

// What the command line says about its arguments, for the message of a bad one.
QString driveUsage();

} // namespace conwav
