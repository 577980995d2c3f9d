#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>

namespace conwav::files {
class FileSystem;
}
namespace conwav::sound {
class Player;
}

namespace conwav {

// What the main window is given by main(), and by tests with fixture folders and fakes.
struct Platform {
    std::shared_ptr<files::FileSystem> files;
    // May be null: the media control's "open" and "play" then fail.
    std::shared_ptr<sound::Player> player;
    // The folder that holds the program, as text; documents are this followed by "\Modop.txt".
    QString programDir;
    // The screen size in pixels; empty means the primary screen's.
    QSize screenPixels;
    // The drive chosen in the drive list once start-up is done ("E:"), as a user would choose
    // it; empty leaves C: chosen.
    QString startDrive;
    // Ends the program; empty means quitting the application's event loops.
    std::function<void()> endProgram;
    // Where the program explains, in a line of French, why a drive is refused; empty means
    // standard error.
    std::function<void(const QString&)> explain;
};

} // namespace conwav
