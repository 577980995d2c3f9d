#pragma once

#include <QListWidget>

namespace conwav::ui {

// A single-selection list of texts with the operations the window uses (ListIndex, List(i),
// ListCount, AddItem, RemoveItem, Clear). Click() and DblClick() announce the user's gestures:
// a double click reports Click() for its first press and release, then DblClick().
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    // The current entry's index, -1 when there is none.
    int ListIndex() const { return currentRow(); }
    int ListCount() const { return count(); }
    // The entry at an index; empty for an index that holds none.
    QString List(int index) const;
    void AddItem(const QString& text) { addItem(text); }
    void RemoveItem(int index);
    void Clear() { clear(); }

signals:
    void Click();
    void DblClick();
};

} // namespace conwav::ui
