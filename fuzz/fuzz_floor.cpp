// The floor's readers of strangers' bytes: the UTF-8 check and Windows-1252 decoding, and the RIFF
// chunk walk, in both byte orders.
//
// Beyond "no crash": the UTF-8 check agrees with Qt's decoder (valid bytes come back the same
// from it, invalid ones do not), and the sequence lengths tile exactly the bytes that are valid;
// the walk visits chunks in increasing order, each header inside the bytes, never more than asked.

#include "platform/floor/riff.h"
#include "platform/floor/text.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace conwav;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_floor: %s\n", what);
        std::abort();
    }
}

void text(QByteArrayView bytes)
{
    const bool valid = isUtf8(bytes);
    check(valid == (QString::fromUtf8(bytes).toUtf8() == bytes), "isUtf8 disagrees with Qt");
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int n = utf8SequenceLength(p + at, bytes.size() - at);
        check(n >= 0 && n <= 4 && n <= bytes.size() - at, "a sequence length past the bytes");
        if (n == 0)
            break;
        at += n;
    }
    check((at == bytes.size()) == valid, "the sequences do not tile valid UTF-8");
    const QString decoded = fromWindows1252(bytes);
    check(decoded.size() == bytes.size(), "Windows-1252 is one character a byte");
}

void walk(QByteArrayView bytes, bool bigEndian)
{
    constexpr int kMost = 64;
    int visited = 0;
    qint64 last = -1;
    const RiffEnd end = walkRiffChunks(bytes, bigEndian, kMost, [&](const RiffChunk& c) {
        ++visited;
        check(c.body > last && c.body >= kRiffHeaderBytes + kChunkHeaderBytes, "out of order");
        check(c.body <= bytes.size(), "a header past the end");
        check(c.length >= 0 && c.length <= 0xFFFFFFFFLL, "a length off 32 bits");
        last = c.body;
        return !c.is("stop");
    });
    check(visited <= kMost, "more chunks than asked");
    check(end != RiffEnd::TooMany || visited == kMost, "too many, but fewer visited");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    text(bytes);
    walk(bytes, false);
    walk(bytes, true);
    return 0;
}
