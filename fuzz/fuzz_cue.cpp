// The cue sheet reader from arbitrary bytes. The data files are only sizes, made from the names'
// bytes: a name that starts with digits holds that many sectors (bytes when the name has a 'b'
// after them, so that partial sectors come up), "-" is a file that is not there, any other name
// holds a size taken from its bytes.
//
// Beyond "no crash": our UTF-8 check agrees with Qt's decoder; every refusal is a PlatformError,
// and a sheet that is read keeps every promise of toc.h (checked again here, independently of the
// reader's own check): 1 to 99 tracks numbered one after the other, in order and inside the
// lead-out, each audio track's runs giving exactly its bytes and lying inside their files, the
// files asked for once each (a file that is not there is in no table).

#include "platform/disc/cd.h"
#include "platform/disc/sheettext.h"
#include "platform/disc/toc.h"
#include "platform/error.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace conwav;
using namespace conwav::disc;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

qint64 sizeOf(const DataFile& file)
{
    const QByteArray& name = file.name;
    if (name == "-")
        throw PlatformError(Reason::NotInSheetFolder, { QStringLiteral("-") });
    qint64 digits = 0;
    qsizetype i = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        digits = std::min<qint64>(digits * 10 + (name[i] - '0'), qint64(1) << 50);
    if (i > 0)
        return name.indexOf('b', i) >= 0 ? digits : digits * kBytesPerSector;
    quint64 h = 1469598103934665603ull;
    for (char c : name)
        h = (h ^ uchar(c)) * 1099511628211ull;
    return qint64(h % (20 * kBytesPerSector));
}

void check(const Toc& toc, int asked)
{
    if (toc.tracks.empty() || toc.tracks.size() > size_t(kMaxTracks))
        fail("track count");
    if (int(toc.files.size()) != asked)
        fail("one look-up per file");
    int end = 0;
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        const TocTrack& t = toc.tracks[i];
        if (t.number < 1 || t.number > kMaxTracks
            || (i && t.number != toc.tracks[i - 1].number + 1))
            fail("track numbers");
        if (t.sectors <= 0 || t.start < end || t.pregap < 0 || t.pregap > t.start)
            fail("track order");
        end = t.start + t.sectors;
        if (end > toc.leadOut)
            fail("lead-out");
        if (!t.audio) {
            if (!t.runs.empty())
                fail("runs of a data track");
            continue;
        }
        qint64 bytes = 0;
        for (const Run& r : t.runs) {
            if (r.bytes <= 0 || r.offset < 0 || r.file < -1 || r.file >= int(toc.files.size()))
                fail("run");
            if (r.file >= 0 && r.offset + r.bytes > toc.files[size_t(r.file)].bytes)
                fail("run past its file");
            bytes += r.bytes;
        }
        if (bytes != qint64(t.sectors) * kBytesPerSector)
            fail("runs and sectors");
    }
    if (toc.leadOut > 100 * 60 * kSectorsPerSecond)
        fail("disc length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray sheet
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Our UTF-8 check, against Qt's decoder.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder(sheet);
    if (isUtf8(sheet) == decoder.hasError())
        fail("UTF-8 check differs from Qt's decoder");
    int asked = 0;
    try {
        const Toc toc = readCueSheet(sheet, [&asked](const DataFile& file) {
            const qint64 bytes = sizeOf(file);
            ++asked;
            return bytes;
        });
        check(toc, asked);
    } catch (const PlatformError&) {
        // The expected way to refuse a sheet.
    }
    return 0;
}
