#!/usr/bin/env python3
"""Writes the demonstration page's drawing script and its picture (a PNG made with netpbm)."""
import math
import os
import subprocess
import sys

out = sys.argv[1]

# The picture: a gray ramp with a dark disc and rings, 600 x 400, as PGM, then PNG through pnmtopng.
w, h = 600, 400
pix = bytearray()
for y in range(h):
    for x in range(w):
        v = int(255 * x / (w - 1))
        d = math.hypot(x - 300, y - 200)
        if d < 90:
            v = 40
        elif int(d) % 40 < 6:
            v = 0
        pix.append(v)
pgm = b'P5\n%d %d\n255\n' % (w, h) + bytes(pix)
png = subprocess.run(['pnmtopng'], input=pgm, check=True, capture_output=True).stdout
open(os.path.join(out, 'demo-picture.png'), 'wb').write(png)

lines = [
    '# The demonstration page, in device pixels of the A4 page at 600 dpi (4744 x 6799).',
    'textcolor 0 0 0',
    'bkmode 1',
    'font 150 DejaVu Sans',
    'text 300 250 Qov Plenaro R2760 print test',
    'font 110 IPAGothic',
    'text 300 520 日本語の印刷テスト：漢字、ひらがな、カタカナ。',
    'text 300 700 プリンタードライバーから送られたページです。',
    'font 70 DejaVu Serif',
    'text 300 900 The quick brown fox jumps over the lazy dog. 0123456789',
    'text 300 1060 Lines of several widths, a gray fill and a picture follow.',
    '# Lines of 1, 3, 6, 12 and 24 pixels.',
]
for i, width in enumerate([1, 3, 6, 12, 24]):
    y = 1300 + i * 120
    lines += ['pen %d 0 0 0' % width, 'line 300 %d 4400 %d' % (y, y)]
lines += [
    '# A gray fill with a black frame.',
    'pen 8 0 0 0',
    'brush 128 128 128',
    'rect 300 2000 2300 3400',
    'brush 200 200 200',
    'ellipse 2600 2000 4400 3400',
    '# A polygon and a Bezier curve.',
    'brush 64 64 64',
    'polygon 300 3700 1300 3700 800 4500',
    'pen 10 0 0 0',
    'bezier 1500 4500 2000 3600 2600 5200 3200 3800',
    '# The picture, stretched.',
    'image 300 4800 2400 1600 demo-picture.png',
    'font 60 DejaVu Sans',
    'text 2900 5500 A picture of 600 x 400 pixels,',
    'text 2900 5600 stretched to 2400 x 1600.',
]
open(os.path.join(out, 'demo-page.txt'), 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
