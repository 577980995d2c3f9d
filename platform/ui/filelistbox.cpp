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
        clear();
    }
}

void FileListBox::setFileName(const QString& name)
{
    m_path = name;
    reread();
}

void FileListBox::reread()
{
    if (!m_files)
        return;
    const QString current = currentItem() ? currentItem()->text() : QString();
    const QStringList names = m_files->list(m_path, m_pattern);
    QSignalBlocker block(this);
    clear();
    addItems(names);
    const auto again = findItems(current, Qt::MatchExactly);
    if (!again.isEmpty())
        setCurrentItem(again.first());
}

} // namespace conwav::ui
