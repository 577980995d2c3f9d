#!/usr/bin/env python3
"""Draws conwav's window icons as 16-colour XPM images (32x32 and 16x16).

Run it from this folder after changing a drawing; the XPM files it writes are committed.
"""
import math

# The 16 colours of the classic VGA palette; '.' is transparent.
PALETTE = {
    '.': 'None', 'k': '#000000', 'r': '#800000', 'g': '#008000', 'o': '#808000',
    'b': '#000080', 'm': '#800080', 't': '#008080', 's': '#C0C0C0', 'd': '#808080',
    'R': '#FF0000', 'G': '#00FF00', 'Y': '#FFFF00', 'B': '#0000FF', 'M': '#FF00FF',
    'C': '#00FFFF', 'W': '#FFFFFF',
}


def write_xpm(name, rows):
    used = sorted({c for row in rows for c in row})
    size = len(rows)
    with open(f'{name}.xpm', 'w') as f:
        f.write('/* XPM */\n')
        f.write(f'static const char *{name.replace("-", "_")}[] = {{\n')
        f.write(f'"{size} {size} {len(used)} 1",\n')
        for c in used:
            f.write(f'"{c} c {PALETTE[c]}",\n')
        f.write(',\n'.join(f'"{row}"' for row in rows))
        f.write('\n};\n')


def disc(size):
    c = (size - 1) / 2
    outer, hole, hub = size / 2 - 0.2, size * 0.09, size * 0.2
    rows = []
    for y in range(size):
        row = ''
        for x in range(size):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy)
            angle = math.degrees(math.atan2(-dy, dx)) % 360
            if r > outer or r < hole:
                ch = '.'
            elif r > outer - 1.1 or r < hole + 0.9:
                ch = 'd'
            elif r < hub:
                ch = 's' if r > hub - 1.2 else 'W'
            elif 30 <= angle <= 60 or 210 <= angle <= 240:
                ch = 'W'  # the light on the data side
            elif 60 < angle <= 80 or 240 < angle <= 260:
                ch = 'C'
            elif 10 <= angle < 30 or 190 <= angle < 210:
                ch = 'M'
            else:
                ch = 's'
            row += ch
        rows.append(row)
    return rows


if __name__ == '__main__':
    write_xpm('compact-disc-32', disc(32))
    write_xpm('compact-disc-16', disc(16))
