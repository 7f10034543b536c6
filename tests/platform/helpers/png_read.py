#!/usr/bin/env python3
"""Reads an 8-bit RGB PNG with nothing but zlib and struct: checks the signature and every chunk's
CRC, inflates the IDAT data and undoes the row filters. Prints "W H" and then the pixels as hex,
one row a line; exits 1 with a reason on anything wrong."""
import struct
import sys
import zlib


def fail(why):
    print("bad: " + why)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("signature")
    pos, ihdr, idat, ended = 8, None, b"", False
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated chunk")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("crc of " + kind.decode("latin-1"))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
            pos += 12 + length
            break
        pos += 12 + length
    if not ihdr or not ended or pos != len(data):
        fail("chunks")
    width, height, depth, colour, comp, filt, interlace = ihdr
    if (depth, colour, comp, filt, interlace) != (8, 2, 0, 0, 0):
        fail("not 8-bit RGB: %r" % (ihdr,))
    raw = zlib.decompress(idat)
    stride = width * 3
    if len(raw) != height * (stride + 1):
        fail("size")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                fail("filter %d" % kind)
        rows.append(line)
        prev = line
    print(width, height)
    for line in rows:
        print(line.hex())


if __name__ == "__main__":
    main(sys.argv[1])
