#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace conwav {

// What the command line asks for, before the machine is looked at.
//
//   conwav [--drive X:=PATH]... [--accuraterip] [--demo | IMAGE | FOLDER]
//   conwav [--drive X:=PATH]... [--accuraterip] --check SOURCE
//   conwav --help | --version
struct CommandLine {
    enum class Action { Run, Help, Version, Check };
    Action action = Action::Run;
    // The demo disc, or `path`, goes on the first letter from E: that nothing else holds and is
    // the drive chosen at start-up.
    bool demo = false;
    QString path; // a bare argument: a disc image or a folder
    QStringList driveArguments; // the --drive arguments, and anything not known, in order
    QString checkSource; // --check: a CD device, a disc image or a drive letter ("E:")
    bool accuraterip = false; // the AccurateRip database may be asked over the network
};

// Reads the arguments, the program's name left out. "--" ends the options: what follows is a
// path. Returns a message for the user when they contradict each other, else an empty string;
// arguments it does not know are left in driveArguments for the drive table's parser to refuse.
QString parseCommandLine(const QStringList& arguments, CommandLine& out);

// The answer to --help, in French, and to --version: "conwav 0.1.0".
QString helpText();
QString versionText();
// The short reminder printed under a refused argument.
QString usageText();

// The first letter from E: that no optical drive holds (they hold E: onwards, in device order)
// and that no --drive mapping names; a null QChar when every letter up to Z: is taken.
QChar firstFreeLetter(int opticalDrives, const QString& mappedLetters);

} // namespace conwav
