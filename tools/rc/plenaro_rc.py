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
                               or a number, name a number or a word (a named resource)
Later kinds (DIALOGEX templates) add their statement here and their encoder below.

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
LANGS = {"LANG_NEUTRAL": 0, "LANG_ENGLISH": 9, "LANG_JAPANESE": 0x11,
         "SUBLANG_NEUTRAL": 0, "SUBLANG_DEFAULT": 1, "SUBLANG_ENGLISH_US": 1, "SUBLANG_JAPANESE_JAPAN": 1}


class RcError(Exception):
    pass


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
        elif c in "{},":
            tokens.append(("punct", c, line))
            i += 1
        else:
            m = re.match(r"[^\s{},\"]+", text[i:])
            tokens.append(("word", m.group(0), line))
            i += len(m.group(0))
    return tokens


class Compiler:
    def __init__(self):
        self.defines = dict(LANGS)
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
        m = re.match(r"#\s*define\s+(\w+)\s+(\S+)", text)
        if m:
            try:
                self.defines[m.group(1)] = int(m.group(2).rstrip("uUlL"), 0)
            except ValueError:
                pass
            return
        m = re.match(r'#\s*include\s+"([^"]+)"', text)
        if m:
            path = os.path.join(folder, m.group(1))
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
            elif kind in ("word",) and i + 2 < len(tokens) and tokens[i + 2][0] == "string":
                name = self.number(tokens[i], path) if re.match(r"^(\d|0x)", value) or value in self.defines else value.upper()
                tname = tokens[i + 1][1]
                rtype = RT.get(tname.upper()) if not re.match(r"^\d", tname) else int(tname, 0)
                if rtype is None:
                    rtype = tname.upper()
                with open(os.path.join(folder, tokens[i + 2][1]), "rb") as f:
                    self.add(rtype, name, f.read(), path, line)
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
