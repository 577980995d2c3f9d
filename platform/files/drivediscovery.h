#pragma once

#include "platform/files/drivetable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace conwav::files {

// One line of /proc/self/mountinfo, its escapes (\040 for a space) undone.
struct MountEntry {
    QByteArray majorMinor; // "8:17": the mounted file system
    QByteArray root; // the folder of that file system that is mounted: "/" unless bind-mounted
    QByteArray mountPoint;
    QByteArray fsType;
    QByteArray source; // "/dev/sdb1", or what a pseudo file system puts there
};

std::vector<MountEntry> parseMountInfo(const QByteArray& text);

// The optical drives named by the kernel's CD-ROM list (/proc/sys/dev/cdrom/info), as device
// paths in device order: "/dev/sr0", "/dev/sr1".
QList<QByteArray> parseCdromInfo(const QByteArray& text);

// What the drive table is made from; the machine's own are read by readMachineMounts().
struct MachineMounts {
    QByteArray mountInfo; // text of /proc/self/mountinfo
    QByteArray cdromInfo; // text of /proc/sys/dev/cdrom/info, empty without one
    QList<QByteArray> opticalDevices; // in device order
    QHash<QByteArray, int> media; // what each optical drive says of its disc (CDS_ codes)
    QList<QByteArray> removableDevices; // removable disks and their partitions: "/dev/sdb1"
    QByteArray user; // the login name: volumes under /run/media/USER are the user's
};

// The drives of a machine: C: the root file system; the optical drives on E:, F: … in device
// order, with or without a disc; the other volumes a user would call drives (mounted under
// /media, /mnt, /run/media/USER, or from a removable disk) on the free letters from D:, skipping
// `reserved` and the letters that `previous` has mapped. A volume that had a letter in
// `previous` keeps it while that letter is free.
std::vector<Drive> discoverDrives(const MachineMounts& machine,
    const std::vector<Drive>& previous = {}, const QString& reserved = QString());

// A folder, a disc image or a CD device given on the command line with --drive X:=PATH, and
// the read offset given after it (--drive E:=/dev/sr0,offset=+6); parseDriveArguments
// (app/driveoption.h) reads them.
struct DriveMapping {
    QChar letter; // upper case
    QByteArray root; // absolute
    std::optional<int> readOffset = std::nullopt; // samples

    bool operator==(const DriveMapping&) const = default;
};

// Maps each folder on its letter, replacing whatever had the letter; its label is its name.
void applyMappings(DriveTable& table, const std::vector<DriveMapping>& mappings);

// The CD devices of the machine found some other way, for a kernel that offers no CD-ROM list
// (volumes::cdioDevices asks libcdio).
using DeviceList = std::function<QList<QByteArray>()>;

// The machine's mounts, CD-ROM drives and removable disks, read now.
MachineMounts readMachineMounts(const DeviceList& fallback = {});

// A cheap look at the machine, taken about once a second while the window is open: the mount
// table, the CD-ROM drives and removable disks present, and whether each optical drive holds a
// disc (asked of the drive without reading the disc). The drives are read again when it changes.
QByteArray probeMachine();
// What probeMachine() saw of the machine when `machine` was read (readMachineMounts).
QByteArray probeOf(const MachineMounts& machine);

// The drive table of this machine with the mappings applied; it reads the machine again on
// each reread(), and again on rereadIfChanged() when probeMachine() sees a change. The first
// table is made from `mounts` when they were just read (readMachineMounts), else from a reading
// of its own.
DriveTable machineDrives(std::vector<DriveMapping> mappings, DeviceList fallback = {},
    std::optional<MachineMounts> mounts = std::nullopt);

} // namespace conwav::files
