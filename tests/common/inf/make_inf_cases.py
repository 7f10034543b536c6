#!/usr/bin/env python3
"""Writes the INF fixtures and the table of what Windows' INF syntax makes of them.

usage: make_inf_cases.py <folder>

Files written into <folder>:
  tricky.inf        ANSI (ASCII) INF with the tricky cases
  tricky_utf16.inf  the same cases with Japanese names, UTF-16LE with a BOM
  tricky_cp932.inf  the same as tricky_utf16.inf, in CP932
  printer.inf       a printer INF in the usual form (NTamd64 models, CopyFiles, DestinationDirs,
                    LanguageMonitor, AddReg, [Strings]); its files are written beside it
  cases.tsv         one row per case: file, section, key, field, expected, departs

A row asks for the first line of <section> whose key is <key> and for its field <field>
(0 the key, 1 the first value); <field> "count" asks for the number of values. <expected> is
"<none>" when there is no such line or field. <departs> names the rule where a reader of
profile (ini) files reads the line otherwise: continuation, repeated, quoted-comma, percent,
quotes-in-quotes; empty when a profile reader gives the same.
The expected texts follow the documented INF rules: ';' outside quotes starts a comment,
'\\' as the last character outside quotes continues the line, a comma outside quotes separates
fields, "" inside quotes is one quote, %strkey% comes from [Strings], %% is one percent sign,
an undefined %key% stays as written, %dirid% is the directory of that id, repeated sections are
one section, names compare without regard to letter case, blanks around fields are dropped.
"""
import codecs
import os
import sys

SYSTEM = r"C:\Windows\System32"
DRIVERS = SYSTEM + r"\spool\DRIVERS\x64"


def tricky(maker, model, extra_lines=""):
    return (
        "; cases of the INF syntax\r\n"
        "[Version]\r\n"
        'Signature = "$Windows NT$"\r\n'
        "Class = Printer\r\n"
        "ClassGUID = {4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
        "Provider = %Maker%\r\n"
        "\r\n"
        "[Manufacturer]\r\n"
        "%Maker% = Models, NTamd64, NTamd64.6.0\r\n"
        "\r\n"
        "[Models.NTamd64]\r\n"
        '"' + model + '" = MODEL_A, LPTENUM\\VendorModelA12, USBPRINT\\VendorModelA12\r\n'
        "Model B = MODEL_B ; trailing comment\r\n"
        "\r\n"
        "[Cases]\r\n"
        "Plain = value one            ; comment after the value\r\n"
        'Quoted = "a, b", c\r\n'
        'QuoteInQuote = "say ""hi"""\r\n'
        'Semicolon = "x;y" ; the real comment\r\n'
        "Bare = Lumsey.dll ; graphics\r\n"
        "Continued = first, \\\r\n"
        "            second\r\n"
        "Percent = 100%%\r\n"
        "Undefined = %NoSuchKey%\r\n"
        "StrKey = %Maker%\r\n"
        'StrInQuotes = "%Maker% inc"\r\n'
        "DirSystem = %11%\\sub\r\n"
        "DirDriver = %66000%\r\n"
        "DirWin = %10%\r\n"
        "DirUnknown = %12345%\\x\r\n"
        "Empty =\r\n"
        "EmptyFields = a,,c\r\n"
        '"Quoted Key" = qk\r\n'
        "lower = lc\r\n"
        "Spaces =    inner  space   \r\n"
        "StrComma = %Comma%\r\n"
        + extra_lines +
        "\r\n"
        "[cases]\r\n"
        "Repeated = from the second block\r\n"
        "\r\n"
        "[Strings]\r\n"
        'Maker = "' + maker + '"\r\n'
        'Comma = "p, q"\r\n'
    )


