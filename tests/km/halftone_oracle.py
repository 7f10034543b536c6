# Gray levels painted by the halftone cells, against the dither data's thresholds: for each gray
# g (the painted area of every level is one 48 x 32 block of a 1-bit page, level after level),
# pixel (x, y) is white exactly when 2 * (g // 2) reaches curve[order[16 * (y % 16) + x % 16]],
# and every 16 x 16 tile holds as many black pixels as there are thresholds above the level.
import struct
import sys

folder, contrast = sys.argv[1], int(sys.argv[2])
data = open(folder + "/dither.bin", "rb").read()
page = open(folder + "/levels.bin", "rb").read()
n, = struct.unpack_from("<H", data, 0)
curve = list(data[2:258])
w, = struct.unpack_from("<H", data, 258)
order = list(data[260:516])
assert n == 256 and w == 16
if contrast:
    curve[0] = 254
    for j in range(1, n - 1):
        curve[j] = min(254, max(1, curve[j] + contrast))
    curve[n - 1] = 1
threshold = [curve[order[i]] for i in range(n)]
BW, BH = 48, 32
stride = BW // 8
errors = 0
for g in range(256):
    level = 2 * (g // 2)
    base = g * stride * BH
    for ty in range(0, BH, 16):
        for tx in range(0, BW, 16):
            blacks = 0
            for y in range(ty, ty + 16):
                for x in range(tx, tx + 16):
                    white = (page[base + y * stride + x // 8] >> (7 - x % 8)) & 1
                    want = 1 if level >= threshold[16 * (y % 16) + x % 16] else 0
                    if white != want:
                        errors += 1
                    blacks += 1 - white
            if blacks != sum(1 for t in threshold if level < t):
                print("gray", g, "tile", tx, ty, "has", blacks, "black pixels")
                errors += 1
if errors:
    print(errors, "pixels or tiles differ")
    sys.exit(1)
