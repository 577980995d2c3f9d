#include "platform/ui/listbox.h"

#include <QMouseEvent>

namespace conwav::ui {

ListBox::ListBox(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, [this] { emit Click(); });
}

QString ListBox::List(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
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

void ListBox::mousePressEvent(QMouseEvent* event)
{
    m_currentBeforePress = currentIndex();
    m_pressed = true;
    m_swallowRelease = false;
    QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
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
    // The window system delivers the second press before the double click; undo what it chose.
    if (m_pressed && currentIndex() != m_currentBeforePress) {
        selectionModel()->setCurrentIndex(m_currentBeforePress,
            m_currentBeforePress.isValid() ? QItemSelectionModel::ClearAndSelect
                                           : QItemSelectionModel::Clear);
    }
    m_swallowRelease = true;
    event->accept();
    emit DblClick();
}

} // namespace conwav::ui
