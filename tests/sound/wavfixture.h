#pragma once

// Writes plain PCM WAV files for tests: a 44-byte header and the samples, built byte by byte so
// that broken and truncated files can be made too.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <functional>

namespace wavfixture {

struct Wav {
    int rate = 11025;
    int channels = 1;
    int bits = 8;
    qint64 frames = 0;
    QByteArray data; // the samples exactly as stored

    int bytesPerFrame() const { return channels * bits / 8; }
};

// Samples from `value(frame, channel)`: 0..255 for 8-bit files, -32768..32767 for 16-bit ones.
inline Wav make(
    int rate, int channels, int bits, qint64 frames, const std::function<int(qint64, int)>& value)
{
    Wav w { rate, channels, bits, frames, {} };
    w.data.reserve(qsizetype(frames * w.bytesPerFrame()));
    for (qint64 f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int v = value(f, c);
            if (bits == 8) {
                w.data.append(char(quint8(v)));
            } else {
                const qint16 s = qToLittleEndian(qint16(v));
                w.data.append(reinterpret_cast<const char*>(&s), 2);
            }
        }
    }
    return w;
}

// A 441 Hz tone at half scale, distinct in each channel (the second one is inverted).
inline Wav tone(int rate, int channels, int bits, qint64 frames)
{
    return make(rate, channels, bits, frames, [rate, bits](qint64 f, int c) {
        const double x = 0.5 * std::sin(2 * M_PI * 441.0 * double(f) / rate) * (c == 0 ? 1 : -1);
        return bits == 8 ? int(std::lround(x * 127)) + 128 : int(std::lround(x * 32767));
    });
}

// The header, claiming `claimedDataBytes` of samples (the data itself is appended by the caller).
inline QByteArray header(const Wav& w, quint32 claimedDataBytes)
{
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        v = qToLittleEndian(v);
        h.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&h](quint16 v) {
        v = qToLittleEndian(v);
        h.append(reinterpret_cast<const char*>(&v), 2);
    };
    h.append("RIFF", 4);
    u32(36 + claimedDataBytes);
    h.append("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(quint16(w.channels));
    u32(quint32(w.rate));
    u32(quint32(w.rate * w.bytesPerFrame()));
    u16(quint16(w.bytesPerFrame()));
    u16(quint16(w.bits));
    h.append("data", 4);
    u32(claimedDataBytes);
    return h;
}

inline QByteArray bytes(const Wav& w)
{
    return header(w, quint32(w.data.size())) + w.data;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace wavfixture
