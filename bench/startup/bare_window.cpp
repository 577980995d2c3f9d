// The reference for bench_startup: the least a Qt Widgets program does to show a window. It
// prints "shown" once the window has first been painted and flushed, and ends. With --text the
// window holds one line of text in the default font, for scale: the least a window that shows
// any text pays for the font system.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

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
