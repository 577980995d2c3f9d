#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cmath>

namespace conwav::ui {

// Layouts are written in twips (1/1440 inch) and turned into pixels with the logical DPI.
constexpr double kTwipsPerInch = 1440.0;

inline int twipsToPixels(double twips, int dpi)
{
    return int(std::lround(twips * dpi / kTwipsPerInch));
}

inline double pixelsToTwips(double pixels, int dpi)
{
    return pixels * kTwipsPerInch / dpi;
}

// A rectangle given in twips, in the widget's own logical pixels.
inline QRect twipsRect(const QWidget* w, double left, double top, double width, double height)
{
    const int dpi = w->logicalDpiX();
    return QRect(twipsToPixels(left, dpi), twipsToPixels(top, dpi), twipsToPixels(width, dpi),
        twipsToPixels(height, dpi));
}

inline QSize twipsSize(const QWidget* w, double width, double height)
{
    const int dpi = w->logicalDpiX();
    return QSize(twipsToPixels(width, dpi), twipsToPixels(height, dpi));
}

// Places a control at a rectangle given in twips.
inline void placeTwips(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twipsRect(w, left, top, width, height));
}

// The windows' font: "MS Serif" bold at a size in points. Where the face is missing, Liberation
// Serif keeps its narrow proportions (so "11025 Hz" fits in its box); DejaVu Serif is on every
// machine.
inline QFont serifFont(double points)
{
    QFont f;
    f.setFamilies({ QStringLiteral("MS Serif"), QStringLiteral("Liberation Serif"),
        QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif") });
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

} // namespace conwav::ui
