#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <vector>

namespace conwav::files {

struct Drive {
    enum class Kind { Root, Optical, Volume, Mapped };
    QChar letter; // upper case, 'A' to 'Z'
    Kind kind = Kind::Root;
    QString label; // shown in the drive list: "CD audio", "USBKEY"
    // Native folder. It may be missing, or empty for an optical drive without a mounted disc:
    // the drive is then unavailable.
    QByteArray root;
    QByteArray device; // an optical drive's device, "/dev/sr0"
};

// The machine's drives as letters: C: the root file system, optical drives from E:, other
// volumes on the free letters from D:, and folders mapped with --drive X:=PATH.
class DriveTable {
public:
    // Gives the drives as they are now, from the drives as they were (so that a volume can keep
    // its letter while other volumes come and go).
    using Source = std::function<std::vector<Drive>(const std::vector<Drive>& previous)>;

    DriveTable() = default;
    explicit DriveTable(std::vector<Drive> drives);

    const std::vector<Drive>& drives() const { return m_drives; }
    const Drive* find(QChar letter) const; // any case; nullptr when the letter is not a drive
    // Maps a letter to a folder, replacing whatever had that letter.
    void map(QChar letter, const QByteArray& root, const QString& label = QString());

    // Where reread() takes the drives from; a table without a source keeps its drives.
    void setSource(Source source);
    // Reads the drives again, so that a volume mounted since shows up.
    void reread();

    // "e: [CD audio]": what the drive list shows for a drive.
    static QString entryText(const Drive& drive);
    // "E:": the drive text that the program keeps, from a drive list entry or a drive text.
    static QString driveText(const QString& entry);

private:
    void sort();

    std::vector<Drive> m_drives; // sorted by letter
    Source m_source;
};

} // namespace conwav::files
