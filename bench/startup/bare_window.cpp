// The reference for bench_startup: the least a Qt Widgets program does to show a window. It
// prints "shown" once the window has first been painted and flushed, then "peak N" (its peak
// resident memory then, in kB), and ends. With --text the window holds one line of text in the
// default font, for scale: the least a window that shows any text pays for the font system.

#include "app/firstpaint.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        new QLabel(QStringLiteral("Conversion de CDAudio en Wav"), &window);
    conwav::FirstPaintMark mark;
    window.installEventFilter(&mark);
    window.show();
    return app.exec();
}
