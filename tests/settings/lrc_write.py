#!/usr/bin/env python3
"""Writes localisation catalogues from the format table (header of 152 bytes with the magic
"ZTQW", sections, string entries), well formed or with one fault, for the catalogue tests.

usage: lrc_write.py OUT FORM
"""
import struct
import sys


def entry(text_id, kind, flags, accel, text, text_size=None, prefix_size=None):
    prefix = (accel.encode("utf-16-le") if accel else b"\0\0") + b"\0\0"
    if prefix_size is not None:
        prefix = prefix[:prefix_size] + b"\0" * max(0, prefix_size - len(prefix))
    t = text.encode("utf-16-le")
    size = len(t) if text_size is None else text_size
    t = t[:size] + b"\0" * max(0, size - len(t))
    return struct.pack("<IHBBHH", text_id, kind, flags, 0, len(prefix), size) + prefix + t


def section(entries, charset=128, one=1, count=None, header=28, kind=1):
    data = b"".join(entries)
    n = len(entries) if count is None else count
    head = struct.pack("<7I", kind, header, len(data), 0, charset, one, n) + b"\0" * (header - 28)
    return head + data


def catalogue(sections, mask=None, first=152, payload=None, magic=b"ZTQW", version=(1, 2, 3, 4)):
    body = b"".join(sections)
    m = (1 if sections else 0) if mask is None else mask
    p = len(body) if payload is None else payload
    header = magic + bytes(version) + bytes(128) + struct.pack("<4I", first, p, m, 0)
    return header + body


GOOD = [entry(100, 0, 1, "p", "Print"), entry(101, 0, 0x11, "p", "Print"), entry(102, 0, 1, "O", "&Open"),
        entry(103, 5, 5, "C", "Copy\tCtrl+C"), entry(104, 0, 0x0A, None, "Name"),
        entry(2004, 0, 0, None, "リーガル"), entry(11002, 0, 0, None, "ミリ")]

FORMS = {
    "good": lambda: catalogue([section(GOOD)]),
    "empty": lambda: catalogue([], mask=0),
    "magic": lambda: catalogue([section(GOOD)], magic=b"ZTQX"),
    "first": lambda: catalogue([section(GOOD)], first=156),
    "payload": lambda: catalogue([section(GOOD)], payload=10),
    "nomask": lambda: catalogue([section(GOOD)], mask=0),
    "short": lambda: catalogue([section(GOOD)])[:151],
    "oddtext": lambda: catalogue([section([entry(100, 0, 0, None, "Print", text_size=7)])]),
    "zerotext": lambda: catalogue([section([entry(100, 0, 0, None, "", text_size=0)])]),
    "prefix": lambda: catalogue([section([entry(100, 0, 0, None, "Print", prefix_size=0)])]),
    "charset": lambda: catalogue([section(GOOD, charset=129)]),
    "one": lambda: catalogue([section(GOOD, one=2)]),
    "count": lambda: catalogue([section(GOOD, count=len(GOOD) + 1)]),
    "fewer": lambda: catalogue([section(GOOD, count=len(GOOD) - 1)]),
    "twobits": lambda: catalogue([section(GOOD, kind=3)], mask=3),
    "extrabit": lambda: catalogue([section(GOOD)], mask=3),
    "smallheader": lambda: catalogue([section(GOOD)[:4] + struct.pack("<I", 12) + section(GOOD)[8:]]),
}

if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(FORMS[sys.argv[2]]())
