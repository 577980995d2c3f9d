#include "platform/ui/plaintext.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace conwav::ui {

void setPlainText(QPlainTextEdit* edit, const QString& text)
{
    QTextDocument* document = edit->document();
    const int end = document->characterCount() - 1;
    const QTextCursor shown = edit->textCursor();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    // The new text goes after the old, then the old goes: a cursor before the end of the old
    // text ends at the start without being moved (moving a cursor lays its line out). Inside
    // the edit block nothing is laid out; the view lays the text out once, when it is shown.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(end);
    cursor.insertText(text);
    cursor.setPosition(0);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
    if (shown.position() >= end || shown.anchor() >= end)
        edit->setTextCursor(QTextCursor(document));
}

} // namespace conwav::ui
