#pragma once

#include <QComboBox>

class QTimer;

namespace conwav::files {
class FileSystem;
}

namespace conwav::ui {

// The drive list: one entry per drive of the drive table ("c:", "e: [CD audio]"), the current
// drive selected. Change() is emitted each time the user chooses a drive, the current one
// included: choosing the drive again is how a user asks for a disc put in since to be read.
// Opening the list reads the drive table again (a stick plugged in since shows up) without
// changing the chosen drive and without Change(); so does, about once a second, a look at the
// machine that sees a volume mounted or unmounted, a stick plugged or pulled, a disc inserted
// or ejected.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    DriveListBox(files::FileSystem* files, QWidget* parent = nullptr);

    // The current drive's text, "E:".
    QString Drive() const;
    int ListIndex() const { return currentIndex(); }
    int ListCount() const { return count(); }
    QString List(int index) const { return itemText(index); }

    // Re-reads the drive table, keeping the chosen drive.
    void refresh();
    // The watch's tick: re-reads the drive table if the machine's drives have changed.
    void watchDrives();

    void showPopup() override;

signals:
    void Change();

private:
    void showDrives();

    files::FileSystem* m_files;
};

} // namespace conwav::ui
