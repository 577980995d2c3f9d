#pragma once

// The volumes of this machine's drives, where the file layer meets the disc layer: a drive is an
// audio disc when it is an optical drive without a mounted disc, a CD device mapped with --drive,
// or a disc image; everything else is a folder (one that is missing, or a drive without one,
// lists nothing and has no files).
//
//   files::FileSystem fs(volumes::machineDrives(mappings), tmp, volumes::machineVolume);

#include "platform/files/drivediscovery.h"
#include "platform/files/drivetable.h"
#include "platform/files/volume.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

namespace conwav::volumes {

std::shared_ptr<files::Volume> machineVolume(const files::Drive& drive);

// libcdio's list of the machine's CD devices, for a kernel that offers no CD-ROM list.
QList<QByteArray> cdioDevices();

// The drive table of this machine with the mappings applied (files::machineDrives), its optical
// drives found by libcdio where the kernel lists none. The first table is made from `mounts`
// when the caller has just read them (readMachineMounts(cdioDevices)).
files::DriveTable machineDrives(std::vector<files::DriveMapping> mappings,
    std::optional<files::MachineMounts> mounts = std::nullopt);

} // namespace conwav::volumes
