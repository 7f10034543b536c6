// TiffEncode*: one T.6 strip per page in a multi-page little-endian TIFF, all through callbacks.
// Each page is written as header (first page only), strip, IFD; the IFD is linked into the
// chain only after it is complete, so a failed page never leaves a broken chain behind.
#include <cstring>
#include <new>

#include "encode_page.h"
#include "state_block.h"

using namespace mistlan;

namespace {

constexpr uint32_t kTailTag = 0x4C494154u;  // the block remembers where the last page's chain ends
constexpr size_t kTailOffset = 32;

// Kept in the block between pages so that the next page need not walk the IFD chain.
struct Tail {
    uint32_t tag;
    uint32_t linkPos;  // file offset of the last next-IFD field (0 in the file)
    uint32_t endPos;   // file size after that page
    uint32_t reserved;
    HANDLE file;
};
static_assert(TIFF_ENCODE_STATE_SIZE >= kTailOffset + sizeof(Tail));

constexpr uint16_t kEntries = 14;
constexpr uint32_t kIfdBytes = 2 + kEntries * 12 + 4;
constexpr uint32_t kIfdBlock = kIfdBytes + 16;  // IFD, then the two resolution rationals
constexpr uint32_t kMaxPos = 0x7FFFFFFFu;       // positions the seek callback can reach
constexpr uint32_t kMaxChain = 1u << 20;

void Le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
    Le16(p, v & 0xFFFF);
    Le16(p + 2, v >> 16);
}
uint32_t Rd16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
uint32_t Rd32(const uint8_t* p) { return Rd16(p) | Rd16(p + 2) << 16; }

struct TiffState {
    PageCoder page;
    EncoderReadCallback read;
    EncoderSeekCallback seek;
    EncoderWriteCallback write;
    HANDLE file;
    uint32_t width, height, resolution;
    uint32_t base = 0;        // file size when the page began
    uint32_t stripStart = 0;  // first byte of the strip
    uint32_t linkPos = 0;     // the next-IFD field that will point at this page's IFD

    TiffState(LONG w, LONG h, SHORT res, EncoderWriteCallback wr, EncoderReadCallback rd,
              EncoderSeekCallback sk, HANDLE f)
        : page(uint32_t(w), uint32_t(h), wr, f), read(rd), seek(sk), write(wr), file(f),
          width(uint32_t(w)), height(uint32_t(h)), resolution(uint32_t(res)) {}

    bool SeekTo(uint32_t pos) { return seek(file, LONG(pos), 0) == LONG(pos); }
    bool ReadAt(uint32_t pos, void* buf, DWORD n) { return read && SeekTo(pos) && read(file, buf, n); }
};

Tail LoadTail(const void* block) {
    Tail t;
    std::memcpy(&t, static_cast<const uint8_t*>(block) + kTailOffset, sizeof t);
    return t;
}

void StoreTail(void* block, const Tail& t) {
    std::memcpy(static_cast<uint8_t*>(block) + kTailOffset, &t, sizeof t);
}

bool IsOurHeader(const uint8_t* h) { return h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0; }

// Finds the next-IFD field that ends the chain of a file of `end` bytes.
int FindChainEnd(TiffState& s, uint32_t end, uint32_t* link) {
    uint8_t hdr[8];
    if (end < 8 || !s.ReadAt(0, hdr, 8)) return end < 8 ? ENCODE_ERROR_FORMAT : ENCODE_ERROR_READ;
    if (!IsOurHeader(hdr)) return ENCODE_ERROR_FORMAT;
    uint32_t pos = 4;
    uint32_t off = Rd32(hdr + 4);
    for (uint32_t steps = 0; off != 0; ++steps) {
        // Our pages always follow the one before, which also ends any loop.
        if (steps >= kMaxChain || off <= pos || off > end - 2) return ENCODE_ERROR_FORMAT;
        uint8_t n[2];
        if (!s.ReadAt(off, n, 2)) return ENCODE_ERROR_READ;
        const uint64_t next = uint64_t(off) + 2 + 12ull * Rd16(n);
        if (next + 4 > end) return ENCODE_ERROR_FORMAT;
        uint8_t v[4];
        if (!s.ReadAt(uint32_t(next), v, 4)) return ENCODE_ERROR_READ;
        pos = uint32_t(next);
        off = Rd32(v);
    }
    *link = pos;
    return ENCODE_OK;
}

// Where the previous page's chain ends: from the block when it still describes this file.
int FindLink(TiffState& s, const Tail& tail, uint32_t end, uint32_t* link) {
    if (tail.tag == kTailTag && tail.file == s.file && tail.endPos == end && tail.linkPos + 4 <= end) {
        if (!s.read) {
            *link = tail.linkPos;
            return ENCODE_OK;
        }
        uint8_t hdr[4], v[4];
        if (s.ReadAt(0, hdr, 4) && IsOurHeader(hdr) && s.ReadAt(tail.linkPos, v, 4) && Rd32(v) == 0) {
            *link = tail.linkPos;
            return ENCODE_OK;
        }
    }
    if (!s.read) return ENCODE_ERROR_PARAMETER;
    return FindChainEnd(s, end, link);
}

