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

void DriveListBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void DriveListBox::refresh()
{
    const QString chosen = currentText();
    const QChar chosenLetter = chosen.isEmpty() ? QChar() : chosen.at(0);
    if (m_files)
        m_files->drives().reread();
    QStringList entries;
    if (m_files) {
        for (const files::Drive& d : m_files->drives().drives())
            entries.append(files::DriveTable::entryText(d));
    }
    // A drive that has gone stays chosen, and listed, until the user chooses another one.
    int chosenIndex = -1;
    for (int i = 0; i < entries.size() && !chosen.isEmpty(); ++i) {
        if (entries.at(i).at(0) == chosenLetter)
            chosenIndex = i;
    }
    if (!chosen.isEmpty() && chosenIndex < 0) {
        chosenIndex = 0;
        while (chosenIndex < entries.size() && entries.at(chosenIndex).at(0) < chosenLetter)
            ++chosenIndex;
        entries.insert(chosenIndex, chosen);
    }
    QStringList shown;
    for (int i = 0; i < count(); ++i)
        shown.append(itemText(i));
    if (shown == entries)
        return;
    const QSignalBlocker block(this);
    clear();
    addItems(entries);
    setCurrentIndex(chosenIndex);
}

} // namespace conwav::ui
