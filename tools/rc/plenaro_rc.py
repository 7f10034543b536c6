#!/usr/bin/env python3
"""Resource compiler: turns a resource script kept in the repo into a C++ source that links the
resources into a module, where FindResourceW, LoadResource, SizeofResource, LockResource and
LoadStringW find them.

Script (UTF-8, a subset of the Windows resource script):
  // comment, /* comment */
  #define NAME 123            names usable wherever a number is
  #include "ids.h"            reads the #define lines of a header (relative to the script)
  LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT     language of the resources that follow
  STRINGTABLE
  BEGIN                        (or {)
      11002 "mm"
      ID_NAME, "two " "parts\\n"   adjacent literals join; escapes \\n \\t \\r \\\\ \\" "" \\xHHHH
  END                          (or })
  name TYPE "file"             a file's bytes as a resource; TYPE is RCDATA, BITMAP, MANIFEST
                               or a number, name a number or a word (a named resource); a
                               BITMAP is stored as Windows stores it: the .bmp without its
                               file header, the rows right after the colour table
  #include "other.rc"          compiles that script's statements in place
  id DIALOGEX x, y, cx, cy     a DLGTEMPLATEEX, as Windows' resource compiler lays it out:
  STYLE expr  EXSTYLE expr  CAPTION "text"  FONT points, "face"[, weight, italic, charset]
  BEGIN
      LTEXT|RTEXT|CTEXT|PUSHBUTTON|DEFPUSHBUTTON|GROUPBOX|CHECKBOX|AUTOCHECKBOX|
      RADIOBUTTON|AUTORADIOBUTTON "text", id, x, y, cx, cy[, style[, exstyle]]
      EDITTEXT|COMBOBOX|LISTBOX id, x, y, cx, cy[, style[, exstyle]]
      CONTROL "text", id, class, style, x, y, cx, cy[, exstyle]
  END
  Expressions: numbers and names joined by |, + and -, and NOT name (clears those bits).
  Each statement's implied styles are Windows' (WS_CHILD | WS_VISIBLE and the kind's own);
  the classes Button, Edit, Static, ListBox, ScrollBar and ComboBox are stored as ordinals.

Output: one byte image, "PRS1", entry count, then entries of five 32-bit words (type, name,
language, data offset, data size; a type or name with bit 31 set is the offset of a
zero-terminated UTF-16 name), then the data, each item 8-aligned. String tables are stored as
Windows stores them: blocks of 16 strings (block id = id / 16 + 1), each a 16-bit length and
that many UTF-16 units.
"""
import os
import re
import struct
import sys

RT = {"RCDATA": 10, "BITMAP": 2, "MANIFEST": 24, "STRING": 6, "DIALOG": 5}

