#pragma once

#include "platform/disc/discvolume.h"

#include <QByteArray>

#include <cdio/cdio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace conwav::disc {

// Where a volume's sectors come from.
class DiscSource {
public:
    virtual ~DiscSource();
    // count sectors from LBA first, as 16-bit stereo samples in the machine's byte order.
    virtual void read(int first, int count, int16_t* samples) = 0;
    // The same sectors as ranges of open files, in order, for a copy that the kernel makes;
    // nullopt where they are not stored as plain samples (a drive, a FLAC file).
    virtual std::optional<std::vector<ByteRange>> ranges(int first, int count) const;
};

// A CD drive read through cdio-paranoia, opened on the first read so that listing and
// measuring never touch the disc.
class CdioSource final : public DiscSource {
public:
    static std::unique_ptr<CdioSource> openDrive(const QByteArray& device);
    ~CdioSource() override;
    CdioSource(const CdioSource&) = delete;
    CdioSource& operator=(const CdioSource&) = delete;

    CdIo_t* cdio() const { return m_cdio; }
    const QByteArray& name() const { return m_name; }

    void read(int first, int count, int16_t* samples) override;

private:
    CdioSource() = default;
    void readDrive(int first, int count, int16_t* samples);

    QByteArray m_name;
    CdIo_t* m_cdio = nullptr;
    cdrom_drive_t* m_paranoiaDrive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int m_next = -1; // the sector paranoia reads next
};

} // namespace conwav::disc
