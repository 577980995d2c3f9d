#pragma once

#include <QWidget>

#include <array>

namespace conwav::ui {

// One text told to a screen reader: on the accessibility bus, an object with the notification
// role whose name is the text.
class Notification : public QWidget {
    Q_OBJECT
public:
    explicit Notification(QWidget* parent);
    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }

private:
    QString m_text;
};

// Tells a screen reader a text without moving the focus.
//
//   auto* a = new Announcer(window);   // hidden; takes no room and no focus
//   a->announce(QStringLiteral("Conversion terminée. Résultat en …"));
//
// Each text shows a hidden notification anew, and a screen reader speaks a notification as it is
// shown: Orca says nothing of a text changed in a control that has not the focus, which is how
// the status line changes, and Qt 6.4 sends no announcement event of its own. A screen reader
// reads a notification's name when it comes to the event, so texts announced one right after the
// other ("Audition du fichier: …", then "Anomalie. Impossible de jouer") take turns among a few
// notifications: each keeps its text until the others have been used.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);

    void announce(const QString& text);
    // The last text announced, and the notification that carries it.
    QString text() const { return m_last; }
    Notification* current() const { return m_notifications.at(m_current); }

signals:
    // Each text, as it goes to the screen reader.
    void announced(const QString& text);

private:
    std::array<Notification*, 4> m_notifications {};
    size_t m_current = 0;
    QString m_last;
};

} // namespace conwav::ui
