#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <vector>

namespace conwav::files {

struct Drive {
    enum class Kind { Root, Optical, Volume, Mapped };
    QChar letter; // upper case, 'A' to 'Z'
    Kind kind = Kind::Root;
    QString label; // shown in the drive list: "CD audio", "USBKEY"
    QByteArray root; // native folder; it may be missing (then the drive is unavailable)
};

// The machine's drives as letters: C: the root file system, optical drives from E:, other
// volumes on the free letters from D:, and folders mapped with --drive X:=PATH.
class DriveTable {
public:
    DriveTable() = default;

    const std::vector<Drive>& drives() const { return m_drives; }
    const Drive* find(QChar letter) const; // any case; nullptr when the letter is not a drive
    // Maps a letter to a folder, replacing whatever had that letter.
    void map(QChar letter, const QByteArray& root, const QString& label = QString());

    // "e: [CD audio]": what the drive list shows for a drive.
    static QString entryText(const Drive& drive);
    // "E:": the drive text that the program keeps, from a drive list entry or a drive text.
    static QString driveText(const QString& entry);

private:
    std::vector<Drive> m_drives; // sorted by letter
};

} // namespace conwav::files
