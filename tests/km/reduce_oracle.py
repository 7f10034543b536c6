# Brush pattern reduction of 24-bit patterns (bytes blue, green, red; rows top first, `stride`
# bytes each): dot count against a percent threshold, and gray error diffusion with 5/16 right,
# 3/16 lower left, 5/16 below and 3/16 lower right, shares truncated toward zero. Compares with
# the 1-bit results (rows of `ostride` bytes, 1 = white). Case N (arguments w:h:stride:ostride:
# threshold) reads pattern_N.bin, dots_N.bin and diffused_N.bin.
import sys


def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def muldiv(a, b, c):
    p = a * b
    return (p + c // 2) // c if p >= 0 else -((-p + c // 2) // c)


folder = sys.argv[1]
failed = False
for case, item in enumerate(sys.argv[2:]):
    w, h, stride, ostride, threshold = map(int, item.split(":"))
    bad = 0
    src = open(folder + "/pattern_%d.bin" % case, "rb").read()
    dots = open(folder + "/dots_%d.bin" % case, "rb").read()
    diffused = open(folder + "/diffused_%d.bin" % case, "rb").read()


    def px(y, x):
        o = y * stride + 3 * x
        return src[o + 2], src[o + 1], src[o]  # red, green, blue


    def white(buf, y, x):
        return (buf[y * ostride + x // 8] >> (7 - x % 8)) & 1


    g = [[(77 * r + 151 * gg + 28 * b + 128) >> 8 for (r, gg, b) in (px(y, x) for x in range(w))] for y in range(h)]
    for y in range(h):
        for x in range(w):
            v = g[y][x]
            after = 255 if v >= 128 else 0
            err = v - after
            g[y][x] = after
            for dx, dy, k in ((1, 0, 5), (-1, 1, 3), (0, 1, 5), (1, 1, 3)):
                if 0 <= x + dx < w and y + dy < h:
                    g[y + dy][x + dx] += trunc_div(err * k, 16)
    for y in range(h):
        for x in range(w):
            n = sum(bin(c).count("1") for c in px(y, x))
            if white(dots, y, x) != (1 if muldiv(n, 100, 24) >= threshold else 0):
                bad += 1
            if white(diffused, y, x) != (1 if g[y][x] == 255 else 0):
                bad += 1
    if bad:
        print(bad, "pixels differ in case", case)
        failed = True

if failed:
    sys.exit(1)
