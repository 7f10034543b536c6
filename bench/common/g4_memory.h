/*
 * Runs libtiff on a byte vector instead of a file, so G4 pages are written and read without disk
 * access. The callbacks share one MemFile through the handle libtiff passes back, and each read,
 * write or seek moves its position. After an open for writing, SetG4Fields has to run before the
 * strip is written. Encoding returns the finished file's size; decoding wraps the raw data in such
 * a file and then opens it again for reading.
 */
#pragma once
// libtiff's G4 encoder writing a page to memory (the outside anchor of page benchmarks), and its
// decoder reading one back.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench_common {

struct MemFile {
    std::vector<uint8_t> data;
    toff_t pos = 0;
};
inline tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // With 100 bytes held and the position at 90, a request for 20 yields 10; a position past the
    // end yields 0 rather than a negative count.
    tsize_t avail = (tsize_t)m->data.size() - (tsize_t)m->pos;
    n = std::min(n, std::max<tsize_t>(avail, 0));
    std::memcpy(buf, m->data.data() + m->pos, (size_t)n);
    m->pos += n;
    return n;
}
inline tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // Grows only when the write ends past the current end, so going back to change earlier bytes
    // keeps the size.
    if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
    std::memcpy(m->data.data() + m->pos, buf, (size_t)n);
    m->pos += n;
    return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) m->pos = off;
    else if (whence == SEEK_CUR) m->pos += off;
    else m->pos = m->data.size() + off;
    return m->pos;
}
inline int MemClose(thandle_t) { return 0; }
inline toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Returning 0 declines mapping, so libtiff reads through MemRead.
inline int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void MemUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* OpenMem(MemFile* m, const char* mode) {
    return TIFFClientOpen("mem", mode, m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

inline void SetG4Fields(TIFF* t, int width, int height) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds the whole page, which is why the callers use strip 0 alone.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
}

// libtiff's G4 encoding of rows with 0 = white (WhiteIsZero); the TIFF file's size.
inline size_t EncodeG4(const std::vector<uint8_t>& rows, int width, int height) {
    MemFile m;
    m.data.reserve(1 << 22);
    TIFF* t = OpenMem(&m, "w");
    SetG4Fields(t, width, height);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(rows.data()), (tmsize_t)rows.size());
    // Closing also writes the directory, so the size is taken only afterwards.
    TIFFClose(t);
    benchmark::DoNotOptimize(m.data.data());
    return m.data.size();
}

// Raw T.6 data of a page decoded by libtiff (rows of (width + 7) / 8 bytes, 0 = white).
inline bool DecodeG4(const std::vector<uint8_t>& raw, int width, int height, std::vector<uint8_t>* rows) {
    MemFile m;
    TIFF* t = OpenMem(&m, "w");
    SetG4Fields(t, width, height);
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(raw.data()), (tmsize_t)raw.size());
    TIFFClose(t);
    // Writing moved the position, and reading has to begin at the header.
    m.pos = 0;
    t = OpenMem(&m, "r");
    if (!t) return false;
    rows->assign((size_t)(width + 7) / 8 * height, 0);
    bool ok = TIFFReadEncodedStrip(t, 0, rows->data(), (tmsize_t)rows->size()) >= 0;
    TIFFClose(t);
    return ok;
}

}  // namespace bench_common
