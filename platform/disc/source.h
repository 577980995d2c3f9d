#pragma once

#include "platform/disc/image.h"

#include <QByteArray>

#include <cdio/cdio.h>

#include <cstdint>
#include <memory>

typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace conwav::disc {

// Where a volume's sectors come from: an image read as stored, or a drive read through
// cdio-paranoia, opened on the first read so that listing and measuring never touch the disc.
class DiscSource {
public:
    static std::unique_ptr<DiscSource> openImage(const QByteArray& path, ImageKind kind);
    static std::unique_ptr<DiscSource> openDrive(const QByteArray& device);
    ~DiscSource();
    DiscSource(const DiscSource&) = delete;
    DiscSource& operator=(const DiscSource&) = delete;

    CdIo_t* cdio() const { return m_cdio; }
    bool isDrive() const { return m_drive; }
    const QByteArray& name() const { return m_name; }

    // count sectors from LBA first, as 16-bit stereo samples in the machine's byte order.
    void read(int first, int count, int16_t* samples);

private:
    DiscSource() = default;
    void readImage(int first, int count, int16_t* samples);
    void readDrive(int first, int count, int16_t* samples);

    QByteArray m_name;
    CdIo_t* m_cdio = nullptr;
    StagedImage m_staged;
    bool m_drive = false;
    cdrom_drive_t* m_paranoiaDrive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int m_next = -1; // the sector paranoia reads next
};

} // namespace conwav::disc
