# Builds run-length bitmaps with python's struct: encoded runs, absolute runs of odd and even
# lengths (padded to 16 bits), early ends of line, deltas right and down, and an end of bitmap
# after `rows` stored rows. For case N (arguments bits:w:h:seed:rows) writes rle_N.bin, the same
# pixels uncompressed as index_N.bin (one byte an index, stored rows in order, bottom row first;
# pixels no run reaches are 0) and the count of stored rows the runs reach as reached_N.txt.
import random
import struct
import sys

folder = sys.argv[1]
for case, item in enumerate(sys.argv[2:]):
    bits, w, h, seed, rows = map(int, item.split(":"))
    rnd = random.Random(seed)
    img = [[0] * w for _ in range(h)]
    data = bytearray()
    top = 1 << bits
    r, x = 0, 0
    while r < min(rows, h):
        if x >= w:
            data += struct.pack("BB", 0, 0)
            r, x = r + 1, 0
            continue
        pick = rnd.random()
        n = min(w - x, rnd.randint(1, 14))
        if pick < 0.35:
            if bits == 8:
                v = rnd.randrange(256)
                data += struct.pack("BB", n, v)
                for k in range(n):
                    img[r][x + k] = v
            else:
                hi, lo = rnd.randrange(16), rnd.randrange(16)
                data += struct.pack("BB", n, hi << 4 | lo)
                for k in range(n):
                    img[r][x + k] = hi if k % 2 == 0 else lo
            x += n
        elif pick < 0.75 and n >= 3:
            vals = [rnd.randrange(top) for _ in range(n)]
            data += struct.pack("BB", 0, n)
            if bits == 8:
                body = bytes(vals)
            else:
                body = bytes((vals[i] << 4 | (vals[i + 1] if i + 1 < n else 0)) for i in range(0, n, 2))
            data += body + (b"\0" if len(body) % 2 else b"")
            for k in range(n):
                img[r][x + k] = vals[k]
            x += n
        elif pick < 0.85:
            dx = rnd.randint(0, min(5, w - x))
            dy = 1 if (pick < 0.80 and r + 2 < min(rows, h)) else 0
            data += struct.pack("BBBB", 0, 2, dx, dy)
            x += dx
            r += dy
        elif pick < 0.9:
            data += struct.pack("BB", 0, 0)
            r, x = r + 1, 0
    if rows < h:
        data += struct.pack("BB", 0, 1)
    open(folder + "/rle_%d.bin" % case, "wb").write(data)
    open(folder + "/index_%d.bin" % case, "wb").write(bytes(v for row in img for v in row))
    open(folder + "/reached_%d.txt" % case, "w").write(str(min(rows, h)))
