#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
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
// machine. The stand-in is chosen once, from the installed families, so that no font request
// has the font system search its fallbacks again. The names are looked up in the list of
// installed families (a family offered by several foundries is listed as "Name [Foundry]"):
// QFontDatabase::hasFamily would first run each name through the font system's substitution
// rules, a millisecond of the start for names that are not aliases.
inline QStringList serifFamilies()
{
    static const QStringList families = [] {
        const QStringList installed = QFontDatabase::families();
        auto has = [&installed](const QString& family) {
            for (const QString& name : installed) {
                const qsizetype foundry = name.indexOf(QStringLiteral(" ["));
                if (QStringView(name).left(foundry).compare(family, Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        };
        const QString wanted = QStringLiteral("MS Serif");
        if (has(wanted))
            return QStringList { wanted };
        for (const QString& standIn : { QStringLiteral("Liberation Serif"),
                 QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif") }) {
            if (has(standIn))
                return QStringList { wanted, standIn };
        }
        return QStringList { wanted };
    }();
    return families;
}

inline QFont serifFont(double points)
{
    QFont f;
    f.setFamilies(serifFamilies());
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

} // namespace conwav::ui
