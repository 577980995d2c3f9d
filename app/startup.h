#pragma once

#include "app/platform.h"

#include <QStringList>

namespace conwav {

// Builds the platform of a real run from the command line and the machine: the drive table,
// the temporary folder, the sound output, the program's folder, and the drive to choose when
// the command line names a disc image, a folder or the demo disc. Returns 0, or the exit status
// after telling the user on stderr what is wrong. --help and --version are main()'s to answer.
int makePlatform(const QStringList& arguments, Platform& platform);

// The user's temporary folder: $TMPDIR, else /tmp.
QByteArray temporaryFolder();

// The demo disc's cue sheet, in the "demo" folder beside the documents.
QString demoDisc();

// The folder that holds the program's documents: the program's own folder when they are there
// (a build tree), else the data folder of an installed tree.
QString programFolder();

} // namespace conwav
