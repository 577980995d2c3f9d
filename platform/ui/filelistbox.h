#pragma once

#include "platform/ui/listbox.h"

namespace conwav::files {
class FileSystem;
}

namespace conwav::ui {

// The track list: the names of the files in one folder that match its pattern, without folder,
// sorted without regard to case.
class FileListBox : public ListBox {
    Q_OBJECT
public:
    FileListBox(const files::FileSystem* files, QWidget* parent = nullptr);

    QString Pattern() const { return m_pattern; }
    // Sets the pattern and lists the folder again; the current entry stays current. A folder
    // that cannot be listed any more leaves the list empty.
    void setPattern(const QString& pattern);
    // Points the list at a folder or, for a drive list entry ("e: [CD audio]") or a drive text
    // ("E:"), at the drive's root, and lists it. Throws PlatformError when it cannot be listed,
    // and the list is then empty.
    void setFileName(const QString& name);
    QString Path() const { return m_path; }

private:
    void reread();

    const files::FileSystem* m_files;
    QString m_path = QStringLiteral("C:\\");
    QString m_pattern = QStringLiteral("*.*");
};

} // namespace conwav::ui
