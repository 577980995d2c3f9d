#pragma once

// A CD drive, as the disc volume reads it. Two kinds implement it: the drives of the machine,
// read through libcdio (cdiodrive.h), and the simulated drive of the tests
// (tests/support/simulateddrive.h), a disc image that behaves like a drive for the tests.
//
//   std::unique_ptr<CdDrive> drive = CdioDrive::open("/dev/sr0");
//   drive->identity();                   // { "HL-DT-ST", "DVDRAM GH24NSD1", "LG00" }
//   Toc toc = drive->toc();              // tracks, sessions, CD-Text, catalogue, ISRCs
//   drive->read(lba, count, samples);    // one attempt: throws when a sector cannot be read
//   auto volume = DiscVolume::openDrive(std::move(drive), options);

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
// often to try again, unless the drive retries itself.
class CdDrive : public DiscSource {
public:
    virtual DriveIdentity identity() const = 0;
    // The disc's table of contents: every track (data tracks too) with its start and its length
    // as played (setDriveLengths() in tracklist.h gives the rule), the lead-out, the CD-Text
    // title and performer, the catalogue number and the ISRCs; no runs, which only images have.
    // Throws when there is no disc, or one without a table of contents.
    virtual Toc toc() = 0;
    // Whether read() already tries a sector again itself (cdio-paranoia does): the volume then
    // takes one failure as final.
    virtual bool retriesItself() const { return false; }
    std::optional<std::vector<ByteRange>> ranges(int, int) const override { return std::nullopt; }
};

} // namespace conwav::disc
