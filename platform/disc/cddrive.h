#pragma once

#include "platform/disc/source.h"
#include "platform/disc/toc.h"

#include <QString>

namespace conwav::disc {

// What a drive says it is (SCSI INQUIRY), spaces at the ends removed: the key of its setting in
// drives.conf.
struct DriveIdentity {
    QString vendor; // "HL-DT-ST"
    QString model; // "DVDRAM GH24NSD1"
    QString revision; // "LG00"
};

// A physical CD drive as the disc layer sees it: its sectors, its table of contents, and who it
// is. Each read() is one attempt, which may fail (PlatformError); the volume above decides how
// often to try again.
class CdDrive : public DiscSource {
public:
    virtual DriveIdentity identity() const = 0;
    // The disc's table of contents (tracks with their starts and lengths, the lead-out, the
    // title); throws when there is no disc.
    virtual Toc toc() = 0;
    std::optional<std::vector<ByteRange>> ranges(int, int) const override { return std::nullopt; }
};

} // namespace conwav::disc
