/*
 * Writes the two 44-byte RIFF headers, of a WAV file and of a track entry, field by field in
 * little-endian order, and computes the freedb identifier of a disc. The order of the appends is
 * the layout itself, and the sizes written as constants must match the fields that follow them.
 */
#include "platform/disc/riff.h"

#include <QtEndian>

namespace conwav::disc {

namespace {

void put16(QByteArray& b, quint16 v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    b.append(bytes, 2);
}

void put32(QByteArray& b, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    b.append(bytes, 4);
}

// Frame first and minute third, the reverse of a written time; the zero fills the fourth byte.
void putMsf(QByteArray& b, int sectors)
{
    const Msf t = toMsf(sectors);
    b.append(char(t.frame));
    b.append(char(t.second));
    b.append(char(t.minute));
    b.append(char(0));
}

} // namespace

QByteArray wavHeader(const Quality& q, qint64 frames)
{
    const quint32 data = quint32(frames * q.bytesPerFrame());
    QByteArray b;
    b.reserve(kWavHeaderBytes);
    b.append("RIFF", 4);
    // The size counts what follows it: the 44-byte header less the 8 bytes of "RIFF" and this
    // field.
    put32(b, 36 + data);
    b.append("WAVEfmt ", 8);
    put32(b, 16);
    put16(b, 1); // PCM
    put16(b, quint16(q.channels));
    put32(b, quint32(q.rate));
    put32(b, quint32(q.rate * q.bytesPerFrame()));
    put16(b, quint16(q.bytesPerFrame()));
    put16(b, quint16(q.bits));
    b.append("data", 4);
    put32(b, data);
    return b;
}

QByteArray trackEntry(const Track& track, quint32 serial)
{
    QByteArray b;
    b.reserve(kTrackEntryBytes);
    b.append("RIFF", 4);
    put32(b, 36);
    b.append("CDDAfmt ", 8);
    // The bytes left after this field: two of 2 and five of 4.
    put32(b, 24);
    put16(b, 1);
    put16(b, quint16(track.number));
    put32(b, serial);
    put32(b, quint32(track.firstSector));
    put32(b, quint32(track.sectors));
    // Only the position is moved by the lead-in; the length below is a duration.
    putMsf(b, track.firstSector + kLeadInSectors);
    putMsf(b, track.sectors);
    return b;
}

quint32 freedbId(const std::vector<int>& trackStarts, int leadOut)
{
    auto digitSum = [](int n) {
        int s = 0;
        for (; n > 0; n /= 10)
            s += n % 10;
        return s;
    };
    int sum = 0;
    for (int start : trackStarts)
        sum += digitSum((start + kLeadInSectors) / kSectorsPerSecond);
    const int first = trackStarts.empty() ? 0 : trackStarts.front();
    // Each end is cut to whole seconds before subtracting, which can differ by one from cutting
    // the difference.
    const int length = (leadOut + kLeadInSectors) / kSectorsPerSecond
        - (first + kLeadInSectors) / kSectorsPerSecond;
    return quint32(sum % 0xff) << 24 | quint32(length) << 8 | quint32(trackStarts.size());
}

} // namespace conwav::disc
