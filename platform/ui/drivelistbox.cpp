#include "platform/ui/drivelistbox.h"

#include "platform/files/filesystem.h"

namespace conwav::ui {

DriveListBox::DriveListBox(files::FileSystem* files, QWidget* parent)
    : QComboBox(parent)
    , m_files(files)
{
    refresh();
    const int root = findText(QStringLiteral("c:"), Qt::MatchStartsWith);
    setCurrentIndex(root >= 0 ? root : 0);
    connect(this, &QComboBox::activated, this, [this](int) { emit Change(); });
}

QString DriveListBox::Drive() const
{
    return files::DriveTable::driveText(currentText());
}

void DriveListBox::refresh()
{
    const QString chosen = currentText();
    QSignalBlocker block(this);
    clear();
    if (!m_files)
        return;
    for (const files::Drive& d : m_files->drives().drives())
        addItem(files::DriveTable::entryText(d));
    const int again = findText(chosen);
    if (again >= 0)
        setCurrentIndex(again);
}

} // namespace conwav::ui
