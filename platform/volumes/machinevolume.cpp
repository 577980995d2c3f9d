#include "platform/volumes/machinevolume.h"

#include "platform/disc/discvolume.h"
#include "platform/disc/log.h"
#include "platform/files/foldervolume.h"
#include "platform/volumes/audiodisc.h"

#include <cdio/cdio.h>

#include <cstdlib>
#include <sys/stat.h>

namespace conwav::volumes {

using files::Drive;

namespace {

// What an audio disc drive reads from: an optical drive's device when no disc of it is mounted
// (an audio CD cannot be), or a disc image or CD device mapped on the letter. Empty otherwise.
QByteArray discSource(const Drive& drive)
{
    if (drive.kind == Drive::Kind::Optical && drive.root.isEmpty())
        return drive.device;
    struct stat st;
    if (drive.root.isEmpty() || ::stat(drive.root.constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode) && disc::isDiscImage(drive.root))
        return drive.root;
    if (S_ISBLK(st.st_mode) && disc::isCdDevice(drive.root))
        return drive.root;
    return {};
}

QByteArray canonical(const QByteArray& path)
{
    std::unique_ptr<char, void (*)(void*)> real(::realpath(path.constData(), nullptr), std::free);
    return real ? QByteArray(real.get()) : path;
}

} // namespace

std::shared_ptr<files::Volume> machineVolume(const Drive& drive)
{
    const QByteArray source = discSource(drive);
    if (source.isEmpty())
        return std::make_shared<files::FolderVolume>(drive.root);
    disc::ReadOptions options = disc::ReadOptions::user();
    options.offset = drive.readOffset;
    // Shared by the volumes opened for workers: every track made counts in the report.
    options.checksums = std::make_shared<disc::TrackChecksumStore>();
    return std::make_shared<AudioDiscVolume>(
        [source, options] { return disc::DiscVolume::open(source, options); }, source);
}

QList<QByteArray> cdioDevices()
{
    disc::installCdioLogHandler();
    QList<QByteArray> devices;
    char** list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return devices;
    for (char** p = list; *p; ++p) {
        const QByteArray device = canonical(QByteArray(*p));
        if (!devices.contains(device))
            devices.append(device);
    }
    cdio_free_device_list(list);
    return devices;
}

files::DriveTable machineDrives(
    std::vector<files::DriveMapping> mappings, std::optional<files::MachineMounts> mounts)
{
    return files::machineDrives(std::move(mappings), cdioDevices, std::move(mounts));
}

} // namespace conwav::volumes
