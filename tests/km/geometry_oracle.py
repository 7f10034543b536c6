# Lines and fills against plane geometry: a pixel whose centre lies inside a shape by more than
# a margin must be black, one outside every shape by more than the margin white. Shapes:
# "seg:x0:y0:x1:y1:w" a wide segment with flat ends, "tri:x0:y0:x1:y1:x2:y2" a triangle,
# "hline:x0:x1:y" a cosmetic horizontal line (pixels x0 .. x1 - 1 of row y, exactly).
import math
import sys

folder, W, H, stride = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
shapes = [s.split(":") for s in sys.argv[5:]]
page = open(folder + "/page.bin", "rb").read()
MARGIN = 0.75


def seg_depth(px, py, x0, y0, x1, y1, w):
    # Signed depth inside the rectangle around the segment (positive inside).
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    t = (px - x0) * ux + (py - y0) * uy
    d = abs(-(px - x0) * uy + (py - y0) * ux)
    return min(t, length - t, w / 2 - d)


def tri_depth(px, py, pts):
    depth = None
    area = (pts[1][0] - pts[0][0]) * (pts[2][1] - pts[0][1]) - (pts[1][1] - pts[0][1]) * (pts[2][0] - pts[0][0])
    sign = 1 if area > 0 else -1
    for i in range(3):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % 3]
        ex, ey = bx - ax, by - ay
        d = sign * (ex * (py - ay) - ey * (px - ax)) / math.hypot(ex, ey)
        depth = d if depth is None else min(depth, d)
    return depth


bad = 0
for y in range(H):
    for x in range(W):
        black = not ((page[y * stride + x // 8] >> (7 - x % 8)) & 1)
        cx, cy = x + 0.5, y + 0.5
        exact = None
        depth = -1e9
        for s in shapes:
            v = [float(a) for a in s[1:]]
            if s[0] == "seg":
                depth = max(depth, seg_depth(cx, cy, *v))
            elif s[0] == "tri":
                depth = max(depth, tri_depth(cx, cy, [(v[0], v[1]), (v[2], v[3]), (v[4], v[5])]))
            elif s[0] == "hline":
                if y == int(v[2]) and int(v[0]) <= x < int(v[1]):
                    exact = True
                elif abs(y - v[2]) <= 1 and v[0] - 1 <= x <= v[1]:
                    exact = exact or False
        if exact is not None:
            want = exact
        elif depth > MARGIN:
            want = True
        elif depth < -MARGIN:
            want = False
        else:
            continue
        if black != want:
            bad += 1
            if bad <= 5:
                print("pixel", x, y, "black" if black else "white", "depth", round(depth, 2))
if bad:
    print(bad, "pixels differ")
    sys.exit(1)
