#pragma once

#include "platform/ui/twips.h"

#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QWidget>

// What the two information windows share: their colours, icons and centring.
namespace conwav::info {

inline void setBackground(QWidget* w, QColor background)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A window icon in its two images, 32x32 and 16x16.
inline QIcon twoSizes(const QString& name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/info-icons/%1-32.xpm").arg(name), QSize(32, 32));
    icon.addFile(QStringLiteral(":/info-icons/%1-16.xpm").arg(name), QSize(16, 16));
    return icon;
}

// Top and left that centre an outer frame on the screen, in single precision and in twips; a
// window larger than the screen gets a negative top or left, and nothing corrects it.
struct Centre {
    float top;
    float left;
};

inline Centre centred(QSizeF screenTwips, QSizeF outerTwips)
{
    const float top = (float(screenTwips.height()) - float(outerTwips.height())) / 2.0f;
    const float left = (float(screenTwips.width()) - float(outerTwips.width())) / 2.0f;
    return { top, left };
}

inline QSizeF outerSizeTwips(const QWidget* w)
{
    const QSize outer = w->frameGeometry().size();
    return QSizeF(ui::pixelsToTwips(outer.width(), w->logicalDpiX()),
        ui::pixelsToTwips(outer.height(), w->logicalDpiY()));
}

inline void moveTwips(QWidget* w, float left, float top)
{
    w->move(ui::twipsToPixels(left, w->logicalDpiX()), ui::twipsToPixels(top, w->logicalDpiY()));
}

} // namespace conwav::info
