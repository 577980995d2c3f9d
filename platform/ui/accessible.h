#pragma once

// What a screen reader is told about our controls, beyond what Qt tells it by itself.
//
//   ui::installAccessibility();   // once, after the QApplication exists
//
// - Combo boxes (the three quality boxes, the drive list): the name is the control's accessible
//   name ("Canaux", "Lecteurs"), the value its current text ("Mono", "e: [album]"), the
//   description the current entry's accessible description (a drive's full label and folder).
//   Qt's own interface gives the current text as the name on Linux, so the name never reached
//   the screen reader. Their children are Qt's own: the list of entries, then the line edit.
// - The program's windows (Form1, Form3) are frames.
// - List boxes (track list, selection list): one item per entry, whose default action ("press")
//   does what a click on the entry does.
// - The progress bar: its name, and its position as a percentage from 0 to 100.
// - The announcer's notifications: each is named by the text it carries.

namespace conwav::ui {

void installAccessibility();

} // namespace conwav::ui
