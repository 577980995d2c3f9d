#pragma once

#include <QComboBox>
#include <QHash>

class QTimer;

namespace conwav::files {
class FileSystem;
} // namespace conwav::files

namespace conwav::ui {

// The drive list: one entry per drive of the drive table ("c:", "e: [CD audio]"), the current
// drive selected. Change() is emitted each time the user chooses a drive, the current one
// included: choosing the drive again is how a user asks for a disc put in since to be read.
// Opening the list reads the drive table again (a stick plugged in since shows up) without
// changing the chosen drive and without Change(); so does, about once a second, a look at the
// machine that sees a volume mounted or unmounted, a stick plugged or pulled, a disc inserted
// or ejected. An audio disc that has been read shows its title ("e: [Abbey Road]"), a disc image
// its name without extension ("e: [album]"); a label too long for the box ends in "…", and each
// entry's tooltip and accessible description give the whole entry and the drive's folder, image
// or device.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    // Shows the drives of the table as it is: the caller gives a table already read.
    DriveListBox(files::FileSystem* files, QWidget* parent = nullptr);

    // The current drive's text, "E:".
    QString Drive() const;
    int ListIndex() const { return currentIndex(); }
    int ListCount() const { return count(); }
    QString List(int index) const { return itemText(index); }

    // Re-reads the drive table, keeping the chosen drive.
    void refresh();
    // Shows the entries again without reading the drive table: a disc read since shows its title.
    void showDrives();
    // The watch's tick: re-reads the drive table if the machine's drives have changed.
    void watchDrives();

    void showPopup() override;

    // Why a drive ("E:" gives 'E') cannot be read, added to its entry's tooltip and accessible
    // description until it is read again; an empty reason takes it away.
    void setRefusal(QChar letter, const QString& reason);

    // Why something the user asked for gave no drive (a file dropped on the window that is no
    // disc image): the box's tooltip and accessible description say it after the chosen entry's
    // until the user chooses a drive; an empty note takes it away.
    void setNote(const QString& note);
    QString note() const { return m_note; }

    // An entry as it fits in `room` pixels: a label too long for it ends in "…" inside its "]".
    static QString fitted(const QString& entry, const QFontMetrics& metrics, int room);

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    void Change();

private:
    // The box's tooltip and accessible description: the chosen entry's, and the note.
    void describeChosen();

    files::FileSystem* m_files;
    QHash<QChar, QString> m_refusals;
    QString m_note;
};

} // namespace conwav::ui