def rows(file, maker, model, extra_rows=()):
    r = [
        ("Version", "Provider", "1", maker, ""),
        ("Manufacturer", maker, "0", maker, ""),
        ("Manufacturer", maker, "1", "Models", ""),
        ("Manufacturer", maker, "2", "NTamd64", ""),
        ("Manufacturer", maker, "3", "NTamd64.6.0", ""),
        ("Manufacturer", maker, "count", "3", ""),
        ("Models.NTamd64", model, "0", model, ""),
        ("Models.NTamd64", model, "1", "MODEL_A", ""),
        ("Models.NTamd64", model, "2", "LPTENUM\\VendorModelA12", ""),
        ("Models.NTamd64", model, "3", "USBPRINT\\VendorModelA12", ""),
        ("models.ntamd64", "model b", "1", "MODEL_B", ""),
        ("Cases", "Plain", "1", "value one", ""),
        ("Cases", "Quoted", "1", "a, b", "quoted-comma"),
        ("Cases", "Quoted", "2", "c", "quoted-comma"),
        ("Cases", "Quoted", "count", "2", "quoted-comma"),
        ("Cases", "QuoteInQuote", "1", 'say "hi"', "quotes-in-quotes"),
        ("Cases", "Semicolon", "1", "x;y", ""),
        ("Cases", "Bare", "1", "Lumsey.dll", ""),
        ("Cases", "Continued", "1", "first", "continuation"),
        ("Cases", "Continued", "2", "second", "continuation"),
        ("Cases", "Percent", "1", "100%", "percent"),
        ("Cases", "Undefined", "1", "%NoSuchKey%", ""),
        ("Cases", "StrKey", "1", maker, ""),
        ("Cases", "StrInQuotes", "1", maker + " inc", ""),
        ("Cases", "DirSystem", "1", SYSTEM + "\\sub", ""),
        ("Cases", "DirDriver", "1", DRIVERS, ""),
        ("Cases", "DirWin", "1", r"C:\Windows", ""),
        ("Cases", "DirUnknown", "1", "%12345%\\x", ""),
        ("Cases", "Empty", "count", "0", ""),
        ("Cases", "Empty", "1", "<none>", ""),
        ("Cases", "EmptyFields", "1", "a", ""),
        ("Cases", "EmptyFields", "2", "", ""),
        ("Cases", "EmptyFields", "3", "c", ""),
        ("Cases", "Quoted Key", "1", "qk", ""),
        ("Cases", "LOWER", "1", "lc", ""),
        ("Cases", "Spaces", "1", "inner  space", ""),
        ("Cases", "StrComma", "1", "p, q", "quoted-comma"),
        ("Cases", "StrComma", "count", "1", "quoted-comma"),
        ("Cases", "Repeated", "1", "from the second block", "repeated"),
        ("Cases", "NoSuchKey", "1", "<none>", ""),
        ("NoSuchSection", "Plain", "1", "<none>", ""),
        ("Strings", "Maker", "1", maker, ""),
    ]
    return [(file,) + x for x in list(r) + list(extra_rows)]