# Windows' documented values of the styles that dialog scripts name.
STYLES = {
    "WS_OVERLAPPED": 0, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_MINIMIZE": 0x20000000,
    "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000, "WS_CLIPSIBLINGS": 0x04000000,
    "WS_CLIPCHILDREN": 0x02000000, "WS_MAXIMIZE": 0x01000000, "WS_CAPTION": 0x00C00000,
    "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000,
    "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_EX_DLGMODALFRAME": 0x1, "WS_EX_NOPARENTNOTIFY": 0x4, "WS_EX_TOPMOST": 0x8, "WS_EX_TRANSPARENT": 0x20,
    "WS_EX_TOOLWINDOW": 0x80, "WS_EX_WINDOWEDGE": 0x100, "WS_EX_CLIENTEDGE": 0x200, "WS_EX_CONTEXTHELP": 0x400,
    "WS_EX_STATICEDGE": 0x20000, "WS_EX_CONTROLPARENT": 0x10000,
    "DS_ABSALIGN": 0x1, "DS_SYSMODAL": 0x2, "DS_LOCALEDIT": 0x20, "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80,
    "DS_NOIDLEMSG": 0x100, "DS_SETFOREGROUND": 0x200, "DS_3DLOOK": 0x4, "DS_FIXEDSYS": 0x8,
    "DS_NOFAILCREATE": 0x10, "DS_CONTROL": 0x400, "DS_CENTER": 0x800, "DS_CENTERMOUSE": 0x1000,
    "DS_CONTEXTHELP": 0x2000, "DS_SHELLFONT": 0x48,
    "SS_LEFT": 0, "SS_CENTER": 1, "SS_RIGHT": 2, "SS_ICON": 3, "SS_BLACKRECT": 4, "SS_WHITERECT": 6,
    "SS_ETCHEDFRAME": 0x12, "SS_OWNERDRAW": 0xD, "SS_BITMAP": 0xE, "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100,
    "SS_CENTERIMAGE": 0x200, "SS_SUNKEN": 0x1000, "SS_LEFTNOWORDWRAP": 0xC,
    "BS_PUSHBUTTON": 0, "BS_DEFPUSHBUTTON": 1, "BS_CHECKBOX": 2, "BS_AUTOCHECKBOX": 3, "BS_RADIOBUTTON": 4,
    "BS_3STATE": 5, "BS_AUTO3STATE": 6, "BS_GROUPBOX": 7, "BS_AUTORADIOBUTTON": 9, "BS_OWNERDRAW": 0xB,
    "BS_LEFTTEXT": 0x20, "BS_MULTILINE": 0x2000, "BS_NOTIFY": 0x4000, "BS_LEFT": 0x100, "BS_RIGHT": 0x200,
    "BS_CENTER": 0x300, "BS_TOP": 0x400, "BS_BOTTOM": 0x800, "BS_VCENTER": 0xC00,
    "ES_LEFT": 0, "ES_CENTER": 1, "ES_RIGHT": 2, "ES_MULTILINE": 4, "ES_AUTOHSCROLL": 0x80,
    "ES_AUTOVSCROLL": 0x40, "ES_READONLY": 0x800, "ES_NUMBER": 0x2000, "ES_WANTRETURN": 0x1000,
    "CBS_SIMPLE": 1, "CBS_DROPDOWN": 2, "CBS_DROPDOWNLIST": 3, "CBS_OWNERDRAWFIXED": 0x10,
    "CBS_AUTOHSCROLL": 0x40, "CBS_SORT": 0x100, "CBS_HASSTRINGS": 0x200, "CBS_NOINTEGRALHEIGHT": 0x400,
    "LBS_NOTIFY": 1, "LBS_SORT": 2, "LBS_NOINTEGRALHEIGHT": 0x100,
    "UDS_WRAP": 1, "UDS_SETBUDDYINT": 2, "UDS_ALIGNRIGHT": 4, "UDS_ALIGNLEFT": 8, "UDS_AUTOBUDDY": 0x10,
    "UDS_ARROWKEYS": 0x20, "UDS_HORZ": 0x40, "UDS_NOTHOUSANDS": 0x80,
    "TBS_AUTOTICKS": 1, "TBS_VERT": 2, "TBS_HORZ": 0, "TBS_TOP": 4, "TBS_BOTTOM": 0, "TBS_BOTH": 8,
    "TBS_NOTICKS": 0x10,
    "LVS_REPORT": 1, "LVS_SINGLESEL": 4, "LVS_SHOWSELALWAYS": 8, "LVS_NOSORTHEADER": 0x8000,
}
CLASS_ATOMS = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83, "SCROLLBAR": 0x84, "COMBOBOX": 0x85}
WS_CHILD_VISIBLE = 0x50000000
TABSTOP, GROUP, BORDER = 0x00010000, 0x00020000, 0x00800000
# Statement -> (class atom, implied style, takes a text)
CONTROLS = {
    "LTEXT": (0x82, GROUP | 0, True), "CTEXT": (0x82, GROUP | 1, True), "RTEXT": (0x82, GROUP | 2, True),
    "PUSHBUTTON": (0x80, TABSTOP | 0, True), "DEFPUSHBUTTON": (0x80, TABSTOP | 1, True),
    "CHECKBOX": (0x80, TABSTOP | 2, True), "AUTOCHECKBOX": (0x80, TABSTOP | 3, True),
    "RADIOBUTTON": (0x80, 4, True), "AUTORADIOBUTTON": (0x80, 9, True), "GROUPBOX": (0x80, 7, True),
    "EDITTEXT": (0x81, TABSTOP | BORDER, False), "COMBOBOX": (0x85, TABSTOP | 1, False),
    "LISTBOX": (0x83, BORDER | 1, False),
}
LANGS = {"LANG_NEUTRAL": 0, "LANG_ENGLISH": 9, "LANG_JAPANESE": 0x11,
         "SUBLANG_NEUTRAL": 0, "SUBLANG_DEFAULT": 1, "SUBLANG_ENGLISH_US": 1, "SUBLANG_JAPANESE_JAPAN": 1}


