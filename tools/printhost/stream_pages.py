#!/usr/bin/env python3
"""Splits a job stream into its pages: each page's raw MMR (T.6) data is wrapped as the one strip
of a TIFF file, which libtiff's tifftopnm decodes; netpbm's pnmtopng writes it as PNG.

usage: stream_pages.py STREAM OUTDIR   -> OUTDIR/<stream name>-page<N>.png, one line per page printed
"""
import os
import struct
import subprocess
import sys


def pages(stream):
    width = height = length = None
    at = 0
    while at < len(stream):
        if stream.startswith(b'PICDATA[', at):
            if length is None or width is None or height is None:
                raise ValueError('page data without its sizes at %d' % at)
            data = stream[at + 8:at + 8 + length]
            at += 8 + length
            if stream[at:at + 3] != b']\r\n':
                raise ValueError('page data not closed at %d' % at)
            at += 3
            yield width, height, data
            length = None
            continue
        end = stream.find(b'\r\n', at)
        line = stream[at:] if end < 0 else stream[at:end]
        at = len(stream) if end < 0 else end + 2
        for key in (b'PAPERWIDTH', b'PAPERLENGTH', b'GDILENGTH'):
            prefix = b'@PJL SET ' + key
            if line.startswith(prefix):
                value = int(line.split(b'=', 1)[1])
                if key == b'PAPERWIDTH':
                    width = value
                elif key == b'PAPERLENGTH':
                    height = value
                else:
                    length = value


def tiff(width, height, data):
    """A little-endian TIFF of one strip: 1 bit, T.6, WhiteIsZero."""
    tags = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 4), (262, 3, 0), (266, 3, 1),
            (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(data)), (284, 3, 1)]
    ifd_size = 2 + 12 * len(tags) + 4
    offset = 8 + ifd_size
    out = struct.pack('<2sHI', b'II', 42, 8) + struct.pack('<H', len(tags))
    for tag, kind, value in tags:
        if tag == 273:
            value = offset
        out += struct.pack('<HHI', tag, kind, 1) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
    return out + struct.pack('<I', 0) + data


def main():
    stream_path, outdir = sys.argv[1], sys.argv[2]
    stream = open(stream_path, 'rb').read()
    stem = os.path.splitext(os.path.basename(stream_path))[0]
    count = 0
    for n, (width, height, data) in enumerate(pages(stream), 1):
        base = os.path.join(outdir, '%s-page%d' % (stem, n))
        with open(base + '.tif', 'wb') as f:
            f.write(tiff(width, height, data))
        pbm = subprocess.run(['tifftopnm', base + '.tif'], check=True, capture_output=True).stdout
        png = subprocess.run(['pnmtopng'], input=pbm, check=True, capture_output=True).stdout
        with open(base + '.png', 'wb') as f:
            f.write(png)
        os.remove(base + '.tif')
        print('%s.png %dx%d' % (base, width, height))
        count += 1
    if not count:
        sys.exit('no page in ' + stream_path)


if __name__ == '__main__':
    main()
