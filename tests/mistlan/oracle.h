/*
 * Lets a test encode a page into memory and check the bytes with libtiff. EncodeFax runs init, out
 * and free over a MemFile; DecodeMmr puts the resulting bytes into an in-memory TIFF and decodes
 * them to a Page, while LibtiffG4 supplies libtiff's own strip for a byte comparison. Both write a
 * TiffMem, close it and reopen it for reading, with the tags set before the strip data. A Page has
 * 1 as white and the TIFF rows 0, so rows are inverted in both directions. TiffMessages redirects
 * libtiff's global handlers during a check.
 */
#pragma once
// Memory files behind the encoder callbacks, and libtiff as the outside oracle: it decodes our
// MMR data and TIFF files and encodes the same rows with its own G4 coder.
#include <windows.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mistlan.h"
#include "pages.h"

namespace mistlan_test {

// A file in memory that can be told to fail: writes beyond writeBudget bytes fail (having
// written nothing), reads beyond readBudget bytes come back short, seeks can be made to fail.
struct MemFile {
    std::vector<uint8_t> data;
    size_t pos = 0;
    // A negative budget means no limit. Each accepted write lowers it, so the limit is on the
    // total, not on one call.
    int64_t writeBudget = -1;
    int64_t readBudget = -1;
    bool seekFails = false;
    int writes = 0;
    size_t maxRead = 0;  // largest single read asked for

    HANDLE Handle() { return this; }
};

inline MemFile* AsFile(HANDLE h) { return static_cast<MemFile*>(h); }

inline BOOL WINAPI MemWrite(HANDLE h, LPCVOID p, DWORD cb) {
    MemFile* f = AsFile(h);
    ++f->writes;
    if (f->writeBudget >= 0) {
        // Checked before data, position or budget change, so a refused write leaves the file as it
        // was. The call is still counted in `writes`.
        if (int64_t(cb) > f->writeBudget) return FALSE;
        f->writeBudget -= cb;
    }
    // Grows only when the write passes the end, so overwriting after a seek back keeps the bytes
    // behind it; a gap left by a seek past the end is filled with zeros.
    if (f->pos + cb > f->data.size()) f->data.resize(f->pos + cb);
    std::memcpy(f->data.data() + f->pos, p, cb);
    f->pos += cb;
    return TRUE;
}

inline BOOL WINAPI MemRead(HANDLE h, LPVOID p, DWORD cb) {
    MemFile* f = AsFile(h);
    f->maxRead = std::max<size_t>(f->maxRead, cb);
    // The comparison comes first because `size - pos` would wrap around when a seek has put the
    // position past the end.
    size_t n = f->pos < f->data.size() ? std::min<size_t>(cb, f->data.size() - f->pos) : 0;
    if (f->readBudget >= 0) {
        n = std::min<size_t>(n, size_t(f->readBudget));
        f->readBudget -= int64_t(n);
    }
    if (n) std::memcpy(p, f->data.data() + f->pos, n);
    f->pos += n;
    // A short read returns FALSE although its n bytes were copied and the position moved.
    return n == cb;
}

inline LONG WINAPI MemSeek(HANDLE h, LONG d, DWORD origin) {
    MemFile* f = AsFile(h);
    if (f->seekFails) return -1;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->pos) : int64_t(f->data.size());
    const int64_t to = base + d;
    if (to < 0) return -1;
    f->pos = size_t(to);
    return LONG(to);
}

// Rows as libtiff takes them for WhiteIsZero: 0 = white, ceil(width / 8) bytes a row.
inline std::vector<uint8_t> ToTiffRows(const Page& p) {
    // Can be one byte less than the page stride: 17 pixels take 3 bytes here and 4 in a Page.
    const size_t tb = (p.width + 7) / 8;
    std::vector<uint8_t> out(tb * p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        for (size_t i = 0; i < tb; ++i) out[y * tb + i] = uint8_t(~p.Row(y)[i]);
    return out;
}

inline Page FromTiffRows(const uint8_t* rows, uint32_t w, uint32_t h) {
    Page p(w, h);
    const size_t tb = (w + 7) / 8;
    for (uint32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < tb; ++i) p.Row(y)[i] = uint8_t(~rows[y * tb + i]);
    return p;
}

// libtiff over a memory buffer.
struct TiffMem {
    std::vector<uint8_t> data;
    size_t pos = 0;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
        auto* m = static_cast<TiffMem*>(h);
        const size_t k = m->pos < m->data.size() ? std::min<size_t>(size_t(n), m->data.size() - m->pos) : 0;
        std::memcpy(buf, m->data.data() + m->pos, k);
        m->pos += k;
        return tmsize_t(k);
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
        auto* m = static_cast<TiffMem*>(h);
        if (m->pos + size_t(n) > m->data.size()) m->data.resize(m->pos + size_t(n));
        std::memcpy(m->data.data() + m->pos, buf, size_t(n));
        m->pos += size_t(n);
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        auto* m = static_cast<TiffMem*>(h);
        const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data.size();
        // `toff_t` is unsigned, so a backward offset arrives as a huge value and the addition
        // wraps to the right position.
        m->pos = size_t(base + off);
        return m->pos;
    }
    // Leaves `data` in place, which lets the same object be reopened for reading after the write
    // is closed.
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<TiffMem*>(h)->data.size(); }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    TIFF* Open(const char* mode) {
        pos = 0;
        return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
    }
};

