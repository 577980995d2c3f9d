#include "platform/files/drivediscovery.h"

#include "platform/floor/wholefile.h"

#include <QDir>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <memory>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::files {

namespace {

// Files under /proc and /sys tell no size: read to the end, within a bound no such file nears.
QByteArray readWhole(const char* path)
{
    constexpr qint64 kMostBytes = qint64(16) << 20;
    return readWholeFile(path, kMostBytes).bytes;
}

QList<QByteArray> removableDisks()
{
    QList<QByteArray> devices;
    std::unique_ptr<DIR, int (*)(DIR*)> block(::opendir("/sys/block"), ::closedir);
    if (!block)
        return devices;
    while (const dirent* e = ::readdir(block.get())) {
        const QByteArray disk(e->d_name);
        if (disk.startsWith('.'))
            continue;
        const QByteArray folder = "/sys/block/" + disk;
        if (readWhole((folder + "/removable").constData()).trimmed() != "1")
            continue;
        devices.append("/dev/" + disk);
        std::unique_ptr<DIR, int (*)(DIR*)> parts(::opendir(folder.constData()), ::closedir);
        if (!parts)
            continue;
        while (const dirent* p = ::readdir(parts.get())) {
            const QByteArray part(p->d_name);
            if (part.startsWith(disk) && part != disk)
                devices.append("/dev/" + part);
        }
    }
    return devices;
}

// Reentrant: the start reads the machine on a thread of its own (app/main.cpp).
QByteArray loginName()
{
    passwd entry;
    passwd* found = nullptr;
    char buffer[16384];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QByteArray(found->pw_name);
    return qgetenv("USER");
}

// The drive's own idea of its tray and disc (CDS_DISC_OK, CDS_NO_DISC, CDS_TRAY_OPEN…). Opened
// without blocking, so an empty drive answers at once; only a block device is asked.
int mediaState(const QByteArray& device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    int state = -1;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode))
        state = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    return state;
}

} // namespace

MachineMounts readMachineMounts(const DeviceList& fallback)
{
    MachineMounts machine;
    machine.mountInfo = readWhole("/proc/self/mountinfo");
    machine.cdromInfo = readWhole("/proc/sys/dev/cdrom/info");
    if (!machine.cdromInfo.isEmpty())
        machine.opticalDevices = parseCdromInfo(machine.cdromInfo);
    else if (fallback)
        machine.opticalDevices = fallback();
    for (const QByteArray& device : std::as_const(machine.opticalDevices))
        machine.media.insert(device, mediaState(device));
    machine.removableDevices = removableDisks();
    machine.user = loginName();
    return machine;
}

QByteArray probeMachine()
{
    // What the look needs of a reading: no fallback list of drives, no login name.
    MachineMounts machine;
    machine.mountInfo = readWhole("/proc/self/mountinfo");
    machine.cdromInfo = readWhole("/proc/sys/dev/cdrom/info");
    for (const QByteArray& device : parseCdromInfo(machine.cdromInfo))
        machine.media.insert(device, mediaState(device));
    machine.removableDevices = removableDisks();
    return probeOf(machine);
}

QByteArray probeOf(const MachineMounts& machine)
{
    QByteArray seen = machine.mountInfo;
    seen += '\0' + machine.cdromInfo;
    for (const QByteArray& device : parseCdromInfo(machine.cdromInfo))
        seen += '\0' + device + '=' + QByteArray::number(machine.media.value(device, -1));
    for (const QByteArray& device : machine.removableDevices)
        seen += '\0' + device;
    return seen;
}

DriveTable machineDrives(
    std::vector<DriveMapping> mappings, DeviceList fallback, std::optional<MachineMounts> mounts)
{
    QString reserved;
    for (const DriveMapping& m : mappings)
        reserved += m.letter;
    auto drivesOf = [mappings = std::move(mappings), reserved](
                        const MachineMounts& machine, const std::vector<Drive>& previous) {
        DriveTable table(discoverDrives(machine, previous, reserved));
        applyMappings(table, mappings);
        return table.drives();
    };
    const MachineMounts machine = mounts ? std::move(*mounts) : readMachineMounts(fallback);
    DriveTable table(drivesOf(machine, {}));
    DriveTable::Source source = [drivesOf = std::move(drivesOf), fallback = std::move(fallback)](
                                    const std::vector<Drive>& previous) {
        return drivesOf(readMachineMounts(fallback), previous);
    };
    table.setSource(std::move(source));
    // The watch's first look is the reading the table was made from, not a reading of its own:
    // a change since that reading is seen at the watch's first look.
    table.setProbe(probeMachine, probeOf(machine));
    return table;
}

} // namespace conwav::files
