// The fair reference for bench_startup: a plain Qt Widgets window holding the same twenty
// controls as conwav's main window, at the same places, with the same texts and the same
// instructions document, built the way a Qt programmer would first write it (default style,
// fonts and colours). It prints "shown" once the window has first been painted and flushed,
// then "peak N" (its peak resident memory then, in kB), and ends.
//
// Built with TWENTY_STYLED, the same window takes conwav's look, written as plainly: the Fusion
// style, the black window, the bold serif face (the same families asked for) at the sizes
// conwav's controls use, and their colours. The two references tell the cost of the controls
// from the cost of the look.

#include "app/firstpaint.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>

namespace {

#if defined(TWENTY_STYLED)
constexpr bool kStyled = true;
#else
constexpr bool kStyled = false;
#endif

// conwav's face: bold serif, its own family first, a stand-in after it.
void serif(QWidget* w, double points)
{
    if (!kStyled)
        return;
    QFont f;
    f.setFamilies({ QStringLiteral("MS Serif"), QStringLiteral("Liberation Serif") });
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    f.setBold(true);
    w->setFont(f);
}

void colours(QWidget* w, QColor background, QColor foreground)
{
    if (!kStyled)
        return;
    QPalette p = w->palette();
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        p.setColor(role, background);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(role, foreground);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A twip is a fifteenth of a pixel at 96 dots an inch.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(left / 15, top / 15, width / 15, height / 15);
}

QPushButton* button(QWidget* parent, const char* caption, int top)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    serif(b, 17.25);
    if (kStyled)
        b->setPalette(QApplication::palette(b));
    place(b, 4200, top, 2175, 495);
    return b;
}

QComboBox* combo(
    QWidget* parent, const QStringList& items, int left, QColor background, QColor foreground)
{
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->addItems(items);
    serif(c, 15);
    colours(c, background, foreground);
    place(c, left, 600, 1695, 465);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (kStyled)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Conversion de CDAudio en Wav"));
    window.resize(10005 / 15, 9165 / 15);
    if (kStyled) {
        QPalette black = window.palette();
        black.setColor(QPalette::Window, QColor(0, 0, 0));
        black.setColor(QPalette::WindowText, QColor(64, 64, 64));
        window.setPalette(black);
        window.setAutoFillBackground(true);
    }

    auto* options = new QGroupBox(QStringLiteral("Options"), &window);
    serif(options, 18);
    colours(options, QColor(64, 64, 64), QColor(255, 255, 0));
    place(options, 120, 120, 6375, 1455);
    combo(options, { QStringLiteral("Mono"), QStringLiteral("Stéréo") }, 240, QColor(0, 0, 192),
        QColor(255, 0, 0));
    combo(options, { QStringLiteral("8 bits"), QStringLiteral("16 bits") }, 2280,
        QColor(255, 255, 255), QColor(0, 0, 192));
    combo(options,
        { QStringLiteral("11025 Hz"), QStringLiteral("22050 Hz"), QStringLiteral("44100 Hz") },
        4320, QColor(255, 0, 0), QColor(255, 255, 255));

    auto* drives = new QComboBox(&window);
    drives->addItems({ QStringLiteral("c: [/]"), QStringLiteral("e: [CD audio]") });
    serif(drives, 13.5);
    colours(drives, QColor(255, 192, 192), QColor(0, 0, 128));
    place(drives, 120, 1800, 1935, 435);
    auto* tracks = new QListWidget(&window);
    colours(tracks, QColor(255, 255, 128), QColor(255, 0, 0));
    place(tracks, 120, 2280, 1935, 6045);
    auto* status = new QPlainTextEdit(QStringLiteral("Text1"), &window);
    colours(status, QColor(255, 255, 0), QColor(192, 0, 0));
    place(status, 120, 8520, 9735, 495);
    button(&window, "&Evaluer", 1920);
    button(&window, "&Quitter", 5160);
    auto* selection = new QListWidget(&window);
    colours(selection, QColor(255, 255, 192), QColor(0, 192, 0));
    place(selection, 2040, 2280, 1935, 6045);
    auto* progress = new QProgressBar(&window);
    if (kStyled)
        progress->setPalette(QApplication::palette(progress));
    place(progress, 4200, 7920, 5655, 375);
    button(&window, "&Ecouter", 3360);
    button(&window, "A Propos", 6240);
    button(&window, "Aide", 6960);
    auto* media = new QWidget(&window); // the hidden media control
    place(media, 3720, 5760, 3540, 330);
    media->hide();
    auto* title = new QLineEdit(QStringLiteral("Sélection"), &window);
    colours(title, QColor(255, 192, 128), QColor(0, 128, 0));
    place(title, 2040, 1800, 1935, 495);
    auto* help = new QGroupBox(QStringLiteral("Mode opératoire"), &window);
    serif(help, 17.25);
    colours(help, QColor(128, 255, 128), QColor(128, 0, 0));
    place(help, 6600, 120, 3255, 7695);
    auto* document = new QTextEdit(help);
    document->setReadOnly(true);
    serif(document, 8.25);
    colours(document, QColor(128, 255, 255), QColor(0, 0, 0));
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
