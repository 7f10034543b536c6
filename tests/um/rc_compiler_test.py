#!/usr/bin/env python3
"""The resource compiler's dialog statements on small scripts: implied styles, NOT, macros,
class ordinals, included scripts, and the errors it must report. Decodes with dlgtemplate.py."""
import importlib.util
import os
import sys
import tempfile


def load(path, name):
    found = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


rc = load(sys.argv[1], "plenaro_rc")
dlg = load(sys.argv[2], "dlgtemplate")
failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def compile_text(text, extra=None):
    d = tempfile.mkdtemp()
    for fname, body in (extra or {}).items():
        with open(os.path.join(d, fname), "w", encoding="utf-8") as f:
            f.write(body)
    path = os.path.join(d, "t.rc")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    c = rc.Compiler()
    c.compile(path)
    return c


def items(c, name, lang=0):
    lines = dlg.decode(c.resources[(5, name, lang)])
    out = {}
    for l in lines[1:]:
        head, text = l.split("|", 1)
        f = head.split()
        out[int(f[1])] = (f[2], int(f[3], 16), int(f[4], 16), tuple(int(v) for v in f[5:9]), text)
    return lines[0], out


c = compile_text('''
#define KIND CBS_DROPDOWNLIST | WS_VSCROLL
#define ID_NAME 1107
5 DIALOGEX 1, 2, 300, 200
STYLE DS_SETFONT | WS_CHILD | WS_CAPTION
EXSTYLE WS_EX_CONTEXTHELP
CAPTION "見出し"
FONT 9, "MS UI Gothic", 400, 1, 0x80
BEGIN
    LTEXT "ラベル", 10, 1, 2, 30, 8
    PUSHBUTTON "押す", 11, 1, 12, 30, 14, NOT WS_TABSTOP
    DEFPUSHBUTTON "OK", 1, 1, 30, 30, 14
    AUTOCHECKBOX "check", 12, 1, 50, 30, 10, WS_DISABLED
    GROUPBOX "", 13, 0, 0, 100, 100
    EDITTEXT 14, 1, 60, 30, 12, ES_NUMBER
    COMBOBOX ID_NAME, 1, 80, 50, 100, KIND
    CONTROL "", 15, "msctls_updown32", 0x2 | 0x4, 40, 60, 10, 12
    CONTROL "x", 16, "Button", BS_AUTORADIOBUTTON | WS_GROUP, -5, 70, 30, 10, WS_EX_STATICEDGE
END
''')
head, it = items(c, 5)
check("dialog header", head,
      "dialog 40c00040 00000400 1 2 300 200 9 400 1 128 MS UI Gothic|見出し")
check("LTEXT", it[10][:3], ("#130", 0x50020000, 0))
check("PUSHBUTTON NOT WS_TABSTOP", it[11][1], 0x50000000)
check("DEFPUSHBUTTON", it[1][1], 0x50010001)
check("AUTOCHECKBOX", it[12][1], 0x58010003)
check("GROUPBOX", it[13][1], 0x50000007)
check("EDITTEXT", it[14][:2], ("#129", 0x50812000))
check("COMBOBOX macro and define", it[1107][:2], ("#133", 0x50210003))
check("CONTROL by class name", it[15][:2], ("msctls_updown32", 0x50000006))
check("CONTROL Button is an ordinal", it[16][:3], ("#128", 0x50020009, 0x20000))
check("negative coordinates", it[16][3], (-5, 70, 30, 10))
check("text", it[11][4], "押す")

# An included script's statements count; a header gives names only.
c = compile_text('#include "ids.h"\n#include "more.rc"\n7 DIALOGEX 0,0,10,10\nBEGIN\nLTEXT "a", ID_A, 0,0,5,5\nEND\n',
                 {"ids.h": "#define ID_A 77\n", "more.rc": 'STRINGTABLE\nBEGIN\n 5 "five"\nEND\n'})
check("included strings", c.strings.get((0, 5)), "five")
_, it = items(c, 7)
check("id from header", list(it), [77])
check("no font without FONT", dlg.decode(c.resources[(5, 7, 0)])[0].split()[1], "80880000")

for bad, why in [
    ('1 DIALOGEX 0,0,10,10\nBEGIN\nLTEXT "a", 5, 0,0,5,5\nLTEXT "b", 5, 0,0,5,5\nEND\n', "twice"),
    ('1 DIALOGEX 0,0,10,10\nBEGIN\nLTEXT "a", 5, 0,0,5\nEND\n', "expected"),
    ('1 DIALOGEX 0,0,10,10\nBEGIN\nSLIDER "a", 5, 0,0,5,5\nEND\n', "unknown control"),
    ('1 DIALOGEX 0,0,10,10\nBEGIN\nLTEXT "a", 5, 0,0,5,5\n', "without END"),
    ('1 DIALOGEX 0,0,10,10\nSTYLE WS_CHILD | NOSUCH\nBEGIN\nEND\n', "unknown name"),
]:
    try:
        compile_text(bad)
        failures.append(f"accepted a script with {why}")
    except rc.RcError as e:
        if why not in str(e):
            failures.append(f"error for {why!r} reads {e}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
