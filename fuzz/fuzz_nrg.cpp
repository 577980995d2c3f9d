// Nero images from arbitrary bytes: the input is the whole image, cut as the opening layer cuts
// it (the footer gives the chunk table's offset, the table is read from there to the end).
//
// Beyond "no crash": every failure is a PlatformError, and a table of contents that is given
// back reads its audio only from the image's data, before the chunk table.

#include "platform/disc/cd.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace conwav;
using namespace conwav::disc;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_nrg: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const qint64 offset = nrgChunkOffset(
            QByteArrayView(image).last(std::min<qsizetype>(12, image.size())), image.size());
        const Toc toc = readNrg(image.mid(offset), offset, image.size());
        if (toc.tracks.empty() || toc.tracks.size() > size_t(kMaxTracks) || toc.files.size() != 1
            || toc.files[0].bytes != image.size())
            fail("tracks or files");
        int end = 0;
        for (const TocTrack& t : toc.tracks) {
            if (t.sectors < 1 || t.start < end)
                fail("track placement");
            end = t.start + t.sectors;
            qint64 bytes = 0;
            for (const Run& r : t.runs) {
                if (r.bytes <= 0 || (r.file == 0 && (r.offset < 0 || r.offset + r.bytes > offset)))
                    fail("run outside the image's data");
                bytes += r.bytes;
            }
            if (t.audio && bytes != qint64(t.sectors) * kBytesPerSector)
                fail("runs do not make the track");
        }
    } catch (const PlatformError& e) {
        if (e.reason().isEmpty())
            fail("a refusal without a reason");
    }
    return 0;
}
