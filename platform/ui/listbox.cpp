#include "platform/ui/listbox.h"

#include <QAccessible>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace conwav::ui {

ListBox::ListBox(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, [this] { emit Click(); });
    // Whatever changes the entries (ours, the toolkit's sorting, an item's own setText) goes
    // through the model.
    const QAbstractItemModel* entries = model();
    const auto changed = [this] {
        m_entriesRead = false;
        m_entries = QStringList();
    };
    m_entriesWatch = {
        connect(entries, &QAbstractItemModel::rowsInserted, this, changed),
        connect(entries, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(entries, &QAbstractItemModel::rowsMoved, this, changed),
        connect(entries, &QAbstractItemModel::dataChanged, this, changed),
        connect(entries, &QAbstractItemModel::layoutChanged, this, changed),
        connect(entries, &QAbstractItemModel::modelReset, this, changed),
    };
}

ListBox::~ListBox()
{
    // The toolkit empties the model after this part of the list is gone.
    for (const QMetaObject::Connection& c : std::as_const(m_entriesWatch))
        disconnect(c);
}

QString ListBox::List(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

QStringList ListBox::entries() const
{
    if (!m_entriesRead) {
        QStringList read;
        const int n = count();
        read.reserve(n);
        for (int i = 0; i < n; ++i)
            read.append(item(i)->text());
        m_entries = std::move(read);
        m_entriesRead = true;
    }
    return m_entries;
}

void ListBox::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // After the toolkit's own focus event for the list, which follows this handler.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus() && currentRow() >= 0 && QAccessible::isActive()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(currentRow());
            QAccessible::updateAccessibility(&focus);
        }
    });
}

void ListBox::RemoveItem(int index)
{
    if (index < 0 || index >= count())
        return;
    delete takeItem(index);
    // The entry that moves up into the removed one's place is not chosen by anybody: a double
    // click on an entry removes that entry only.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
}

void ListBox::clickEntry(int row)
{
    if (row < 0 || row >= count())
        return;
    setCurrentRow(row);
    emit Click();
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || !m_clickKeys.contains(event->key())) {
        QListWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int row = currentRow();
    if (row < 0)
        return;
    clickEntry(row);
    // When the click took the entry away, the one that moved into its place (or the last one)
    // becomes current, so that the keyboard stays in the list.
    if (currentRow() < 0 && count() > 0)
        setCurrentRow(std::min(row, count() - 1));
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    m_swallowRelease = false;
    QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        stopAutoScroll();
        setState(NoState);
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !indexAt(event->position().toPoint()).isValid()) {
        QListWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of the gesture comes as this event alone. It is not handed on as a press:
    // it would make the entry under the pointer current, and after a removal that is another
    // entry than the one the user double-clicked.
    m_swallowRelease = true;
    event->accept();
    emit DblClick();
}

} // namespace conwav::ui
