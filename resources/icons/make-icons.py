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


def eye(size):
    """An eye seen from the front: the almond of the lids, a blue iris, the pupil and a glint."""
    c = (size - 1) / 2
    half_w, half_h = size / 2 - 0.5, size * 0.32
    iris, pupil = size * 0.22, size * 0.09

    def inside(x, y):
        dx, dy = (x - c) / half_w, (y - c) / half_h
        return abs(dx) <= 1 and abs(dy) <= 1 - dx * dx

    rows = []
    for y in range(size):
        row = ''
        for x in range(size):
            r = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            glint = ((x - c + iris * 0.4) ** 2 + (y - c + iris * 0.4) ** 2) ** 0.5 < size * 0.06
            if not inside(x, y):
                ch = '.'
            elif not (inside(x, y - 1) and inside(x, y + 1) and inside(x - 1, y) and inside(x + 1, y)):
                ch = 'k'  # the edge of the lids
            elif glint and r < iris:
                ch = 'W'
            elif r < pupil:
                ch = 'k'
            elif r < iris:
                ch = 'B' if r < iris - max(1, size / 24) else 'b'
            else:
                ch = 'W'
            row += ch
        rows.append(row)
    return rows


def open_book(size):
    """An open book seen from above: two white pages with lines of text on a red cover."""
    s = size / 32
    top, bottom = round(7 * s), size - round(6 * s)
    mid = size // 2
    step = max(2, round(3 * s))
    margin = max(2, round(4 * s))
    rows = []
    for y in range(size):
        row = ''
        for x in range(size):
            # the pages rise towards the outer edges, as an open book's do
            rise = round(abs(x + 0.5 - mid) / mid * 2 * s)
            page_top = top - rise
            if y > bottom + 1 or y < page_top:
                ch = '.'
            elif y >= bottom or x in (0, size - 1):
                ch = 'r'  # the cover shows around the pages
            elif x in (mid - 1, mid):
                ch = 'd'  # the spine
            elif y == page_top or x in (1, size - 2) or y == bottom - 1:
                ch = 'k'  # the edge of the pages
            else:
                line = (y - top - step) % step == 0 and top + step <= y < bottom - 2
                on_page = margin <= x < mid - 2 or mid + 2 <= x < size - margin
                ch = 'b' if line and on_page else 'W'
            row += ch
        rows.append(row)
    return rows

if __name__ == '__main__':
    write_xpm('compact-disc-32', disc(32))
    write_xpm('compact-disc-16', disc(16))
    write_xpm('eye-32', eye(32))
    write_xpm('eye-16', eye(16))
    write_xpm('open-book-32', open_book(32))
    write_xpm('open-book-16', open_book(16))
