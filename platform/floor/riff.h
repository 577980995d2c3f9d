#pragma once

// Walking the chunks of a RIFF file (a WAV file): a 12-byte header ("RIFF", "RIFX" big endian, or
// "RF64"; a length; the form's type, "WAVE"), then chunks of an 8-byte header (four letters, a
// 32-bit length) and their bytes, padded to an even length. The lengths come from strangers:
// a chunk may claim more bytes than the file holds, and the walk never goes past the file's end.

#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>

namespace conwav {

constexpr qint64 kRiffHeaderBytes = 12;
constexpr qint64 kChunkHeaderBytes = 8;

enum class RiffForm { None, Riff, Rifx, Rf64 };
// The form of a file's first bytes: None when there are fewer than 12 or they start otherwise.
RiffForm riffForm(QByteArrayView head);
// The form's type ("WAVE"), given riffForm(head) is not None.
inline QByteArrayView riffType(QByteArrayView head)
{
    return head.sliced(8, 4);
}

quint16 riff16(const char* p, bool bigEndian);
quint32 riff32(const char* p, bool bigEndian);

struct RiffChunk {
    char id[4];
    qint64 length; // as its header says, up to 2^32 - 1
    qint64 body; // where its bytes start in the file
    // Whether its bytes lie inside the file's `size` bytes.
    bool inside(qint64 size) const { return length <= size - body; }
    bool is(const char (&name)[5]) const { return std::memcmp(id, name, 4) == 0; }
};

enum class RiffEnd {
    Stopped, // the visitor asked to stop
    End, // no whole chunk header is left, or a chunk ran past the end of the file
    TooMany, // `most` chunks were walked
};

// Walks the chunks of a file of `size` bytes from the end of its RIFF header: `readHeader(at,
// char[8])` gives the 8 bytes at `at`, `visit(const RiffChunk&)` returns whether to go on. A
// chunk whose length runs past the end is still visited, and is the last.
template <typename ReadHeader, typename Visit>
RiffEnd walkRiffChunks(
    qint64 size, bool bigEndian, int most, ReadHeader&& readHeader, Visit&& visit)
{
    qint64 at = kRiffHeaderBytes;
    for (int n = 0; n < most; ++n) {
        if (at > size - kChunkHeaderBytes)
            return RiffEnd::End;
        char header[kChunkHeaderBytes];
        readHeader(at, header);
        RiffChunk chunk { { header[0], header[1], header[2], header[3] },
            qint64(riff32(header + 4, bigEndian)), at + kChunkHeaderBytes };
        if (!visit(static_cast<const RiffChunk&>(chunk)))
            return RiffEnd::Stopped;
        if (!chunk.inside(size))
            return RiffEnd::End;
        at = chunk.body + chunk.length + (chunk.length & 1);
    }
    return RiffEnd::TooMany;
}

// The same over bytes in memory (a file's first bytes, `head`).
template <typename Visit>
RiffEnd walkRiffChunks(QByteArrayView head, bool bigEndian, int most, Visit&& visit)
{
    return walkRiffChunks(
        head.size(), bigEndian, most,
        [head](qint64 at, char* out) { std::memcpy(out, head.data() + at, kChunkHeaderBytes); },
        visit);
}

} // namespace conwav
