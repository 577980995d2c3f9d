#pragma once

#include <QTextEdit>

namespace conwav::ui {

// A read-only text pane that is handed a document path and shows the document's text. A missing
// or unreadable document shows one French line instead; it never fails.
class RichTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);

    QString FileName() const { return m_fileName; }
    // The path as the program builds it: the program's folder followed by "\Modop.txt".
    void setFileName(const QString& path);

private:
    QString m_fileName;
};

} // namespace conwav::ui
