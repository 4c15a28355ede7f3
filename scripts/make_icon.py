#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program icon (32 x 32, 16 colours) and writes it as the XPM data
of resources/icon.cpp and as app/tavrix.png for the desktop."""
import math, struct, zlib, pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The 16-colour palette.
PAL = {
    '.': None, 'k': (0, 0, 0), 'r': (128, 0, 0), 'g': (0, 128, 0), 'y': (128, 128, 0),
    'b': (0, 0, 128), 'm': (128, 0, 128), 'c': (0, 128, 128), 's': (192, 192, 192),
    'd': (128, 128, 128), 'R': (255, 0, 0), 'G': (0, 255, 0), 'Y': (255, 255, 0),
    'B': (0, 0, 255), 'C': (0, 255, 255), 'w': (255, 255, 255),
}

N = 32
img = [['.'] * N for _ in range(N)]
cx, cy, rad = 14.5, 15.5, 12.5
# A globe: blue sphere with cyan meridians and parallels, dark rim.
for y in range(N):
    for x in range(N):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d <= rad:
            img[y][x] = 'B' if (dx + dy) < 4 else 'b'
            if d > rad - 1.2:
                img[y][x] = 'k'
for y in range(N):
    for x in range(N):
        if img[y][x] in 'Bb':
            dx, dy = x - cx, y - cy
            half = math.sqrt(max(rad * rad - dy * dy, 0.01))
            for k in (-0.6, 0.0, 0.6):
                if abs(dx - k * half) < 0.6:
                    img[y][x] = 'C'
            for py in (-7, 0, 7):
                if abs(dy - py) < 0.5:
                    img[y][x] = 'C'
# A yellow signal wave leaving the globe to the lower right, with a red tip.
for i, (x, y) in enumerate([(21, 26), (22, 25), (23, 24), (24, 23), (25, 22), (26, 21), (27, 20), (28, 19)]):
    for w in (0, 1):
        img[y + w][x] = 'Y'
        img[y][x + w] = 'Y'
for x, y in [(29, 18), (30, 18), (29, 19), (30, 17), (29, 17), (28, 18)]:
    img[y][x] = 'R'

used = sorted({c for row in img for c in row})
xpm = ['"%d %d %d 1"' % (N, N, len(used))]
for c in used:
    col = 'None' if PAL[c] is None else '#%02X%02X%02X' % PAL[c]
    xpm.append('"%s c %s"' % (c, col))
xpm += ['"%s"' % ''.join(row) for row in img]
cpp = ROOT / 'resources' / 'icon.cpp'
cpp.write_text(
    '// SPDX-License-Identifier: GPL-3.0-or-later\n'
    '// Icon 105: the program icon, 32 x 32 in 16 colours (drawn by scripts/make_icon.py).\n'
    '#include "resources/module.h"\n\n'
    'namespace resources {\n\n'
    'const char* const kIcon105[] = {\n    ' + ',\n    '.join(xpm) + ',\n};\n\n'
    'const std::size_t kIcon105Lines = sizeof(kIcon105) / sizeof(kIcon105[0]);\n\n'
    '}  // namespace resources\n')

raw = b''
for row in img:
    raw += b'\x00'
    for c in row:
        raw += bytes(PAL[c] + (255,)) if PAL[c] else b'\x00\x00\x00\x00'
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
(ROOT / 'app' / 'tavrix.png').write_bytes(png)
