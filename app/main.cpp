#include "app/form1.h"
#include "app/startup.h"
#include "platform/files/termination.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("conwav"));
    // No display name: the window system would add it to every caption ("Aide — …").
    QApplication::setDesktopFileName(QStringLiteral("io.github.conwav.Conwav"));
    // The layout's colours are palettes; Fusion draws every control with them.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Ended by SIGTERM, SIGINT or SIGHUP in the middle of a copy, the program leaves no pending
    // file behind.
    conwav::files::installTerminationCleanup();

    conwav::Platform platform;
    if (const int status = conwav::makePlatform(QApplication::arguments(), platform); status != 0)
        return status;

    conwav::Form1 form(std::move(platform));
    form.show();
    return app.exec();
}
