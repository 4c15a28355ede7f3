#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program icon from one drawing and writes every form of it:

  app/icons/tavrix.svg        the scalable icon (hicolor/scalable/apps)
  app/icons/tavrix-N.png      the drawing at N x N pixels, N = 16 ... 256
                              (hicolor/NxN/apps); at 32 x 32 the image of
                              icon 105, elsewhere with smoothed edges
  resources/icon.cpp          icon 105, built into the program: the drawing
                              at 32 x 32 in 16 colours (XPM), and the PNGs
                              of the other sizes, from which the window icon
                              takes the largest that fits

The drawing is a list of shapes on a 32 x 32 canvas. The same list is
written out as SVG elements and painted here, pixel by pixel, so the PNGs
and the SVG cannot drift apart; every output is the same bytes on every
run. Needs nothing but Python 3."""
import math
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CANVAS = 32
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# The 16-colour palette of the built-in 32 x 32 image, by XPM key; the
# drawing uses its colours only, so that image loses nothing.
PALETTE = {
    'k': (0, 0, 0), 'r': (128, 0, 0), 'g': (0, 128, 0), 'y': (128, 128, 0),
    'b': (0, 0, 128), 'm': (128, 0, 128), 'c': (0, 128, 128), 's': (192, 192, 192),
    'd': (128, 128, 128), 'R': (255, 0, 0), 'G': (0, 255, 0), 'Y': (255, 255, 0),
    'B': (0, 0, 255), 'C': (0, 255, 255), 'w': (255, 255, 255),
}

# A globe, its upper left lit, with three meridians and a dark rim; a
# yellow signal leaves it along its lower right edge, with a red tip.
GLOBE = ('circle', 15, 16, 12.5)
END, DIRECTION = (29.0, 19.5), (math.sqrt(0.5), -math.sqrt(0.5))
NORMAL = (-DIRECTION[1], DIRECTION[0])
TIP = [(END[0] + 2.8 * DIRECTION[0], END[1] + 2.8 * DIRECTION[1]),
       (END[0] + 2.0 * NORMAL[0], END[1] + 2.0 * NORMAL[1]),
       (END[0] - 2.0 * NORMAL[0], END[1] - 2.0 * NORMAL[1])]
DRAWING = [
    ('clip', GLOBE, [
        ('fill', 'b', ('rect', 0, 0, CANVAS, CANVAS)),
        ('fill', 'B', ('polygon', [(0, 0), (32, 0), (32, 3), (3, 32), (0, 32)])),
        ('stroke', 'C', 2.0, ('line', 15, 0, 15, 32)),
        ('stroke', 'C', 1.2, ('ellipse', 15, 16, 7.5, 12.5)),
    ]),
    ('stroke', 'k', 1.2, ('circle', 15, 16, 11.9)),
    ('stroke', 'Y', 2.0, ('line', 21.0, 27.5, END[0], END[1])),
    ('fill', 'R', ('polygon', TIP)),
]


def hexcolour(key):
    return '#%02X%02X%02X' % PALETTE[key]


# --- the drawing as SVG --------------------------------------------------

def fmt(x):
    return ('%.3f' % x).rstrip('0').rstrip('.')


def svg_shape(shape, paint):
    kind = shape[0]
    if kind == 'rect':
        _, x, y, w, h = shape
        return '<rect x="%s" y="%s" width="%s" height="%s"%s/>' % (fmt(x), fmt(y), fmt(w), fmt(h), paint)
    if kind == 'polygon':
        points = ' '.join('%s,%s' % (fmt(x), fmt(y)) for x, y in shape[1])
        return '<polygon points="%s"%s/>' % (points, paint)
    if kind == 'line':
        _, x1, y1, x2, y2 = shape
        return '<line x1="%s" y1="%s" x2="%s" y2="%s"%s/>' % (fmt(x1), fmt(y1), fmt(x2), fmt(y2), paint)
    if kind == 'circle':
        _, cx, cy, r = shape
        return '<circle cx="%s" cy="%s" r="%s"%s/>' % (fmt(cx), fmt(cy), fmt(r), paint)
    if kind == 'ellipse':
        _, cx, cy, rx, ry = shape
        return '<ellipse cx="%s" cy="%s" rx="%s" ry="%s"%s/>' % (fmt(cx), fmt(cy), fmt(rx), fmt(ry), paint)
    raise ValueError(kind)


def svg_items(items, indent, clips):
    lines = []
    for item in items:
        if item[0] == 'fill':
            lines.append(indent + svg_shape(item[2], ' fill="%s"' % hexcolour(item[1])))
        elif item[0] == 'stroke':
            paint = ' fill="none" stroke="%s" stroke-width="%s"' % (hexcolour(item[1]), fmt(item[2]))
            lines.append(indent + svg_shape(item[3], paint))
        else:
            name = 'clip%d' % len(clips)
            clips.append('    <clipPath id="%s">%s</clipPath>' % (name, svg_shape(item[1], '')))
            lines.append(indent + '<g clip-path="url(#%s)">' % name)
            lines += svg_items(item[2], indent + '  ', clips)
            lines.append(indent + '</g>')
    return lines


def svg():
    clips = []
    body = svg_items(DRAWING, '  ', clips)
    return '\n'.join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- SPDX-License-Identifier: GPL-3.0-or-later -->',
        '<!-- Drawn by scripts/make_icon.py, which also makes the PNGs from this drawing. -->',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (CANVAS, CANVAS, CANVAS, CANVAS),
        '  <title>Tavrix</title>',
        '  <defs>', *clips, '  </defs>', *body, '</svg>', ''])


# --- the drawing painted, one point at a time -----------------------------

def inside_polygon(points, x, y):
    hit = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def inside(shape, x, y):
    kind = shape[0]
    if kind == 'rect':
        _, rx, ry, w, h = shape
        return rx <= x < rx + w and ry <= y < ry + h
    if kind == 'polygon':
        return inside_polygon(shape[1], x, y)
    if kind == 'circle':
        _, cx, cy, r = shape
        return math.hypot(x - cx, y - cy) <= r
    if kind == 'ellipse':
        _, cx, cy, rx, ry = shape
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1
    raise ValueError(kind)


def distance_to_outline(shape, x, y):
    """Distance from (x, y) to a stroked shape's outline (the ellipse's to
    first order, which is exact enough for a line 1.2 wide)."""
    kind = shape[0]
    if kind == 'line':
        _, x1, y1, x2, y2 = shape
        dx, dy = x2 - x1, y2 - y1
        t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)
        if t < 0 or t > 1:
            return math.inf  # butt ends, as SVG draws them
        return abs((x - x1) * dy - (y - y1) * dx) / math.hypot(dx, dy)
    if kind == 'circle':
        _, cx, cy, r = shape
        return abs(math.hypot(x - cx, y - cy) - r)
    if kind == 'ellipse':
        _, cx, cy, rx, ry = shape
        u, v = (x - cx) / rx, (y - cy) / ry
        g = math.hypot(u, v)
        if g == 0:
            return min(rx, ry)
        gradient = math.hypot(u / rx, v / ry) / g
        return abs(g - 1) / gradient
    raise ValueError(kind)


def colour_at(items, x, y):
    """The key of the topmost colour at (x, y), or None where nothing is."""
    found = None
    for item in items:
        if item[0] == 'fill':
            if inside(item[2], x, y):
                found = item[1]
        elif item[0] == 'stroke':
            if distance_to_outline(item[3], x, y) <= item[2] / 2:
                found = item[1]
        elif inside(item[1], x, y):
            found = colour_at(item[2], x, y) or found
    return found


def paint(size, samples):
    """RGBA rows of the drawing at size x size pixels: each pixel the mean
    of samples x samples points spread over it."""
    scale = CANVAS / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    key = colour_at(DRAWING, (px + (sx + 0.5) / samples) * scale,
                                    (py + (sy + 0.5) / samples) * scale)
                    if key:
                        cr, cg, cb = PALETTE[key]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / samples ** 2)))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


# --- icon 105 --------------------------------------------------------------

def pixel_grid():
    """The 32 x 32 image in 16 colours: each pixel the colour at its centre,
    so every line stays sharp at the size a desktop shows most."""
    return [[colour_at(DRAWING, x + 0.5, y + 0.5) or '.' for x in range(CANVAS)] for y in range(CANVAS)]


def xpm_lines():
    grid = pixel_grid()
    used = sorted({c for row in grid for c in row})
    lines = ['"%d %d %d 1"' % (CANVAS, CANVAS, len(used))]
    lines += ['"%s c %s"' % (c, 'None' if c == '.' else hexcolour(c)) for c in used]
    lines += ['"%s"' % ''.join(row) for row in grid]
    return lines


def cpp_bytes(data):
    return '\n'.join('    ' + ' '.join('0x%02x,' % b for b in data[i:i + 16]) for i in range(0, len(data), 16))


def icon_cpp(pngs):
    parts = [
        '// SPDX-License-Identifier: GPL-3.0-or-later\n'
        '// Icon 105, the program icon (drawn by scripts/make_icon.py): its 32 x 32\n'
        '// image in 16 colours, and the same drawing at the other sizes, as PNG.\n'
        '#include "resources/module.h"\n\n'
        'namespace resources {\n\n'
        'const char* const kIcon105[] = {\n    ' + ',\n    '.join(xpm_lines()) + ',\n};\n\n'
        'const std::size_t kIcon105Lines = sizeof(kIcon105) / sizeof(kIcon105[0]);\n\n'
        'namespace {\n\n']
    for size, data in pngs:
        parts.append('const unsigned char kPng%d[] = {\n%s\n};\n\n' % (size, cpp_bytes(data)))
    parts.append('}  // namespace\n\n'
                 'const platform::IconImage kIcon105Images[] = {\n' +
                 ''.join('    {kPng%d},\n' % size for size, _ in pngs) + '};\n\n'
                 'const std::size_t kIcon105ImageCount = sizeof(kIcon105Images) / sizeof(kIcon105Images[0]);\n\n'
                 '}  // namespace resources\n')
    return ''.join(parts)


def main():
    icons = ROOT / 'app' / 'icons'
    icons.mkdir(exist_ok=True)
    (icons / 'tavrix.svg').write_text(svg())
    pngs = []
    for size in SIZES:
        if size == CANVAS:
            rows = [[PALETTE[c] + (255,) if c != '.' else (0, 0, 0, 0) for c in row] for row in pixel_grid()]
        else:
            # Enough points per pixel for smooth edges at every size.
            rows = paint(size, max(4, 64 // size))
        data = png(rows)
        (icons / ('tavrix-%d.png' % size)).write_bytes(data)
        # Icon 105 holds its 32 x 32 image as XPM.
        if size != CANVAS:
            pngs.append((size, data))
    (ROOT / 'resources' / 'icon.cpp').write_text(icon_cpp(pngs))


if __name__ == '__main__':
    main()
