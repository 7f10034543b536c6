/*
 * Assembles a dialog template as little-endian bytes. The constructor writes the header with a
 * control count of 0, each Item call appends one control and raises that count, and Get hands out
 * the finished bytes. The pointer from Get holds only until the next Item call or the end of the
 * object, as the vector may move when it grows.
 */
#pragma once
// Dialog templates in memory for the window system's tests.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace plenaro_test {

// Builds DLGTEMPLATE or DLGTEMPLATEEX records as a resource compiler lays them out.
class Template {
public:
    Template(bool ex, DWORD style, const std::u16string& title, short cx, short cy) : ex_(ex) {
        if (ex) {
            // Version 1 and the mark 0xFFFF announce the extended form; in the plain form the
            // style stands in these four bytes.
            Word(1);
            Word(0xFFFF);
            Dword(0);  // help id
            Dword(0);  // extended style
            Dword(style);
        } else {
            Dword(style);
            Dword(0);
        }
        // The count sits at offset 16 in the extended form and at 8 in the plain one. An offset is
        // kept because a pointer would not survive the vector's growth.
        countAt_ = bytes_.size();
        Word(0);
        for (short v : {short(0), short(0), cx, cy}) Word(static_cast<WORD>(v));
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(title);
        // The font fields may be present only when the style has DS_SETFONT; a reader would
        // otherwise take them for the first control.
        if (style & DS_SETFONT) {
            Word(9);
            if (ex) {
                Word(400);
                bytes_.push_back(0);
                bytes_.push_back(1);
            }
            Text(u"MS Shell Dlg");
        }
    }
    // Pads to a multiple of four before the control, so a 30-byte template first gets two zero
    // bytes. A class name, when given, wins over classAtom.
    Template& Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char16_t* className,
                   const std::u16string& text) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        if (ex_) {
            Dword(0);
            Dword(0);
            Dword(style | WS_CHILD);
        } else {
            Dword(style | WS_CHILD);
            Dword(0);
        }
        for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
        // The id takes four bytes in the extended form and two in the plain one.
        if (ex_) Dword(id);
        else Word(id);
        if (className) {
            Text(className);
        } else {
            // 0xFFFF tells the reader that a class atom follows instead of a name.
            Word(0xFFFF);
            Word(classAtom);
        }
        Text(text);
        Word(0);  // no creation data
        WORD count;
        std::memcpy(&count, bytes_.data() + countAt_, 2);
        ++count;
        std::memcpy(bytes_.data() + countAt_, &count, 2);
        return *this;
    }
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data()); }

private:
    void Word(WORD v) { bytes_.insert(bytes_.end(), {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}); }
    void Dword(DWORD v) {
        Word(static_cast<WORD>(v));
        Word(static_cast<WORD>(v >> 16));
    }
    void Text(const std::u16string& s) {
        for (char16_t c : s) Word(c);
        Word(0);
    }
    bool ex_;
    size_t countAt_;
    std::vector<BYTE> bytes_;  // vector storage is aligned for the DWORD fields
};

}  // namespace plenaro_test
