#include "platform/ui/announcer.h"

#include <QAccessible>

namespace conwav::ui {

Notification::Notification(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    hide();
}

Announcer::Announcer(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    for (Notification*& n : m_notifications)
        n = new Notification(this);
    hide();
}

void Announcer::announce(const QString& text)
{
    m_last = text;
    m_current = (m_current + 1) % m_notifications.size();
    Notification* n = m_notifications.at(m_current);
    n->setText(text);
    QAccessibleEvent event(n, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
}

} // namespace conwav::ui
