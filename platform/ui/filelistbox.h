#pragma once

#include "platform/ui/listbox.h"

namespace conwav::files {
class FileSystem;
}

namespace conwav::ui {

// The track list: the names of the files in one folder that match its pattern, without folder.
class FileListBox : public ListBox {
    Q_OBJECT
public:
    FileListBox(const files::FileSystem* files, QWidget* parent = nullptr);

    QString Pattern() const { return m_pattern; }
    // Sets the pattern and lists the folder again.
    void setPattern(const QString& pattern);
    // Points the list at a folder or, for a drive list entry ("e: [CD audio]"), at the drive's
    // root, and lists it. Throws PlatformError when it cannot be listed.
    void setFileName(const QString& name);
    QString Path() const { return m_path; }

private:
    void reread();

    const files::FileSystem* m_files;
    QString m_path = QStringLiteral("C:\\");
    QString m_pattern = QStringLiteral("*.*");
};

} // namespace conwav::ui
