/*
 * Serves sectors of a disc image through the drive interface; a read first meets any planned
 * failure, then waits, then takes its samples from the image.
 */
#include "tests/support/simulateddrive.h"

#include "platform/disc/image.h"
#include "platform/disc/imagesource.h"
#include "platform/error.h"

#include <thread>

namespace conwav::disc {

SimulatedDrive::SimulatedDrive(const QByteArray& image, DriveIdentity identity)
    : m_image(ImageSource::open(image, imageKind(image)))
    , m_identity(std::move(identity))
{
}

// Defaulted here because the header only forward-declares ImageSource, and unique_ptr needs the
// complete type to delete it.
SimulatedDrive::~SimulatedDrive() = default;

void SimulatedDrive::failSector(int lba, int times)
{
    // Replaces any count left for this sector rather than adding to it.
    m_failures[lba] = times;
}

Toc SimulatedDrive::toc()
{
    return m_image->toc();
}

void SimulatedDrive::read(int first, int count, int16_t* samples)
{
    // A drive gives up on the first sector it cannot read.
    for (auto it = m_failures.lower_bound(first);
         it != m_failures.end() && it->first < first + count; ++it) {
        // Spent entries stay at zero and are passed over. With sectors 10 and 12 each set to fail
        // once, read(10, 5) uses up only 10's failure; repeating it fails on 12.
        if (it->second > 0) {
            --it->second;
            ++m_counters->failedReads;
            throw PlatformError(Reason::SectorUnreadable,
                { QStringLiteral("lecteur simulé"), QString::number(it->first) });
        }
    }
    if (m_delay.count() > 0)
        std::this_thread::sleep_for(m_delay * count);
    m_image->read(first, count, samples);
    // Added last, so a read that throws counts no sectors.
    m_counters->sectorsRead += count;
}

} // namespace conwav::disc
