#include "platform/ui/drivelistbox.h"

#include "platform/files/filesystem.h"

#include <QTimer>

namespace conwav::ui {

namespace {

// Often enough that a drive shows within two seconds of arriving.
constexpr int kWatchMs = 1000;

} // namespace

DriveListBox::DriveListBox(files::FileSystem* files, QWidget* parent)
    : QComboBox(parent)
    , m_files(files)
{
    refresh();
    const int root = findText(QStringLiteral("c:"), Qt::MatchStartsWith);
    setCurrentIndex(root >= 0 ? root : 0);
    connect(this, &QComboBox::activated, this, [this](int) { emit Change(); });
    auto* watch = new QTimer(this);
    watch->setInterval(kWatchMs);
    connect(watch, &QTimer::timeout, this, &DriveListBox::watchDrives);
    watch->start();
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
    if (m_files)
        m_files->drives().reread();
    showDrives();
}

void DriveListBox::watchDrives()
{
    if (m_files && m_files->drives().rereadIfChanged())
        showDrives();
}

void DriveListBox::showDrives()
{
    const QString chosen = currentText();
    const QChar chosenLetter = chosen.isEmpty() ? QChar() : chosen.at(0);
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
