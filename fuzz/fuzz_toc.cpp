// cdrdao toc files from arbitrary bytes, read against a lookup that makes each data file up from
// its name: a name holding "absent" is missing; a name that starts with digits is that many bytes
// long ("37632.bin" holds 16 audio sectors); otherwise the name's FNV-1a hash picks a size of
// whole audio sectors, of whole 2048-byte data sectors, of any bytes, or a very large one.
//
// Beyond "no crash": every failure is a PlatformError; each file is looked up once; a table of
// contents that is given back keeps every promise of toc.h (checked again here, apart from the
// reader's own check).

#include "platform/disc/cd.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace conwav;
using namespace conwav::disc;

namespace {

quint64 fnv(const QByteArray& bytes)
{
    quint64 h = 1469598103934665603ull;
    for (char c : bytes)
        h = (h ^ quint8(c)) * 1099511628211ull;
    return h;
}

qint64 sizeOf(const QByteArray& name)
{
    if (name.contains("absent"))
        throw PlatformError(Reason::NotInSheetFolder, { QString::fromLatin1(name) });
    qsizetype digits = 0;
    while (digits < name.size() && digits < 15 && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    if (digits > 0)
        return name.left(digits).toLongLong();
    const quint64 h = fnv(name);
    switch (h % 4) {
    case 0:
        return qint64((h >> 8) % 64) * kBytesPerSector;
    case 1:
        return qint64((h >> 8) % 16) * 2048;
    case 2:
        return qint64((h >> 8) % 200000);
    default:
        return qint64((h >> 8) % (1ull << 40)) * kBytesPerSector;
    }
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_toc: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<DataFile> asked;
    const DataFileLookup lookup = [&asked](const DataFile& f) {
        for (const DataFile& a : asked) {
            if (a.name == f.name && a.encoding == f.encoding)
                fail("a file looked up twice");
        }
        asked.push_back(f);
        return sizeOf(f.name);
    };
    try {
        const Toc toc = readCdrdaoToc(text, lookup);
        if (toc.tracks.empty() || toc.tracks.size() > size_t(kMaxTracks))
            fail("track count");
        if (toc.files.size() != asked.size())
            fail("files not as looked up");
        int end = 0;
        for (size_t i = 0; i < toc.tracks.size(); ++i) {
            const TocTrack& t = toc.tracks[i];
            if (t.number != int(i) + 1 || t.sectors < 1 || t.start < end || t.pregap < 0
                || t.pregap > t.start)
                fail("track placement");
            end = t.start + t.sectors;
            qint64 bytes = 0;
            for (const Run& r : t.runs) {
                if (r.bytes <= 0 || r.offset < 0 || r.file < -1 || r.file >= int(toc.files.size()))
                    fail("run");
                if (r.file >= 0 && r.offset + r.bytes > sizeOf(toc.files[size_t(r.file)].name))
                    fail("run past the end of its file");
                bytes += r.bytes;
            }
            if (t.audio ? bytes != qint64(t.sectors) * kBytesPerSector : !t.runs.empty())
                fail("runs do not make the track");
        }
        if (toc.leadOut < end)
            fail("lead-out");
    } catch (const PlatformError& e) {
        if (e.reason().isEmpty())
            fail("a refusal without a reason");
    }
    return 0;
}