def printer_inf():
    return (
        "; a printer INF written for the tests\r\n"
        "[Version]\r\n"
        'Signature="$Windows NT$"\r\n'
        "Provider=%Maker%\r\n"
        "ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
        "Class=Printer\r\n"
        "DriverVer=12/01/2026,1.0.0.0\r\n"
        "\r\n"
        "[Manufacturer]\r\n"
        "%Maker%=Qov,NTamd64,NTamd64.6.0\r\n"
        "\r\n"
        "[Qov.NTamd64]\r\n"
        '"Qov Model A" = MODEL_A, LPTENUM\\QovModelA12, USBPRINT\\QovModelA12\r\n'
        "\r\n"
        "[Qov.NTamd64.6.0]\r\n"
        '"Qov Model A" = MODEL_A, LPTENUM\\QovModelA12, USBPRINT\\QovModelA12\r\n'
        '"Qov Model B" = MODEL_B, LPTENUM\\QovModelB7\r\n'
        "\r\n"
        "[MODEL_A]\r\n"
        "CopyFiles=DRIVER_FILES,@Qovhelp.chm,MONITOR_FILES\r\n"
        "DataSection=MODEL_DATA\r\n"
        "LanguageMonitor=%MonitorName%,Qovlm.dll\r\n"
        "AddReg=MODEL_REG\r\n"
        "\r\n"
        "[MODEL_B]\r\n"
        "CopyFiles=DRIVER_FILES,@Qovhelp.chm\r\n"
        "DataSection=MODEL_DATA\r\n"
        "\r\n"
        "[MODEL_DATA]\r\n"
        "DriverFile=Lumsey.dll\r\n"
        "ConfigFile=Jorrel.dll\r\n"
        "DataFile=QovModel.gpd\r\n"
        "HelpFile=Qovhelp.chm\r\n"
        "\r\n"
        "[DRIVER_FILES]\r\n"
        "Lumsey.dll\r\n"
        "Jorrel.dll\r\n"
        "QovModel.gpd\r\n"
        "\r\n"
        "[MONITOR_FILES]\r\n"
        "Qovlm.dll\r\n"
        "\r\n"
        "[MODEL_REG]\r\n"
        'HKLM,"Software\\Qov\\Printer","Installed",0x00010001,1\r\n'
        "\r\n"
        "[DestinationDirs]\r\n"
        "DefaultDestDir=66000\r\n"
        "MONITOR_FILES=66002\r\n"
        "\r\n"
        "[SourceDisksNames.amd64]\r\n"
        '1="Qov Driver Disk",,,""\r\n'
        "\r\n"
        "[SourceDisksFiles.amd64]\r\n"
        "Lumsey.dll=1\r\n"
        "Jorrel.dll=1\r\n"
        "QovModel.gpd=1\r\n"
        "Qovhelp.chm=1\r\n"
        "Qovlm.dll=1\r\n"
        "\r\n"
        "[Strings]\r\n"
        'Maker="Qov"\r\n'
        'MonitorName="Qov Language Monitor"\r\n'
    )


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    maker, model = "Qov Corp", "Model A"
    with open(os.path.join(out, "tricky.inf"), "wb") as f:
        f.write(tricky(maker, model).encode("ascii"))
    table = rows("tricky.inf", maker, model)

    jmaker, jmodel = "\u30b3\u30fc\u30f4\u682a\u5f0f\u4f1a\u793e", "\u30e2\u30c7\u30eb \uff21"
    # U+8868 is 0x95 0x5C in CP932: its trail byte is a backslash, and it ends the line.
    extra = "Table = \u8868\r\nAfterTable = next line\r\n"
    text = tricky(jmaker, jmodel, extra)
    extra_rows = [("Cases", "Table", "1", "\u8868", ""), ("Cases", "AfterTable", "1", "next line", "")]
    with open(os.path.join(out, "tricky_utf16.inf"), "wb") as f:
        f.write(codecs.BOM_UTF16_LE + text.encode("utf-16-le"))
    with open(os.path.join(out, "tricky_cp932.inf"), "wb") as f:
        f.write(text.encode("cp932"))
    for name in ("tricky_utf16.inf", "tricky_cp932.inf"):
        table += rows(name, jmaker, jmodel, extra_rows)

    with open(os.path.join(out, "printer.inf"), "wb") as f:
        f.write(printer_inf().encode("ascii"))
    for name in ("Lumsey.dll", "Jorrel.dll", "QovModel.gpd", "Qovhelp.chm", "Qovlm.dll"):
        with open(os.path.join(out, name), "wb") as f:
            f.write(("contents of " + name + "\n").encode("ascii"))

    with open(os.path.join(out, "cases.tsv"), "wb") as f:
        for r in table:
            assert all("\t" not in c and "\n" not in c for c in r)
            f.write(("\t".join(r) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
