#pragma once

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

} // namespace conwav::ui
