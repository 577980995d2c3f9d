#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_sound: small WAV files of each layout the player reads."""
import math
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_sound")


def tone(frames, channels, rate):
    return [[0.5 * math.sin(2 * math.pi * 441 * f / rate) * (1 if c % 2 == 0 else -1)
             for c in range(channels)] for f in range(frames)]


def pcm(samples, bits, big=False):
    e = ">" if big else "<"
    b = bytearray()
    for frame in samples:
        for x in frame:
            if bits == 8:
                b.append(int(round(x * 127)) + 128)
            elif bits == 16:
                b += struct.pack(e + "h", int(round(x * 32767)))
            elif bits == 24:
                v = struct.pack(e + "i", int(round(x * 8388607)))
                b += v[1:] if big else v[:3]
            elif bits == 32:
                b += struct.pack(e + "f", x)
    return bytes(b)


def wav(rate, channels, bits, data, tag=1, form=b"RIFF", big=False, extensible=False, extra=b""):
    e = ">" if big else "<"
    block = channels * bits // 8
    if extensible:
        fmt = struct.pack(e + "HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, bits, 22,
                          bits, 0) + struct.pack(e + "H", tag) + \
            b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"
    else:
        fmt = struct.pack(e + "HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + extra + b"fmt " + struct.pack(e + "I", len(fmt)) + fmt
    body += b"data" + struct.pack(e + "I", len(data)) + data
    return form + struct.pack(e + "I", len(body)) + body


def mulaw(samples):
    return bytes((int((x + 1) * 127.5)) & 0xFF for frame in samples for x in frame)


seeds = {
    "u8_mono_11025.wav": wav(11025, 1, 8, pcm(tone(300, 1, 11025), 8)),
    "s16_stereo_44100.wav": wav(44100, 2, 16, pcm(tone(200, 2, 44100), 16)),
    "s16_mono_1000.wav": wav(1000, 1, 16, pcm(tone(100, 1, 1000), 16)),
    "s24_stereo_96000_rifx.wav": wav(96000, 2, 24, pcm(tone(100, 2, 96000), 24, big=True),
                                     form=b"RIFX", big=True),
    "f32_3ch_768000_extensible.wav": wav(768000, 3, 32, pcm(tone(60, 3, 768000), 32), tag=3,
                                         extensible=True),
    "s16_6ch_48000_extensible.wav": wav(48000, 6, 16, pcm(tone(40, 6, 48000), 16),
                                        extensible=True),
    "ulaw_mono_8000.wav": wav(8000, 1, 8, mulaw(tone(200, 1, 8000)), tag=7),
    "alaw_stereo_8000.wav": wav(8000, 2, 8, mulaw(tone(100, 2, 8000)), tag=6),
    "s16_mono_22050_junk_first.wav": wav(22050, 1, 16, pcm(tone(100, 1, 22050), 16),
                                         extra=b"junk\x04\x00\x00\x00abcd"),
    "s16_stereo_44100_truncated.wav": wav(44100, 2, 16, pcm(tone(200, 2, 44100), 16))[:500],
}
os.makedirs(out, exist_ok=True)
for name, content in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)
print(f"{len(seeds)} seeds in {out}", file=sys.stderr)
