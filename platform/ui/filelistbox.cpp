#include "platform/ui/filelistbox.h"

#include "platform/error.h"
#include "platform/files/filesystem.h"

namespace conwav::ui {

FileListBox::FileListBox(const files::FileSystem* files, QWidget* parent)
    : ListBox(parent)
    , m_files(files)
{
}

void FileListBox::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    try {
        reread();
    } catch (const PlatformError&) {
        // Already empty: nothing to show of a folder that has gone.
    }
}

void FileListBox::setFileName(const QString& name)
{
    const bool driveEntry
        = name.size() >= 2 && name.at(1) == u':' && (name.size() == 2 || name.at(2) == u' ');
    m_path = driveEntry ? files::DriveTable::driveText(name) + u'\\' : name;
    reread();
}

void FileListBox::reread()
{
    QStringList names;
    try {
        if (!m_files)
            throw PlatformError(Reason::NoFileSystem);
        names = m_files->list(m_path, m_pattern);
    } catch (const PlatformError&) {
        clear();
        throw;
    }
    // What a screen reader says of each entry beyond its name: a track's title and length.
    const QStringList descriptions = m_files->descriptions(m_path, names);
    // An unchanged folder keeps its entries as they are, so that a click or a double click
    // still finds the entry it began on.
    bool same = names.size() == count();
    for (int i = 0; same && i < count(); ++i)
        same = item(i)->text() == names.at(i)
            && item(i)->data(Qt::AccessibleDescriptionRole).toString() == descriptions.at(i);
    if (same)
        return;
    const QString current = currentItem() ? currentItem()->text() : QString();
    const bool hadCurrent = currentItem() != nullptr;
    QSignalBlocker block(this);
    clear();
    addItems(names);
    for (int i = 0; i < count(); ++i) {
        if (!descriptions.at(i).isEmpty())
            item(i)->setData(Qt::AccessibleDescriptionRole, descriptions.at(i));
    }
    if (hadCurrent) {
        const qsizetype again = names.indexOf(current);
        if (again >= 0)
            setCurrentRow(int(again));
    }
}

} // namespace conwav::ui