// libtiff's complaints while a check runs; warnings are kept apart.
struct TiffMessages {
    std::string errors;
    TiffMessages() {
        Current() = this;
        prevErr_ = TIFFSetErrorHandler(OnError);
        prevWarn_ = TIFFSetWarningHandler(nullptr);
    }
    ~TiffMessages() {
        TIFFSetErrorHandler(prevErr_);
        TIFFSetWarningHandler(prevWarn_);
        // Goes back to null, not to an earlier collector, so the lifetimes of two of these should
        // not overlap.
        Current() = nullptr;
    }
    static TiffMessages*& Current() {
        static TiffMessages* c = nullptr;
        return c;
    }
    static void OnError(const char* module, const char* fmt, va_list ap) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        if (Current()) Current()->errors += std::string(module ? module : "") + ": " + buf + "\n";
    }

private:
    TIFFErrorHandler prevErr_, prevWarn_;
};

inline void SetBilevelFields(TIFF* t, uint32_t w, uint32_t h) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole page, which lets callers use strip 0 alone.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
}

// libtiff's own G4 coding of the page, as the raw strip bytes.
inline std::vector<uint8_t> LibtiffG4(const Page& p, std::string* err = nullptr) {
    TiffMessages msgs;
    TiffMem mem;
    TIFF* t = mem.Open("w");
    if (!t) return {};
    SetBilevelFields(t, p.width, p.height);
    std::vector<uint8_t> rows = ToTiffRows(p);
    TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    // Closing writes out the directory, without which the reopen below would find no readable
    // TIFF.
    TIFFClose(t);
    t = mem.Open("r");
    std::vector<uint8_t> raw;
    if (t) {
        const uint64_t* counts = nullptr;
        if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            raw.resize(size_t(counts[0]));
            if (TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())) != tmsize_t(raw.size())) raw.clear();
        }
        TIFFClose(t);
    }
    if (err) *err = msgs.errors;
    return raw;
}

// Wraps raw MMR data as the one strip of a TIFF and decodes it with libtiff.
inline bool DecodeMmr(const std::vector<uint8_t>& raw, uint32_t w, uint32_t h, Page* out, std::string* err) {
    TiffMessages msgs;
    TiffMem mem;
    TIFF* t = mem.Open("w");
    if (!t) return false;
    SetBilevelFields(t, w, h);
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(raw.data()), tmsize_t(raw.size()));
    TIFFClose(t);
    t = mem.Open("r");
    if (!t) return false;
    const size_t tb = (w + 7) / 8;
    // Starts at zero, which FromTiffRows turns into white, so rows that libtiff leaves unwritten
    // come out blank.
    std::vector<uint8_t> rows(tb * h);
    const tmsize_t got = TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(t);
    *out = FromTiffRows(rows.data(), w, h);
    *err = msgs.errors;
    // A full-length result is not enough, since libtiff can report an error and go on decoding.
    return got == tmsize_t(rows.size()) && msgs.errors.empty();
}

// Our encoder over a memory file, rows handed over `chunk` at a time (0: all in one call).
inline std::vector<uint8_t> EncodeFax(const Page& p, uint32_t chunk = 0, int* result = nullptr) {
    MemFile f;
    std::vector<uint8_t> state(FAX_ENCODE_STATE_SIZE, 0);
    int rc = FaxEncodeInit(state.data(), LONG(p.width), LONG(p.height), 255, ENCODE_CODING_MMR, 600, MemWrite,
                           MemRead, MemSeek, f.Handle());
    if (rc == ENCODE_OK) {
        const uint32_t step = chunk ? chunk : p.height;
        // A height of 900 in chunks of 37 gives 24 full calls and a last one of 12 rows.
        for (uint32_t y = 0; y < p.height && rc == ENCODE_OK; y += step)
            rc = FaxEncodeOut(state.data(), const_cast<uint8_t*>(p.Row(y)), LONG(std::min(step, p.height - y)));
        // Runs after a failed FaxEncodeOut too, to end the page; the earlier error is then kept
        // over this one.
        const int rcFree = FaxEncodeFree(state.data());
        if (rc == ENCODE_OK) rc = rcFree;
    }
    if (result) *result = rc;
    return f.data;
}

}  // namespace mistlan_test
