#include "app/check.h"
#include "app/commandline.h"
#include "app/firstpaint.h"
#include "app/form1.h"
#include "app/startup.h"
#include "platform/files/processlimits.h"
#include "platform/files/termination.h"
#include "platform/ui/fontsetup.h"
#include "platform/verify/check.h"

#include <QApplication>
#include <QLocale>
#include <QStyleFactory>
#include <QThreadPool>
#include <QTranslator>

#include <cstdio>

int main(int argc, char** argv)
{
    // Answered before the toolkit starts, so that they need no display: --help, --version and
    // a refused command line.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    conwav::CommandLine command;
    const QString refused = conwav::parseCommandLine(arguments, command);
    if (command.action == conwav::CommandLine::Action::Check) {
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "%s\n%s\n", refused.toLocal8Bit().constData(),
                conwav::usageText().toLocal8Bit().constData());
            return 2;
        }
        // No window: the network's thread needs only the application's core.
        QCoreApplication core(argc, argv);
        return conwav::runCheck(command);
    }
    conwav::verify::allowNetworkAfterConversion(command.accuraterip);
    if (command.action != conwav::CommandLine::Action::Run) {
        const QString text = command.action == conwav::CommandLine::Action::Help
            ? conwav::helpText()
            : conwav::versionText() + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (const int status = conwav::refuseCommandLine(arguments); status != 0)
        return status;

    // The font system's configuration and the machine's drives are read while the toolkit
    // connects to the display.
    conwav::files::MachineMounts machine;
    conwav::ui::FontSetup fonts([&machine] { machine = conwav::readMachine(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("conwav"));
    // No display name: the window system would add it to every caption ("Aide — …").
    QApplication::setDesktopFileName(QStringLiteral("io.github.conwav.Conwav"));
    // The layout's colours are palettes; Fusion draws every control with them.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The toolkit spreads the drawing of a stretched image, a frame's border, over its shared
    // thread pool, starting up to one thread per processor for a fraction of a millisecond's
    // work; the first paint then waits for threads that a busy machine is slow to schedule. One
    // worker draws the same pixels. Nothing of ours uses that pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    // Ended by SIGTERM, SIGINT or SIGHUP in the middle of a copy, the program leaves no pending
    // file behind.
    conwav::files::installTerminationCleanup();
    conwav::files::raiseOpenFileLimit();

    QTranslator toolkitFrench;
    conwav::installToolkitTranslations(toolkitFrench, QLocale());

    fonts.wait();
    conwav::Platform platform;
    if (const int status
        = conwav::makePlatform(QApplication::arguments(), platform, std::move(machine));
        status != 0)
        return status;

    conwav::Form1 form(std::move(platform));
    conwav::FirstPaintMark mark;
    if (qEnvironmentVariableIsSet("CONWAV_STARTUP_MARK"))
        form.installEventFilter(&mark);
    form.show();
    const int status = app.exec();
    // The verification of the last conversion's disc may still be under way (at most the
    // network's time limit): its report is finished before the program ends.
    conwav::verify::waitForReports();
    return status;
}