class RcError(Exception):
    pass


def packed_dib(data, where):
    """A .bmp file's DIB: the file header dropped and any gap before the rows closed."""
    if len(data) < 26 or data[:2] != b"BM":
        raise RcError(f"{where}: not a bitmap file")
    off = struct.unpack_from("<I", data, 10)[0]
    dib = data[14:]
    size = struct.unpack_from("<I", dib, 0)[0]
    if size == 12:
        bpp = struct.unpack_from("<H", dib, 10)[0]
        table = 12 + (3 << bpp if bpp <= 8 else 0)
    elif size >= 40 and len(dib) >= 40:
        bpp, comp = struct.unpack_from("<HI", dib, 14)
        used = struct.unpack_from("<I", dib, 32)[0]
        table = size + (12 if comp == 3 and size == 40 else 0) + 4 * (used or (1 << bpp if bpp <= 8 else 0))
    else:
        raise RcError(f"{where}: unknown bitmap header")
    if off > 14 + table:
        dib = dib[:table] + data[off:]
    return dib


def tokenize(text, where):
    tokens = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise RcError(f"{where}:{line}: unterminated comment")
            line += text.count("\n", i, j)
            i = j + 2
        elif c == "#":
            j = text.find("\n", i)
            j = n if j < 0 else j
            tokens.append(("directive", text[i:j].strip(), line))
            i = j
        elif c == '"':
            out, i = [], i + 1
            while True:
                if i >= n or text[i] == "\n":
                    raise RcError(f"{where}:{line}: unterminated string")
                ch = text[i]
                if ch == '"':
                    if i + 1 < n and text[i + 1] == '"':
                        out.append('"')
                        i += 2
                        continue
                    i += 1
                    break
                if ch == "\\" and i + 1 < n:
                    e = text[i + 1]
                    simple = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "0": "\0", "a": "\a"}
                    if e in simple:
                        out.append(simple[e])
                        i += 2
                    elif e in "xX":
                        m = re.match(r"[0-9A-Fa-f]{1,4}", text[i + 2:])
                        if not m:
                            raise RcError(f"{where}:{line}: bad \\x escape")
                        out.append(chr(int(m.group(0), 16)))
                        i += 2 + len(m.group(0))
                    else:
                        raise RcError(f"{where}:{line}: unknown escape \\{e}")
                    continue
                out.append(ch)
                i += 1
            tokens.append(("string", "".join(out), line))
        elif c in "{},|()+":
            tokens.append(("punct", c, line))
            i += 1
        else:
            m = re.match(r"[^\s{},|()+\"]+", text[i:])
            tokens.append(("word", m.group(0), line))
            i += len(m.group(0))
    return tokens


