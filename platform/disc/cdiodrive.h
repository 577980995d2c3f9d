#pragma once

// A drive of the machine, read through libcdio: its table of contents, CD-Text, catalogue
// number and ISRCs from libcdio's calls, its audio through cdio-paranoia (verified reads, each
// sector tried again up to 20 times). Opening it reads nothing of the disc; paranoia starts at
// the first read.
//
//   auto drive = CdioDrive::open("/dev/sr0");    // throws with the French reason
//
// Only devices are opened here: the program never hands a file to libcdio's image drivers.
// The tests give adopt() a handle that they opened on fixture images they wrote themselves,
// so that every call of a drive's reading runs in the test suite.

#include "platform/disc/cddrive.h"

#include <QByteArray>

#include <memory>

typedef struct _CdIo CdIo_t;
typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace conwav::disc {

class CdioDrive final : public CdDrive {
public:
    // A CD device (/dev/sr0). Throws when it cannot be read: no right to, not a CD drive.
    static std::unique_ptr<CdioDrive> open(const QByteArray& device);
    // Takes `cdio` over (it is destroyed with the drive); `name` names it in reasons and logs.
    static std::unique_ptr<CdioDrive> adopt(CdIo_t* cdio, const QByteArray& name);
    ~CdioDrive() override;
    CdioDrive(const CdioDrive&) = delete;
    CdioDrive& operator=(const CdioDrive&) = delete;

    DriveIdentity identity() const override;
    Toc toc() override;
    bool retriesItself() const override { return true; }
    void read(int first, int count, int16_t* samples) override;

private:
    CdioDrive(CdIo_t* cdio, const QByteArray& name);
    void startParanoia();

    QByteArray m_name;
    CdIo_t* m_cdio = nullptr;
    cdrom_drive_t* m_paranoiaDrive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int m_next = -1; // the sector paranoia reads next
};

} // namespace conwav::disc