int Begin(TiffState& s, const Tail& tail) {
    const LONG end = s.seek(s.file, 0, 2);
    if (end < 0) return ENCODE_ERROR_SEEK;
    s.base = uint32_t(end);
    if (end == 0) {
        const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        s.page.sink.Put(header, sizeof header);
        s.linkPos = 4;
        s.stripStart = 8;
        return ENCODE_OK;
    }
    if (int rc = FindLink(s, tail, s.base, &s.linkPos)) return rc;
    if (s.seek(s.file, 0, 2) != end) return ENCODE_ERROR_SEEK;
    s.stripStart = s.base;
    return ENCODE_OK;
}

struct Entry {
    uint16_t tag, type;
    uint32_t value;
};

int Complete(TiffState& s, Tail* tail) {
    if (int rc = s.page.End()) return rc;
    const uint64_t stripEnd = uint64_t(s.base) + s.page.sink.Written();
    const uint64_t ifd64 = (stripEnd + 1) & ~1ull;  // IFDs start on a word boundary
    if (ifd64 + kIfdBlock > kMaxPos) return ENCODE_ERROR_WRITE;
    const uint32_t ifd = uint32_t(ifd64);
    const uint32_t rational = ifd + kIfdBytes;
    enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };
    const Entry entries[kEntries] = {
        {256, kLong, s.width},                              // ImageWidth
        {257, kLong, s.height},                             // ImageLength
        {258, kShort, 1},                                   // BitsPerSample
        {259, kShort, 4},                                   // Compression: T.6
        {262, kShort, 0},                                   // Photometric: WhiteIsZero
        {266, kShort, 1},                                   // FillOrder: most significant bit first
        {273, kLong, s.stripStart},                         // StripOffsets
        {277, kShort, 1},                                   // SamplesPerPixel
        {278, kLong, s.height},                             // RowsPerStrip
        {279, kLong, uint32_t(stripEnd - s.stripStart)},    // StripByteCounts
        {282, kRational, rational},                         // XResolution
        {283, kRational, rational + 8},                     // YResolution
        {293, kLong, 0},                                    // T6Options
        {296, kShort, 2},                                   // ResolutionUnit: inch
    };
    uint8_t block[1 + kIfdBlock] = {};
    const uint32_t pad = uint32_t(ifd64 - stripEnd);
    uint8_t* p = block + pad;
    Le16(p, kEntries);
    for (uint16_t k = 0; k < kEntries; ++k) {
        uint8_t* e = p + 2 + 12 * k;
        Le16(e, entries[k].tag);
        Le16(e + 2, entries[k].type);
        Le32(e + 4, 1);
        if (entries[k].type == kShort)
            Le16(e + 8, entries[k].value);
        else
            Le32(e + 8, entries[k].value);
    }
    // next-IFD offset stays 0: this page is the last until another is linked after it
    uint8_t* r = p + kIfdBytes;
    Le32(r, s.resolution);
    Le32(r + 4, 1);
    Le32(r + 8, s.resolution);
    Le32(r + 12, 1);
    if (!s.write(s.file, block, pad + kIfdBlock)) return ENCODE_ERROR_WRITE;

    uint8_t link[4];
    Le32(link, ifd);
    if (!s.SeekTo(s.linkPos)) return ENCODE_ERROR_SEEK;
    const BOOL linked = s.write(s.file, link, 4);
    const LONG end = s.seek(s.file, 0, 2);
    if (!linked) return ENCODE_ERROR_WRITE;
    if (end != LONG(ifd + kIfdBlock)) return ENCODE_ERROR_SEEK;
    *tail = Tail{kTailTag, ifd + kIfdBytes - 4, ifd + kIfdBlock, 0, s.file};
    return ENCODE_OK;
}

}  // namespace

DLLEXPORT int WINAPI TiffEncodeInit(LPVOID pState, LONG lWidth, LONG lHeight, BYTE fill, SHORT sCoding,
                                    SHORT sResolution, EncoderWriteCallback pfnWrite,
                                    EncoderReadCallback pfnRead, EncoderSeekCallback pfnSeek, HANDLE hFile) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    delete LiveState<TiffState>(pState);
    SetLiveState(pState, nullptr);
    if (int rc = CheckPageArgs(pState, lWidth, lHeight, sCoding, pfnWrite)) return rc;
    if (!pfnSeek || sResolution <= 0) return ENCODE_ERROR_PARAMETER;
    TiffState* s = new (std::nothrow) TiffState(lWidth, lHeight, sResolution, pfnWrite, pfnRead, pfnSeek, hFile);
    if (!s) return ENCODE_ERROR_MEMORY;
    int rc = s->page.Start();
    if (rc == ENCODE_OK) rc = Begin(*s, LoadTail(pState));
    if (rc != ENCODE_OK) {
        delete s;
        return rc;
    }
    SetLiveState(pState, s);
    return ENCODE_OK;
}

DLLEXPORT int WINAPI TiffEncodeOut(LPVOID pState, LPBYTE lpRows, LONG lRows) {
    return LiveRows<TiffState>(pState, lpRows, lRows);
}

DLLEXPORT int WINAPI TiffEncodeFree(LPVOID pState) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    TiffState* s = LiveState<TiffState>(pState);
    if (!s) return ENCODE_ERROR_STATE;
    Tail tail{};
    const int rc = Complete(*s, &tail);
    delete s;
    SetLiveState(pState, nullptr);
    StoreTail(pState, tail);
    return rc;
}
