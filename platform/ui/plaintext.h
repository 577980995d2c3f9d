#pragma once

#include <QString>

class QPlainTextEdit;

namespace conwav::ui {

// What QPlainTextEdit::setPlainText gives (the text, one textChanged, the cursor at the start, no
// undo, not modified) with the text laid out once: setPlainText lays it out again for its cursor
// and its view, and the status line changes as often as a handler takes a track.
void setPlainText(QPlainTextEdit* edit, const QString& text);

} // namespace conwav::ui
