#pragma once

// A CD drive that is a disc image: what the tests (and anyone without a drive) put behind the
// drive interface. It reads the image's sectors as a drive would, and can be told to behave like
// a worn disc in a real drive:
//
//   auto drive = std::make_unique<SimulatedDrive>("album.cue", DriveIdentity{ "PLEXTOR", ... });
//   drive->failSector(1234, 3);          // the next 3 reads that touch LBA 1234 fail
//   drive->setSectorDelay(std::chrono::microseconds(100));  // a slow drive
//   SimulatedDrive::Counters* seen = drive->counters();     // stays valid with the volume
//   auto volume = DiscVolume::openDrive(std::move(drive), options);
//   ... seen->sectorsRead, seen->failedReads

#include "platform/disc/cddrive.h"

#include <QByteArray>

#include <chrono>
#include <map>
#include <memory>

namespace conwav::disc {

class ImageSource;

class SimulatedDrive final : public CdDrive {
public:
    struct Counters {
        qint64 sectorsRead = 0; // sectors delivered by reads that succeeded
        int failedReads = 0;
    };

    // Any image our readers take; throws PlatformError as they do.
    SimulatedDrive(const QByteArray& image, DriveIdentity identity);
    ~SimulatedDrive() override;

    // The next `times` reads that include the sector fail, as a scratch that gives way to
    // retries; a large count is a sector that never reads.
    void failSector(int lba, int times);
    void setSectorDelay(std::chrono::microseconds perSector) { m_delay = perSector; }
    // Shared, so a test can look at them after the drive has gone into a volume.
    std::shared_ptr<Counters> counters() const { return m_counters; }

    DriveIdentity identity() const override { return m_identity; }
    Toc toc() override;
    void read(int first, int count, int16_t* samples) override;

private:
    std::unique_ptr<ImageSource> m_image;
    DriveIdentity m_identity;
    std::map<int, int> m_failures; // lba -> reads left to fail
    std::chrono::microseconds m_delay { 0 };
    std::shared_ptr<Counters> m_counters = std::make_shared<Counters>();
};

} // namespace conwav::disc
