// AccurateRip answers from arbitrary bytes. The disc asked about is the one the first header
// names when the input's last byte is even (so the reader gets past the headers), another one
// when it is odd.
//
// Beyond "no crash": every failure is a PlatformError with a reason; an answer that is given
// back has whole pressings of the disc's track count, as many bytes as the input; the
// verification of two tracks of noise against it (one of full length with an offset window,
// one short) keeps its promises.

#include "platform/disc/accuraterip.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace conwav;
using namespace conwav::disc;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_accuraterip: %s\n", what);
    std::abort();
}

quint32 le32(const uint8_t* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiscIds ids;
    ids.audioTracks = 2;
    if (size >= 13 && (data[size - 1] & 1) == 0) {
        ids.audioTracks = data[0];
        ids.accurateRip1 = le32(data + 1);
        ids.accurateRip2 = le32(data + 5);
        ids.freedb = le32(data + 9);
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<ArPressing> pressings;
    try {
        pressings = readAccurateRip(bytes, ids);
    } catch (const PlatformError& e) {
        if (e.reason().isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    if (pressings.empty())
        fail("no pressing");
    size_t total = 0;
    for (const ArPressing& p : pressings) {
        if (p.entries.size() != size_t(ids.audioTracks) || p.entries.empty()
            || p.entries.size() > 99)
            fail("pressing size");
        total += 13 + 9 * p.entries.size();
        for (const ArEntry& e : p.entries)
            if (e.confidence < 0 || e.confidence > 255)
                fail("confidence");
    }
    if (total != size)
        fail("bytes left over or read twice");

    // Two tracks of noise, summed once: one of full length, one short.
    static const std::vector<ReadTrack> tracks = [] {
        std::vector<int16_t> samples(size_t(460) * 588 * 2);
        quint32 x = 1;
        for (int16_t& s : samples)
            s = int16_t((x = x * 1664525u + 1013904223u) >> 16);
        TrackSummer full(460, true, false);
        full.push(samples.data(), 460 * 588);
        TrackSummer shortTrack(3, false, true);
        shortTrack.push(samples.data(), 3 * 588);
        return std::vector<ReadTrack> { { 1, 0, full.result() }, { 2, 1, shortTrack.result() } };
    }();
    const Verification v = verifyTracks(pressings, tracks, 6);
    if (v.tracks.size() != tracks.size() || v.offsets.size() > size_t(kMaxOffsetCandidates))
        fail("verification size");
    for (const OffsetCandidate& c : v.offsets)
        if (c.offset == 6 || c.offset < 6 - kOffsetSearchFrames
            || c.offset > 6 + kOffsetSearchFrames || c.tracks < 1 || c.tracks > 1)
            fail("offset candidate");
    return 0;
}
