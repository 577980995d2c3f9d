#pragma once

#include "app/platform.h"

#include <QStringList>

namespace conwav {

// Builds the platform of a real run from the command line and the machine: the drive table,
// the temporary folder, the sound output, the program's folder. Returns 0, or the exit status
// after telling the user on stderr what is wrong with the command line.
int makePlatform(const QStringList& arguments, Platform& platform);

// The user's temporary folder: $TMPDIR, else /tmp.
QByteArray temporaryFolder();

// The folder that holds the program's documents: the program's own folder when they are there
// (a build tree), else the data folder of an installed tree.
QString programFolder();

} // namespace conwav
