# Ternary raster operations, pixel by pixel: result bit = bit (4P + 2S + D) of the code.
# Reads the page before, the source, the 8 x 8 pattern (8 bytes, page-anchored) and the page
# after each of the 256 codes; prints the codes whose result differs and exits 1 then.
import sys

folder = sys.argv[1]
W, H, ST, SST, X, Y, CX, CY, SX, SY = map(int, sys.argv[2:12])
page = open(folder + "/page.bin", "rb").read()
src = open(folder + "/src.bin", "rb").read()
pat = open(folder + "/pat.bin", "rb").read()
out = open(folder + "/out.bin", "rb").read()
size = len(page)
assert len(out) == 256 * size


def bit(buf, base, stride, x, y):
    return (buf[base + y * stride + x // 8] >> (7 - x % 8)) & 1


bad = []
for code in range(256):
    base = code * size
    ok = True
    for y in range(H):
        for x in range(W):
            d = bit(page, 0, ST, x, y)
            if X <= x < X + CX and Y <= y < Y + CY:
                s = bit(src, 0, SST, SX + x - X, SY + y - Y)
                p = (pat[y % 8] >> (7 - x % 8)) & 1
                want = (code >> (4 * p + 2 * s + d)) & 1
            else:
                want = d
            if bit(out, base, ST, x, y) != want:
                ok = False
                break
        if not ok:
            break
    if not ok:
        bad.append("0x%02X" % code)
if bad:
    print("codes that differ:", " ".join(bad))
    sys.exit(1)
