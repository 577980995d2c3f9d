#pragma once

#include "app/platform.h"
#include "platform/files/drivediscovery.h"

#include <QStringList>

class QLocale;
class QTranslator;

namespace conwav {

// Builds the platform of a real run from the command line and the machine: the drive table,
// the temporary folder, the sound output, the program's folder, and the drive to choose when
// the command line names a disc image, a folder or the demo disc. Returns 0, or the exit status
// after telling the user on stderr what is wrong. --help and --version are main()'s to answer.
// Started with no argument on a machine without an optical drive (as from the desktop's menu),
// it opens the demo disc as --demo does, so that the window shows something to try. The count
// of optical drives is read from the machine unless one is given.
int makePlatform(const QStringList& arguments, Platform& platform, int opticalDrives = -1);
// The same from the machine's mounts and drives as just read by readMachine(), which may be
// read before the application starts (they need no toolkit).
int makePlatform(const QStringList& arguments, Platform& platform, files::MachineMounts machine);
files::MachineMounts readMachine();

// Checks the arguments (the program's name left out) before the toolkit starts, so that a
// refused command line is answered without a display: returns 2 after telling the user on
// stderr what is wrong, else 0. A command line with the toolkit's own options is left to
// makePlatform.
int refuseCommandLine(const QStringList& arguments);

// Qt's own texts (a text box's right-click menu, the buttons of its dialogs) in French when
// `locale` is French, from the toolkit's translations; the program's own texts are French in
// every locale. Returns whether they were loaded; the translator must outlive the application.
bool installToolkitTranslations(QTranslator& translator, const QLocale& locale);

// The user's temporary folder: $TMPDIR, else /tmp.
QByteArray temporaryFolder();

// The demo disc's cue sheet, in the "demo" folder beside the documents.
QString demoDisc();

// The folder that holds the program's documents: the program's own folder when they are there
// (a build tree), else the data folder of an installed tree.
QString programFolder();

} // namespace conwav
