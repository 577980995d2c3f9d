#!/usr/bin/env python3
"""Writes the seed images of fuzz_nrg into fuzz/corpus/fuzz_nrg/: small Nero images made from the
format's rules (data sectors, a chain of chunks, END!, a NER5 or NERO footer)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_nrg")
S = 2352


def chunk(ident, body):
    return ident + struct.pack(">I", len(body)) + body


def dao(tracks, v2):
    fmt = ">Q" if v2 else ">I"
    body = struct.pack(">I", 0) + b"0" * 13 + b"\0" + struct.pack(">HBB", 0, 1, len(tracks))
    for size, mode, i0, i1, end in tracks:
        body += b"FRXXX0000001" + struct.pack(">HHH", size, mode, 0)
        body += struct.pack(fmt, i0) + struct.pack(fmt, i1) + struct.pack(fmt, end)
    return chunk(b"DAOX" if v2 else b"DAOI", body)


def tao(tracks, v2):
    body = b""
    for offset, length, mode, lba in tracks:
        if v2:
            body += struct.pack(">QQIIQ", offset, length, mode, lba, 0)
        else:
            body += struct.pack(">IIIII", offset, length, mode, lba, 0)
    return chunk(b"ETN2" if v2 else b"ETNF", body)


def cues(entries, v2):
    body = b""
    for control, track, index, lba in entries:
        body += struct.pack(">BBBB", control, track, index, 0)
        body += struct.pack(">i", lba) if v2 else bytes([0, 0, 2, 0])
    return chunk(b"CUEX" if v2 else b"CUES", body)


def cdtext(title):
    text = title + b"\0"
    text += b"\0" * (-len(text) % 12)
    return b"".join(bytes([0x80, 0, i, 0]) + text[i * 12:(i + 1) * 12] + b"\0\0"
                    for i in range(len(text) // 12))


def image(data, chain, v2):
    footer = b"NER5" + struct.pack(">Q", len(data)) if v2 else b"NERO" + struct.pack(">I", len(data))
    return data + chain + chunk(b"END!", b"") + footer


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "daox_audio_cdtext": image(
            bytes(3 * S),
            cues([(1, 0, 0, -150), (1, 1, 0, -150), (1, 1, 1, 0), (1, 2, 0, 1), (1, 2, 1, 2),
                  (1, 0xAA, 1, 3)], True)
            + dao([(S, 7, 0, 0, S), (S, 7, S, 2 * S, 3 * S)], True)
            + chunk(b"CDTX", cdtext(b"Mon disque")) + chunk(b"SINF", struct.pack(">I", 2))
            + chunk(b"MTYP", struct.pack(">I", 1)), True),
        "daoi_cues_nero": image(
            bytes(2 * S),
            cues([(1, 1, 1, 0), (0x41, 2, 1, 1)], False)
            + dao([(S, 7, 0, 0, S), (16, 0, S, S, S + 32)], False), False),
        "cd_extra_two_sessions": image(
            bytes(S + 48),
            dao([(S, 7, 0, 0, S)], True) + chunk(b"SINF", struct.pack(">I", 1))
            + dao([(16, 0, S, S + 16, S + 48)], True) + chunk(b"SINF", struct.pack(">I", 1)), True),
        "etn2_tao": image(bytes(2 * S), tao([(0, S, 7, 0), (S, S, 7, 160)], True), True),
        "etnf_tao": image(bytes(S + 2048), tao([(0, S, 7, 0), (S, 2048, 0, 300)], False), False),
        # A CD-TEXT title that would steer a terminal, were it printed as it stands.
        "cdtext_control_characters": image(
            bytes(S),
            cues([(1, 1, 1, 0), (1, 0xAA, 1, 1)], True) + dao([(S, 7, 0, 0, S)], True)
            + chunk(b"CDTX", cdtext(b"\x1b]0;titre\x07Mon\x1b[2J disque\x9b\x7f")), True),
        "audio_subchannel": image(bytes(2 * 2448), dao([(2448, 0x10, 0, 0, 2 * 2448)], True), True),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
