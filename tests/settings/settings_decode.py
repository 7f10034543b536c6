#!/usr/bin/env python3
"""Reads the driver's DEVMODE (5096 bytes), settings record (4888 bytes) or printer data blobs
and prints their fields as name=value lines. Written from the byte tables of the format description, not
from the driver's headers, so that it is a second opinion on the layout.

usage: settings_decode.py devmode|settings FILE
"""
import struct
import sys


def text(b):
    s = b.decode("utf-16-le", errors="replace")
    return s.split("\0", 1)[0]


def words(b, base, names):
    out = {}
    for i, n in enumerate(names):
        if n:
            out[n] = struct.unpack_from("<i", b, base + 4 * i)[0]
    return out


JOB = ["Copies", "Collate", "OriginalSize", "CustomPaperCount", "ListLow", "ListHigh", "Source", "OutputTray",
       "MediaType", "Orientation", "Shift", "OutputOrder", "OutputSizeDiffers", "OutputSize", "FitToPage", "Zoom",
       "PaintHost", "NotBlankPaperPrinting", "RotateSort", "GraphicEnhancedMode", "Cover", "CoverSource",
       "SavedOriginalSize", "SavedOrientation"]
LAYOUT = ["Nup", None, "PageOrder", None, "Separator", None, None, None, None, "Booklet", "BindingState", "Duplex",
          "BindingPosition", "MarginInch", "FrontMargin", "BackMargin", None, "Rotate180"]
QUALITY = ["TonerSave", "Density", "SlowSpeed", "ResolutionIndex", None, None, None, "QualityCode"]
OPTIONS = [None, "ManualTray", "Cassette2", "Cassette3", "Cassette4", "Cassette5", "LargeCapacityCassette",
           "DuplexUnit", "Shift", "TwoBinTray", "Finisher", "PunchUnit", "OptionWord", None, "RoofCassette"]
FINISHING = ["Staple", "StaplePosition", "StapleUnitInch", None, "StapleMarginInch", "StapleMargin1",
             "StapleMargin2", None, "Punch", "PunchPosition", "PunchUnitInch", None, "PunchMarginInch",
             "PunchMargin1", "PunchMargin2"]
BASIC = ["PaperIndex", "SourceIndex", "Landscape", "Copies", "Collate", "ResolutionIndex", "Priority", "ItemCode",
         "ReverseOrder"]


def private_blocks(b, job):
    """The blocks from JobSettings on; job = offset of JobSettings (248 in a DEVMODE, 40 in a record)."""
    d = {}
    d["Job"] = words(b, job, JOB)
    d["Layout"] = words(b, job + 96, LAYOUT)
    d["Quality"] = words(b, job + 176, QUALITY)
    d["Options"] = words(b, job + 208, OPTIONS)
    d["Finishing"] = words(b, job + 272, FINISHING)
    fax = job + 336
    d["Fax"] = {"SendReport": struct.unpack_from("<i", b, fax + 4)[0],
                "TxDocList": struct.unpack_from("<i", b, fax + 60)[0],
                "Browser": struct.unpack_from("<i", b, fax + 64)[0],
                "Item": struct.unpack_from("<i", b, fax + 68)[0]}
    auth = job + 408
    d["Auth"] = {"Text1": text(b[auth:auth + 136]), "UserName": text(b[auth + 136:auth + 272]),
                 "Text3": text(b[auth + 272:auth + 336]), "Password": text(b[auth + 336:auth + 408]),
                 "PasswordBytes": b[auth + 336:auth + 408].hex(),
                 "SecurityPrint": struct.unpack_from("<i", b, auth + 408)[0],
                 "ApplicationDuplex": struct.unpack_from("<i", b, auth + 412)[0]}
    http = job + 824
    d["CustomHttpPort"], d["HttpPort"], d["CustomPaperCount"] = struct.unpack_from("<3i", b, http)
    papers = []
    for i in range(50):
        at = job + 848 + 80 * i
        pid, metric, w, h = struct.unpack_from("<4i", b, at)
        if pid == 0 and not any(b[at:at + 80]):
            continue
        papers.append({"Id": pid, "Metric": metric, "Width": w, "Height": h, "Name": text(b[at + 16:at + 80])})
    d["Papers"] = papers
    return d


def devmode(b):
    d = {"dmDeviceName": text(b[0:64])}
    (d["dmSpecVersion"], d["dmDriverVersion"], d["dmSize"], d["dmDriverExtra"], d["dmFields"]) = \
        struct.unpack_from("<4HI", b, 64)
    names = ["dmOrientation", "dmPaperSize", "dmPaperLength", "dmPaperWidth", "dmScale", "dmCopies",
             "dmDefaultSource", "dmPrintQuality", "dmColor", "dmDuplex", "dmYResolution", "dmTTOption", "dmCollate"]
    for i, n in enumerate(names):
        d[n] = struct.unpack_from("<h", b, 76 + 2 * i)[0]
    d["dmFormName"] = text(b[102:166])
    d["dmLogPixels"] = struct.unpack_from("<H", b, 166)[0]
    d["dmICMMethod"] = struct.unpack_from("<I", b, 188)[0]
    d["publicZeroElsewhere"] = not any(b[168:188]) and not any(b[192:220])
    if len(b) >= 5096:
        d["Priority"], d["ItemCode"], d["Collate232"], d["ReverseOrder"], d["CountryCode"], d["PrivateSize"] = \
            struct.unpack_from("<6i", b, 224)
        d.update(private_blocks(b, 248))
    return d


def settings(b):
    d = {"Basic": words(b, 0, BASIC)}
    d.update(private_blocks(b, 40))
    return d


def main():
    kind, path = sys.argv[1], sys.argv[2]
    b = open(path, "rb").read()
    if kind == "devmode":
        out = devmode(b)
    elif kind == "settings":
        if len(b) != 4888:
            raise SystemExit(f"settings record of {len(b)} bytes")
        out = settings(b)
    else:
        raise SystemExit("unknown kind")
    for key, value in flatten("", out):
        print(f"{key}={value}")


def flatten(prefix, v):
    if isinstance(v, dict):
        for k in sorted(v):
            yield from flatten(f"{prefix}{k}." if not isinstance(v[k], (dict, list)) else f"{prefix}{k}.", v[k]) \
                if isinstance(v[k], (dict, list)) else [(f"{prefix}{k}", int(v[k]) if isinstance(v[k], bool) else v[k])]
    elif isinstance(v, list):
        yield (prefix + "count", len(v))
        for i, item in enumerate(v):
            yield from flatten(f"{prefix}{i}.", item)


if __name__ == "__main__":
    main()
