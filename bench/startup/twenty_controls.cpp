// The fair reference for bench_startup: a plain Qt Widgets window holding the same twenty
// controls as conwav's main window, at the same places, with the same texts and the same
// instructions document, built the way a Qt programmer would first write it (default style,
// fonts and colours). It prints "shown" once the window has first been painted and flushed,
// then "peak N" (its peak resident memory then, in kB), and ends.

#include "app/firstpaint.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>

namespace {

// A twip is a fifteenth of a pixel at 96 dots an inch.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(left / 15, top / 15, width / 15, height / 15);
}

QPushButton* button(QWidget* parent, const char* caption, int top)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    place(b, 4200, top, 2175, 495);
    return b;
}

QComboBox* combo(QWidget* parent, const QStringList& items, int left)
{
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->addItems(items);
    place(c, left, 600, 1695, 465);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Conversion de CDAudio en Wav"));
    window.resize(10005 / 15, 9165 / 15);

    auto* options = new QGroupBox(QStringLiteral("Options"), &window);
    place(options, 120, 120, 6375, 1455);
    combo(options, { QStringLiteral("Mono"), QStringLiteral("Stéréo") }, 240);
    combo(options, { QStringLiteral("8 bits"), QStringLiteral("16 bits") }, 2280);
    combo(options,
        { QStringLiteral("11025 Hz"), QStringLiteral("22050 Hz"), QStringLiteral("44100 Hz") },
        4320);

    auto* drives = new QComboBox(&window);
    drives->addItems({ QStringLiteral("c: [/]"), QStringLiteral("e: [CD audio]") });
    place(drives, 120, 1800, 1935, 435);
    auto* tracks = new QListWidget(&window);
    place(tracks, 120, 2280, 1935, 6045);
    auto* status = new QPlainTextEdit(QStringLiteral("Text1"), &window);
    place(status, 120, 8520, 9735, 495);
    button(&window, "&Evaluer", 1920);
    button(&window, "&Quitter", 5160);
    auto* selection = new QListWidget(&window);
    place(selection, 2040, 2280, 1935, 6045);
    auto* progress = new QProgressBar(&window);
    place(progress, 4200, 7920, 5655, 375);
    button(&window, "&Ecouter", 3360);
    button(&window, "A Propos", 6240);
    button(&window, "Aide", 6960);
    auto* media = new QWidget(&window); // the hidden media control
    place(media, 3720, 5760, 3540, 330);
    media->hide();
    auto* title = new QLineEdit(QStringLiteral("Sélection"), &window);
    place(title, 2040, 1800, 1935, 495);
    auto* help = new QGroupBox(QStringLiteral("Mode opératoire"), &window);
    place(help, 6600, 120, 3255, 7695);
    auto* document = new QTextEdit(help);
    document->setReadOnly(true);
    QFile modop(QStringLiteral(MODOP_DOCUMENT));
    if (modop.open(QIODevice::ReadOnly))
        document->setPlainText(QString::fromUtf8(modop.readAll()));
    place(document, 120, 480, 3015, 7095);
    button(&window, "&Convertir", 2640);
    button(&window, "&Restaurer", 4080);

    conwav::FirstPaintMark mark;
    window.installEventFilter(&mark);
    window.show();
    return app.exec();
}
