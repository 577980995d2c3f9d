#pragma once

#include "platform/disc/disctypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace conwav::disc {

// Where a volume's sectors come from: an image (imagesource.h) or a drive (cddrive.h).
class DiscSource {
public:
    virtual ~DiscSource();
    // count sectors from LBA first, as 16-bit stereo samples in the machine's byte order.
    virtual void read(int first, int count, int16_t* samples) = 0;
    // The same sectors as ranges of open files, in order, for a copy that the kernel makes;
    // nullopt where they are not stored as plain samples (a drive, a FLAC file).
    virtual std::optional<std::vector<ByteRange>> ranges(int first, int count) const;
    // Whether readers on several threads at once each go at full speed (plain files read with
    // pread), rather than one after the other (a drive, a FLAC file's decoder).
    virtual bool readsInParallel() const { return false; }
};

} // namespace conwav::disc
