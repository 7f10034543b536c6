#!/usr/bin/env python3
"""Decodes a DLGTEMPLATEEX file as Windows lays it out (dlgVer 1, signature 0xFFFF, then the
header, the font when DS_SETFONT is set, and DWORD-aligned DLGITEMTEMPLATEEX records) and prints
one line per record:
  dialog <style> <exstyle> <x> <y> <cx> <cy> <points> <weight> <italic> <charset> <face>|<caption>
  item <id> <class> <style> <exstyle> <x> <y> <cx> <cy> <extra>|<text>
Classes given as ordinals print as #<n>; styles print in hex. Exit 1 on a malformed record."""
import struct
import sys

DS_SETFONT = 0x40


class Bad(Exception):
    pass


def u16(data, at):
    if at + 2 > len(data):
        raise Bad(f"short at {at}")
    return struct.unpack_from("<H", data, at)[0]


def sz(data, at):
    out = []
    while True:
        c = u16(data, at)
        at += 2
        if c == 0:
            return "".join(out), at
        out.append(c)
        # surrogate pairs join when printed
        out[-1] = chr(c)


def sz_or_ord(data, at):
    first = u16(data, at)
    if first == 0xFFFF:
        return f"#{u16(data, at + 2)}", at + 4
    if first == 0:
        return "", at + 2
    return sz(data, at)


def decode(data):
    lines = []
    if len(data) < 26:
        raise Bad("too short")
    ver, sig, help_id, ex, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", data, 0)
    if ver != 1 or sig != 0xFFFF:
        raise Bad("not a DLGTEMPLATEEX")
    at = 26
    menu, at = sz_or_ord(data, at)
    cls, at = sz_or_ord(data, at)
    caption, at = sz(data, at)
    points = weight = italic = charset = 0
    face = ""
    if style & DS_SETFONT:
        if at + 6 > len(data):
            raise Bad("short font")
        points, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
        face, at = sz(data, at + 6)
    lines.append(f"dialog {style:08x} {ex:08x} {x} {y} {cx} {cy} {points} {weight} {italic} {charset} {face}|{caption}")
    for _ in range(count):
        at = (at + 3) & ~3
        if at + 24 > len(data):
            raise Bad("short item")
        hid, iex, istyle, ix, iy, icx, icy, cid = struct.unpack_from("<IIIhhhhI", data, at)
        at += 24
        icls, at = sz_or_ord(data, at)
        text, at = sz_or_ord(data, at)
        extra = u16(data, at)
        at += 2 + extra
        if at > len(data):
            raise Bad("creation data past the end")
        lines.append(f"item {cid} {icls} {istyle:08x} {iex:08x} {ix} {iy} {icx} {icy} {extra}|{text}")
    return lines


def main():
    try:
        with open(sys.argv[1], "rb") as f:
            lines = decode(f.read())
    except (Bad, OSError) as e:
        print(f"dlgtemplate: {e}", file=sys.stderr)
        return 1
    sys.stdout.write("".join(l + "\n" for l in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
