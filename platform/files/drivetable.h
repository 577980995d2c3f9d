#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <optional>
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
    // What an optical drive says of its tray and disc (the kernel's CDS_ codes), -1 when unknown:
    // a disc inserted or ejected changes it, and the drive is then another volume.
    int media = -1;
    // Samples, given with --drive X:=PATH,offset=N; unset: the drive's setting, if any.
    std::optional<int> readOffset = std::nullopt;

    bool operator==(const Drive&) const = default;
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
    // Maps a letter to a folder (or a disc image, or a CD device), replacing whatever had that
    // letter. The mapping stays when the drives are read again: a disc image dropped on the
    // window keeps its letter while volumes come and go.
    void map(QChar letter, const QByteArray& root, const QString& label = QString(),
        std::optional<int> readOffset = std::nullopt);
    // The first letter from `from` to Z that no drive has; null when every one is taken.
    QChar freeLetter(QChar from) const;

    // Where reread() takes the drives from; a table without a source keeps its drives.
    void setSource(Source source);
    // Reads the drives again, so that a volume mounted since shows up.
    void reread();

    // A cheap look at what the drives are made from (the mount table, the drives present, whether
    // each optical drive holds a disc), taken often: a change of it is a reason to read the drives
    // again.
    using Probe = std::function<QByteArray()>;
    void setProbe(Probe probe);
    // The same, with what the probe saw when the drives were read, instead of a look now.
    void setProbe(Probe probe, QByteArray seen);
    // Reads the drives again when the probe has seen a change since they were last read. True
    // when the drives differ now.
    bool rereadIfChanged();

    // "e: [CD audio]": what the drive list shows for a drive.
    static QString entryText(const Drive& drive);
    // "E:": the drive text that the program keeps, from a drive list entry or a drive text.
    static QString driveText(const QString& entry);

private:
    void sort();
    // The drives as the source gives them, with the letters mapped here put back over them.
    void take(std::vector<Drive> drives);

    std::vector<Drive> m_drives; // sorted by letter
    std::vector<Drive> m_mapped; // what map() put on each letter, the last one of a letter only
    Source m_source;
    Probe m_probe;
    QByteArray m_probed; // what the probe saw when the drives were last read
};

} // namespace conwav::files
