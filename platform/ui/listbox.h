#pragma once

#include <QListWidget>

namespace conwav::ui {

// A single-selection list of texts with the operations the window uses (ListIndex, List(i),
// ListCount, AddItem, RemoveItem, Clear). Click() and DblClick() announce the user's gestures on
// an entry: a double click reports Click() for its first press and release, then DblClick()
// once, and nothing for its second release. The double click acts on the entry that was current
// after its first click: its second press makes no other entry current.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;
    ListBox(const ListBox&) = delete;
    ListBox& operator=(const ListBox&) = delete;

    // The current entry's index, -1 when there is none.
    int ListIndex() const { return currentRow(); }
    int ListCount() const { return count(); }
    // The entry at an index; empty for an index that holds none.
    QString List(int index) const;
    // Every entry, in order. The list is read once after each change and then shared, so that a
    // handler that goes through the entries again and again (the estimate) finds the same list:
    // entries().isSharedWith(earlier) holds as long as nothing changed in between.
    QStringList entries() const;
    void AddItem(const QString& text) { addItem(text); }
    // Removes the entry at an index, if there is one; afterwards no entry is current.
    void RemoveItem(int index);
    void Clear() { clear(); }

    // The keys that act on the current entry as a click does; every other key only moves the
    // current entry (arrows, Home, End, Page Up and Down, typing the start of an entry's text).
    void setClickKeys(QList<int> keys) { m_clickKeys = std::move(keys); }
    QList<int> clickKeys() const { return m_clickKeys; }
    // A click on the entry at an index, from the keyboard or a screen reader: the entry becomes
    // current and Click() is announced.
    void clickEntry(int row);

signals:
    void Click();
    void DblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A screen reader is told which entry is current as the list takes the focus, not only when
    // the current entry changes: else it says the list and not the entry Return would act on.
    void focusInEvent(QFocusEvent* event) override;

private:
    bool m_swallowRelease = false;
    QList<QMetaObject::Connection> m_entriesWatch;
    mutable QStringList m_entries;
    mutable bool m_entriesRead = false;
    QList<int> m_clickKeys;
};

} // namespace conwav::ui