class Compiler:
    def __init__(self):
        self.defines = dict(LANGS)
        self.macros = {}
        self.resources = {}  # (type, name, lang) -> bytes
        self.strings = {}    # (lang, id) -> text
        self.lang = 0

    def number(self, tok, where):
        kind, value, line = tok
        if kind != "word":
            raise RcError(f"{where}:{line}: number expected")
        if value in self.defines:
            return self.defines[value]
        try:
            return int(value, 0)
        except ValueError:
            raise RcError(f"{where}:{line}: unknown name {value}")

    def directive(self, text, where, line, folder):
        m = re.match(r"#\s*define\s+(\w+)\s+(.+)", text)
        if m:
            body = m.group(2).split("//")[0].strip()
            try:
                self.defines[m.group(1)] = int(body.rstrip("uUlL"), 0)
            except ValueError:
                # A style expression, evaluated where it is used.
                self.macros[m.group(1)] = [t for t in tokenize(body, where) if t[0] != "directive"]
            return
        m = re.match(r'#\s*include\s+"([^"]+)"', text)
        if m:
            path = os.path.join(folder, m.group(1))
            if path.lower().endswith(".rc"):
                self.compile(path)
                return
            with open(path, encoding="utf-8") as f:
                for t in tokenize(f.read(), path):
                    if t[0] == "directive":
                        self.directive(t[1], path, t[2], os.path.dirname(path))
            return
        if re.match(r"#\s*(pragma|ifndef|ifdef|endif|if|else)\b", text):
            return
        raise RcError(f"{where}:{line}: unknown directive {text}")

    def compile(self, path):
        folder = os.path.dirname(path)
        with open(path, encoding="utf-8") as f:
            tokens = tokenize(f.read(), path)
        i = 0
        while i < len(tokens):
            kind, value, line = tokens[i]
            if kind == "directive":
                self.directive(value, path, line, folder)
                i += 1
            elif kind == "word" and value == "LANGUAGE":
                p = self.number(tokens[i + 1], path)
                if tokens[i + 2][1] != ",":
                    raise RcError(f"{path}:{line}: LANGUAGE needs two values")
                s = self.number(tokens[i + 3], path)
                self.lang = (s << 10) | p
                i += 4
            elif kind == "word" and value == "STRINGTABLE":
                i = self.stringtable(tokens, i + 1, path)
            elif kind == "word" and i + 1 < len(tokens) and tokens[i + 1][1] == "DIALOGEX":
                i = self.dialogex(tokens, i, path)
            elif kind in ("word",) and i + 2 < len(tokens) and tokens[i + 2][0] == "string":
                name = self.number(tokens[i], path) if re.match(r"^(\d|0x)", value) or value in self.defines else value.upper()
                tname = tokens[i + 1][1]
                rtype = RT.get(tname.upper()) if not re.match(r"^\d", tname) else int(tname, 0)
                if rtype is None:
                    rtype = tname.upper()
                with open(os.path.join(folder, tokens[i + 2][1]), "rb") as f:
                    data = f.read()
                if rtype == RT["BITMAP"]:
                    data = packed_dib(data, f"{path}:{line}")
                self.add(rtype, name, data, path, line)
                i += 3
            else:
                raise RcError(f"{path}:{line}: unexpected {value!r}")

    def stringtable(self, tokens, i, path):
        while i < len(tokens) and tokens[i][0] == "word" and tokens[i][1] not in ("BEGIN",):
            i += 1  # options such as DISCARDABLE
        if i >= len(tokens) or tokens[i][1] not in ("BEGIN", "{"):
            raise RcError(f"{path}: STRINGTABLE without BEGIN")
        i += 1
        while True:
            if i >= len(tokens):
                raise RcError(f"{path}: STRINGTABLE without END")
            kind, value, line = tokens[i]
            if value in ("END", "}") and kind != "string":
                return i + 1
            sid = self.number(tokens[i], path)
            i += 1
            if i < len(tokens) and tokens[i][1] == "," and tokens[i][0] == "punct":
                i += 1
            text = ""
            if i >= len(tokens) or tokens[i][0] != "string":
                raise RcError(f"{path}:{line}: text expected for {sid}")
            while i < len(tokens) and tokens[i][0] == "string":
                text += tokens[i][1]
                i += 1
            if not 0 <= sid <= 0xFFFF:
                raise RcError(f"{path}:{line}: string id {sid} out of range")
            if (self.lang, sid) in self.strings:
                raise RcError(f"{path}:{line}: string {sid} given twice")
            self.strings[(self.lang, sid)] = text

    def expression(self, tokens, i, path):
        """value, next index: operands joined by | or +; NOT x clears x's bits from what is there."""
        value, clear = 0, 0
        while True:
            if i >= len(tokens):
                raise RcError(f"{path}: expression expected")
            kind, word, line = tokens[i]
            if kind == "word" and word.upper() == "NOT":
                v, i = self.operand(tokens, i + 1, path)
                clear |= v
            else:
                v, i = self.operand(tokens, i, path)
                value |= v
            if i < len(tokens) and tokens[i][0] == "punct" and tokens[i][1] in "|+":
                i += 1
                continue
            return value & ~clear & 0xFFFFFFFF, clear, i

    def operand(self, tokens, i, path):
        kind, word, line = tokens[i]
        if kind == "punct" and word == "(":
            v, clear, i = self.expression(tokens, i + 1, path)
            if i >= len(tokens) or tokens[i][1] != ")":
                raise RcError(f"{path}:{line}: ) expected")
            return v, i + 1
        if kind == "word" and word in STYLES:
            return STYLES[word], i + 1
        if kind == "word" and word in self.macros:
            body = self.macros[word]
            try:
                v, clear, end = self.expression(body, 0, path)
            except (RcError, IndexError):
                raise RcError(f"{path}:{line}: {word} is not an expression")
            if end != len(body):
                raise RcError(f"{path}:{line}: {word} is not an expression")
            return v, i + 1
        return self.number(tokens[i], path) & 0xFFFFFFFF, i + 1

    def comma(self, tokens, i, path):
        if i >= len(tokens) or tokens[i] [1] != "," or tokens[i][0] != "punct":
            line = tokens[i][2] if i < len(tokens) else "?"
            raise RcError(f"{path}:{line}: , expected")
        return i + 1

    def numbers(self, tokens, i, n, path):
        out = []
        for k in range(n):
            if k:
                i = self.comma(tokens, i, path)
            v, _, i = self.expression(tokens, i, path)
            out.append(v)
        return out, i

    def more(self, tokens, i):
        return i < len(tokens) and tokens[i][0] == "punct" and tokens[i][1] == ","

    def dialogex(self, tokens, i, path):
        line = tokens[i][2]
        name = self.number(tokens[i], path)
        (x, y, cx, cy), i = self.numbers(tokens, i + 2, 4, path)
        help_id = 0
        if self.more(tokens, i):
            (help_id,), i = self.numbers(tokens, i + 1, 1, path)
        style, exstyle, caption, font, styled = 0x80880000, 0, None, None, False  # WS_POPUP|WS_BORDER|WS_SYSMENU
        while i < len(tokens) and tokens[i][1] not in ("BEGIN", "{"):
            kind, word, wline = tokens[i]
            if word == "STYLE":
                style, _, i = self.expression(tokens, i + 1, path)
                styled = True
            elif word == "EXSTYLE":
                exstyle, _, i = self.expression(tokens, i + 1, path)
            elif word == "CAPTION":
                if tokens[i + 1][0] != "string":
                    raise RcError(f"{path}:{wline}: CAPTION needs a text")
                caption, i = tokens[i + 1][1], i + 2
            elif word == "FONT":
                (points,), i = self.numbers(tokens, i + 1, 1, path)
                i = self.comma(tokens, i, path)
                if tokens[i][0] != "string":
                    raise RcError(f"{path}:{wline}: FONT needs a face name")
                face, i = tokens[i][1], i + 1
                rest = []
                if self.more(tokens, i):
                    rest, i = self.numbers(tokens, i + 1, 3, path)
                weight, italic, charset = (rest + [0, 0, 1])[:3] if rest else (0, 0, 1)
                font = (points, weight, italic, charset, face)
            elif word == "LANGUAGE":
                i += 4
            else:
                raise RcError(f"{path}:{wline}: unexpected {word!r} in DIALOGEX {name}")
        if i >= len(tokens):
            raise RcError(f"{path}:{line}: DIALOGEX {name} without BEGIN")
        if font:
            style |= 0x40  # DS_SETFONT
        if caption is not None and not styled:
            style |= 0x00C00000
        i += 1
        items = []
        while True:
            if i >= len(tokens):
                raise RcError(f"{path}:{line}: DIALOGEX {name} without END")
            kind, word, wline = tokens[i]
            if word in ("END", "}") and kind != "string":
                i += 1
                break
            items.append(None)
            items[-1], i = self.control(tokens, i, path)
        ids = [it[1] for it in items if it[1] not in (0, 0xFFFF, 0xFFFFFFFF)]
        dup = {v for v in ids if ids.count(v) > 1}
        if dup:
            raise RcError(f"{path}:{line}: DIALOGEX {name} has control ids {sorted(dup)} twice")
        self.add(5, name, self.encode_dialog(help_id, exstyle, style, (x, y, cx, cy), caption or "", font, items),
                 path, line)
        return i

    def control(self, tokens, i, path):
        kind, word, line = tokens[i]
        key = word.upper()
        if key == "CONTROL":
            i += 1
            if tokens[i][0] != "string":
                raise RcError(f"{path}:{line}: CONTROL needs a text")
            text, i = tokens[i][1], i + 1
            i = self.comma(tokens, i, path)
            (cid,), i = self.numbers(tokens, i, 1, path)
            i = self.comma(tokens, i, path)
            if tokens[i][0] == "string":
                cls = tokens[i][1]
            else:
                cls = tokens[i][1]
            i += 1
            cls = CLASS_ATOMS.get(cls.upper(), cls)
            i = self.comma(tokens, i, path)
            style, clear, i = self.expression(tokens, i, path)
            i = self.comma(tokens, i, path)
            rect, i = self.numbers(tokens, i, 4, path)
            style = (WS_CHILD_VISIBLE | style) & ~clear
        elif key in CONTROLS:
            cls, implied, has_text = CONTROLS[key]
            i += 1
            text = ""
            if has_text:
                if tokens[i][0] != "string":
                    raise RcError(f"{path}:{line}: {word} needs a text")
                text, i = tokens[i][1], i + 1
                i = self.comma(tokens, i, path)
            (cid,), i = self.numbers(tokens, i, 1, path)
            i = self.comma(tokens, i, path)
            rect, i = self.numbers(tokens, i, 4, path)
            style, clear = 0, 0
            if self.more(tokens, i):
                style, clear, i = self.expression(tokens, i + 1, path)
            # A kind given in the style's low bits replaces the implied kind (COMBOBOX ... CBS_DROPDOWNLIST).
            kind_mask = 0xF if cls in (0x80, 0x82) or key == "COMBOBOX" else 0
            base = WS_CHILD_VISIBLE | implied
            if kind_mask and style & kind_mask:
                base &= ~kind_mask
            style = (base | style) & ~clear
        else:
            raise RcError(f"{path}:{line}: unknown control statement {word!r}")
        exstyle = 0
        if self.more(tokens, i):
            exstyle, _, i = self.expression(tokens, i + 1, path)
        help_id = 0
        if self.more(tokens, i):
            (help_id,), i = self.numbers(tokens, i + 1, 1, path)
        return (cls, cid, text, style & 0xFFFFFFFF, exstyle, rect, help_id), i

    @staticmethod
    def sz_or_ord(v):
        if isinstance(v, int):
            return struct.pack("<HH", 0xFFFF, v)
        return v.encode("utf-16-le") + b"\0\0"

    def encode_dialog(self, help_id, exstyle, style, rect, caption, font, items):
        def short(v):
            return v - 0x10000 if v & 0x8000 else v
        x, y, cx, cy = (short(v & 0xFFFF) for v in rect)
        out = struct.pack("<HHIIIHhhhh", 1, 0xFFFF, help_id, exstyle, style, len(items), x, y, cx, cy)
        out += b"\0\0" + b"\0\0"  # no menu, the dialog class
        out += caption.encode("utf-16-le") + b"\0\0"
        if font:
            points, weight, italic, charset, face = font
            out += struct.pack("<HHBB", points, weight, italic, charset) + face.encode("utf-16-le") + b"\0\0"
        for cls, cid, text, style, ex, rect, hid in items:
            out += b"\0" * (-len(out) % 4)
            ix, iy, icx, icy = (short(v & 0xFFFF) for v in rect)
            out += struct.pack("<IIIhhhhI", hid, ex, style, ix, iy, icx, icy, cid)
            out += self.sz_or_ord(cls) + self.sz_or_ord(text) + b"\0\0"
        return out

    def add(self, rtype, name, data, path, line):
        key = (rtype, name, self.lang)
        if key in self.resources:
            raise RcError(f"{path}:{line}: resource {name} given twice")
        self.resources[key] = data

    def image(self):
        res = dict(self.resources)
        blocks = {}
        for (lang, sid), text in self.strings.items():
            blocks.setdefault((lang, sid // 16 + 1), {})[sid % 16] = text
        for (lang, block), texts in blocks.items():
            data = b""
            for k in range(16):
                units = texts.get(k, "").encode("utf-16-le")
                data += struct.pack("<H", len(units) // 2) + units
            res[(6, block, lang)] = data
        def order(k):
            t, n, l = k
            return (isinstance(t, str), str(t) if isinstance(t, str) else t,
                    isinstance(n, str), str(n) if isinstance(n, str) else n, l)
        keys = sorted(res, key=order)
        header = 8 + 20 * len(keys)
        names, blob = b"", b""
        name_at = {}
        def name_ref(v):
            if isinstance(v, int):
                return v
            if v not in name_at:
                name_at[v] = len(names_holder[0])
                names_holder[0] += v.encode("utf-16-le") + b"\0\0"
            return None
        names_holder = [b""]
        for t, n, _ in keys:
            name_ref(t)
            name_ref(n)
        names = names_holder[0]
        names += b"\0" * (-len(names) % 8)
        data_start = header + (-header % 8) + len(names)
        entries = b""
        for t, n, l in keys:
            d = res[(t, n, l)]
            off = data_start + len(blob)
            def ref(v):
                return v if isinstance(v, int) else 0x80000000 | (header + (-header % 8) + name_at[v])
            entries += struct.pack("<5I", ref(t), ref(n), l, off, len(d))
            blob += d + b"\0" * (-len(d) % 8)
        out = b"PRS1" + struct.pack("<I", len(keys)) + entries
        out += b"\0" * (-len(out) % 8)
        return out + names + blob


def main():
    if len(sys.argv) != 3:
        print("usage: plenaro_rc.py <script.rc> <out.cpp>", file=sys.stderr)
        return 2
    c = Compiler()
    try:
        c.compile(sys.argv[1])
    except (RcError, OSError) as e:
        print(f"plenaro_rc: {e}", file=sys.stderr)
        return 1
    img = c.image()
    lines = ", ".join(str(b) for b in img)
    src = (
        "// Generated by tools/rc/plenaro_rc.py from " + os.path.basename(sys.argv[1]) + "; do not edit.\n"
        "#include <plat/resources.h>\n"
        "namespace {\n"
        "alignas(8) const unsigned char kResources[] = {" + lines + "};\n"
        "struct Registration {\n"
        "    Registration() { PlatRegisterModuleResources(kResources, kResources, sizeof kResources); }\n"
        "    ~Registration() { PlatUnregisterModuleResources(kResources); }\n"
        "} const registration;\n"
        "}  // namespace\n")
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(src)
    os.replace(tmp, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
