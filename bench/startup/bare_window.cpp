// The reference for bench_startup: the least a Qt Widgets program does to show a window. It
// prints "shown" once the window has first been painted and flushed, then "peak N" (its peak
// resident memory then, in kB), and ends. With --text the window holds one line of text in the
// default font, for scale: the least a window that shows any text pays for the font system.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

// The peak resident memory so far, from the kernel's own count (VmHWM, in kB); -1 unknown.
long peakResidentKiB()
{
    long kib = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued: it runs once the whole window has been painted and flushed.
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    // Read once the window is shown, before anything of the program's end.
                    std::printf("peak %ld\n", peakResidentKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        new QLabel(QStringLiteral("Conversion de CDAudio en Wav"), &window);
    FirstPaint mark;
    window.installEventFilter(&mark);
    window.show();
    return app.exec();
}
