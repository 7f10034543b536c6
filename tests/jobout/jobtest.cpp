/*
 * Makes test pages, packs them into the page buffers a job hands over, and checks what comes back
 * against independent tools. Pages hold one bit per pixel with 1 for white in rows of an even
 * number of bytes, while libtiff and PBM data here use 1 for black in rows of whole bytes, so each
 * crossing inverts the bits and changes the row length. Output caught by CaptureSpool is joined by
 * Capture::All and split by ParseStream into command lines and page data. The decoders then turn
 * such data into pages again, which FirstDifference compares with the source. LoadedCopyTest gives
 * a test its own installed copy of the library.
 */
#include "jobtest.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "host.h"
#include "modules.h"

namespace jobtest {

namespace {

// Only makes up a name: two random numbers keep test programs running side by side apart. The
// caller creates the file and removes it.
std::filesystem::path ScratchFile(const std::string& ext) {
    static std::random_device rd;
    return std::filesystem::temp_directory_path() /
           ("jobtest-" + std::to_string(rd()) + std::to_string(rd()) + ext);
}

// Our rows (1 = white, even-byte rows) from rows of a decoder (1 = black, (width + 7) / 8 bytes).
Page FromBlackRows(int width, int height, const uint8_t* data, size_t stride) {
    Page p = BlankPage(width, height);
    const size_t wb = (size_t)p.WidthBytes();
    // A row of 17 pixels has 3 bytes from the decoder and 4 here. The fourth is not copied and
    // stays white from BlankPage. Zero padding bits in the third turn into ones, which is white as
    // well.
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < stride && i < wb; ++i) p.rows[y * wb + i] = (uint8_t)~data[y * stride + i];
    return p;
}

}  // namespace

Page BlankPage(int width, int height) {
    Page p;
    p.width = width;
    p.height = height;
    // The row length follows from the width, so width must be set before this line.
    p.rows.assign((size_t)p.WidthBytes() * height, 0xFF);
    return p;
}

// Draws lines of short thick strokes that resemble print. All choices come from one generator, so
// the same size and seed give the same page, but adding or dropping a single draw changes
// everything after it.
Page TextPage(int width, int height, uint32_t seed) {
    Page p = BlankPage(width, height);
    std::mt19937 rng(seed);
    const int lineHeight = 60, glyph = 26, margin = 120;
    for (int base = margin; base + 40 < height - margin; base += lineHeight) {
        // Lines end at random places, as in a paragraph. The max keeps the divisor above zero on
        // pages no wider than both margins, where the loop below then draws little or nothing.
        int lineEnd = margin + (int)(rng() % (unsigned)std::max(1, width - 2 * margin));
        for (int x0 = margin; x0 + glyph < lineEnd; x0 += glyph + 4) {
            if (rng() % 7 == 0) continue;  // a blank between words
            int strokes = 2 + (int)(rng() % 3);
            for (int s = 0; s < strokes; ++s) {
                bool vertical = rng() % 2;
                int len = 10 + (int)(rng() % 24);
                int sx = x0 + (int)(rng() % 20), sy = base + (int)(rng() % 10);
                for (int t = 0; t < len; ++t)
                    for (int k = 0; k < 4; ++k) {
                        // t runs along the stroke and k across its 4 pixels. A stroke may leave
                        // its cell and overlap its neighbours, and even the page, hence the check
                        // before the pixel is set.
                        int x = vertical ? sx + k : sx + t, y = vertical ? sy + t : sy + k;
                        if (x < width && y < height) p.SetBlack(x, y);
                    }
            }
        }
    }
    return p;
}

// Draws a ramp from black at the top left to white at the bottom right with a 4 by 4 ordered
// dither, which gives many short runs.
Page DitherPage(int width, int height) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Page p = BlankPage(width, height);
    const int wb = p.WidthBytes();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &p.rows[(size_t)y * wb];
        for (int x = 0; x < width; ++x) {
            // The product is formed in 64 bits so that large pages cannot overflow it. The result
            // stays below 255.
            int gray = (int)((long long)(x + y) * 255 / (width + height));
            // Scales the gray to 0 to 16 and leaves the pixel white if it beats the threshold.
            // Gray 0 beats none, so the area is black; gray 128 gives 8 and beats the thresholds 0
            // to 7, half of the cell; gray 254 gives 16 and beats all.
            if (gray * 17 / 256 > bayer[y % 4][x % 4]) continue;
            row[x / 8] &= (uint8_t)~(0x80 >> (x % 8));
        }
    }
    return p;
}

// Alternating bits, shifted by one on every other row, make each pixel differ from its neighbours
// beside and above it. The padding bits carry the pattern too.
Page CheckerPage(int width, int height) {
    Page p = BlankPage(width, height);
    const int wb = p.WidthBytes();
    for (int y = 0; y < height; ++y) std::memset(&p.rows[(size_t)y * wb], (y % 2) ? 0x55 : 0xAA, wb);
    return p;
}

// Fills six random rectangles, each up to about a quarter of the page in either direction and
// clipped at the edges. Both sides must be at least 1, as they serve as divisors.
Page BlockPage(int width, int height, uint32_t seed) {
    Page p = BlankPage(width, height);
    std::mt19937 rng(seed);
    for (int r = 0; r < 6; ++r) {
        int x0 = (int)(rng() % (unsigned)width), y0 = (int)(rng() % (unsigned)height);
        int w = 1 + (int)(rng() % (unsigned)std::max(1, width / 4)), h = 1 + (int)(rng() % (unsigned)std::max(1, height / 4));
        for (int y = y0; y < std::min(height, y0 + h); ++y)
            for (int x = x0; x < std::min(width, x0 + w); ++x) p.SetBlack(x, y);
    }
    // A mark in the top left corner makes every turn visible.
    for (int y = 0; y < std::min(height, 5); ++y)
        for (int x = 0; x < std::min(width, 9); ++x) p.SetBlack(x, y);
    return p;
}

// Gives an empty string for equal pages, otherwise a message about the first pixel that differs,
// row by row. Padding bits are not compared. The sizes are checked first, since the pixel loop
// reads both pages by the size of the first.
std::string FirstDifference(const Page& want, const Page& got) {
    if (want.width != got.width || want.height != got.height) {
        std::ostringstream s;
        s << "size " << got.width << "x" << got.height << ", expected " << want.width << "x" << want.height;
        return s.str();
    }
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (want.Pixel(x, y) != got.Pixel(x, y)) {
                std::ostringstream s;
                s << "pixel (" << x << "," << y << ") is " << (got.Pixel(x, y) ? "black" : "white");
                return s.str();
            }
    return "";
}

// Black is 0, so the AND leaves a pixel black if it is black on either page: 0xF0 and 0xCC give
// 0xC0. The result has the size of a, and rows only line up if both pages have the same width.
Page MergePages(const Page& a, const Page& b) {
    Page m = a;
    for (size_t i = 0; i < m.rows.size() && i < b.rows.size(); ++i) m.rows[i] &= b.rows[i];
    return m;
}

// Clears the whole field, so no old characters remain behind a shorter text. Text that is too long
// is cut, and text of chars characters or more leaves no ending zero.
void SetText(WCHAR* field, size_t chars, const std::u16string& text) {
    std::memset(field, 0, chars * sizeof(WCHAR));
    for (size_t i = 0; i < text.size() && i < chars; ++i) field[i] = text[i];
}

// Everything not set here is zero. The bitmap's width, height and row length stay zero until
// BuildPageBuffer fills them in from the page.
PageInfo DefaultInfo(int devId) {
    PageInfo info;
    std::memset(&info, 0, sizeof(info));
    info.DevId = devId;
    info.iBmpHdr.bmPlanes = 1;
    info.iBmpHdr.bmBitsPixel = 1;
    info.dmLogPixels = 600;
    SetText(info.DriverName, 46, u"Qov Plenaro R2760");
    return info;
}

PageHeader DefaultHeader(const Page& page) {
    PageHeader h;
    std::memset(&h, 0, sizeof(h));
    h.Resolution = 600;
    // The fields have 16 bits, so a page side may be at most 32767.
    h.Width = (INT16)page.width;
    h.Height = (INT16)page.height;
    h.CopyNum = 1;
    h.ZoomOutputPaper = -1;
    h.ZoomNumber = 100;
    return h;
}

// Lays out one page as a job passes it: info, header and bitmap header at their fixed offsets,
// then the rows from PAGE_RECORD_SIZE on. The sizes in all three records are taken from the page,
// whatever the caller had put there. Both records are changed in local copies only, so a test can
// reuse its own.
std::vector<uint8_t> BuildPageBuffer(const PageInfo& infoIn, PageHeader header, const Page& page) {
    PageInfo info = infoIn;
    info.iBmpHdr.bmWidth = page.width;
    info.iBmpHdr.bmHeight = page.height;
    info.iBmpHdr.bmWidthBytes = page.WidthBytes();
    // The length counts the bitmap with its headers: 14 bytes of file header, 40 of info header
    // and two palette entries of 4.
    header.Length = (INT32)(62 + page.rows.size());
    PageBitmapHeader bmp;
    std::memset(&bmp, 0, sizeof(bmp));
    bmp.bfType[0] = 'B';
    bmp.bfType[1] = 'M';
    bmp.bfSize = (UINT32)(page.rows.size() + 62);
    bmp.bfOffBits = 62;
    bmp.biSize = 40;
    bmp.biWidth = page.width;
    bmp.biHeight = page.height;
    bmp.biPlanes = 1;
    bmp.biBitCount = 1;
    bmp.biSizeImage = (UINT32)page.rows.size();
    bmp.biXPelsPerMeter = bmp.biYPelsPerMeter = 7874;
    // Palette entry 0 stays black and entry 1 becomes white, in line with 1 being white in the
    // rows.
    bmp.bmiColors[4] = bmp.bmiColors[5] = bmp.bmiColors[6] = 0xFF;
    // The buffer starts as zeros, so gaps between the records are defined bytes.
    std::vector<uint8_t> buf(PAGE_RECORD_SIZE + page.rows.size());
    std::memcpy(buf.data(), &info, sizeof(info));
    std::memcpy(buf.data() + PAGE_HEADER_OFFSET, &header, sizeof(header));
    std::memcpy(buf.data() + PAGE_BITMAP_OFFSET, &bmp, sizeof(bmp));
    // An empty vector may give a null pointer, which memcpy must not get even for a size of zero.
    if (!page.rows.empty()) std::memcpy(buf.data() + PAGE_RECORD_SIZE, page.rows.data(), page.rows.size());
    return buf;
}

std::string Capture::All() const {
    std::string s;
    for (const auto& b : blocks) s.append(b.begin(), b.end());
    return s;
}

// Stands in for the real spool call: the device handle is in truth a pointer to the test's
// Capture, which must outlive the job. Each call becomes a block of its own, copied, so tests can
// see how the output was divided.
void WINAPI CaptureSpool(HANDLE PrtDev, LPVOID lpData, DWORD dwSize) {
    auto* c = static_cast<Capture*>(PrtDev);
    const auto* p = static_cast<const uint8_t*>(lpData);
    c->blocks.emplace_back(p, p + dwSize);
}

// Walks the stream once, taking text line by line and page data by its announced length. The data
// may contain line breaks or brackets of its own, so its end cannot be searched for. On an error
// the pages and lines read so far stay in the result.
ParsedStream ParseStream(const std::string& s) {
    ParsedStream out;
    std::vector<std::string> pending;
    long long gdiLength = -1;
    size_t pos = 0;
    while (pos < s.size()) {
        if (s.compare(pos, 8, "PICDATA[") == 0 || s.compare(pos, 8, "TIFDATA[") == 0) {
            // Requires a length line since the previous page, and room for the opener, the data
            // and the three closing bytes, before anything is copied.
            if (gdiLength < 0 || pos + 8 + (size_t)gdiLength + 3 > s.size()) {
                out.error = "page data without a fitting GDILENGTH at " + std::to_string(pos);
                return out;
            }
            PageBlock b;
            b.opener = s.substr(pos, 8);
            b.linesBefore = pending;
            pending.clear();
            b.data.assign(s.begin() + (long)(pos + 8), s.begin() + (long)(pos + 8 + gdiLength));
            pos += 8 + (size_t)gdiLength;
            if (s.compare(pos, 3, "]\r\n") != 0) {
                out.error = "page data not closed by \"]\\r\\n\" at " + std::to_string(pos);
                return out;
            }
            pos += 3;
            out.pages.push_back(std::move(b));
            // A page cannot inherit the length of the one before; each needs its own line.
            gdiLength = -1;
            continue;
        }
        // Lines keep their line end. A last one without it runs to the end of the stream, so every
        // pass moves forward.
        size_t end = s.find("\r\n", pos);
        std::string line = end == std::string::npos ? s.substr(pos) : s.substr(pos, end + 2 - pos);
        pos += line.size();
        // The number starts after the 21 characters of the prefix, and atoll stops at the line
        // end.
        if (line.rfind("@PJL SET GDILENGTH = ", 0) == 0) gdiLength = std::atoll(line.c_str() + 21);
        out.lines.push_back(line);
        pending.push_back(line);
    }
    // Whatever followed the last page. Without any page this is the whole stream.
    out.trailer = pending;
    out.ok = true;
    return out;
}

// Takes the first line with the prefix, cuts up to the first equals sign after it, and trims.
// Prefix "@PJL SET GDILENGTH" on "@PJL SET GDILENGTH = 120" gives "120". A missing line and an
// empty value both give an empty string; CountLines tells them apart.
std::string FindValue(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) {
            std::string v = l.substr(prefix.size());
            size_t eq = v.find('=');
            if (eq != std::string::npos) v = v.substr(eq + 1);
            while (!v.empty() && v.front() == ' ') v.erase(v.begin());
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
            return v;
        }
    return "";
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Wraps bare T.6 data in a TIFF with one strip, so that DecodeTiff can do the decoding. The data
// has no size of its own, so width and height must be those it was coded with. On failure, out is
// left alone and error holds the reason.
bool DecodeMmr(const std::vector<uint8_t>& mmr, int width, int height, Page* out, std::string* error) {
    auto path = ScratchFile(".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
        *error = "libtiff cannot write " + path.string();
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // Puts all rows in one strip, which DecodeTiff insists on.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Writes the bytes as they are, past libtiff's own encoder. The cast is needed because the
    // call takes a pointer that is not const.
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(mmr.data()), (tmsize_t)mmr.size());
    // Closing writes the directory, so the file can only be read after this.
    TIFFClose(t);
    std::vector<Page> pages;
    bool ok = DecodeTiff(ReadFileBytes(path), &pages, error);
    std::filesystem::remove(path);
    if (!ok) return false;
    if (pages.size() != 1) {
        *error = "one page expected";
        return false;
    }
    *out = std::move(pages[0]);
    return true;
}

// Gives libtiff's own coding of a page as a bare strip, without the TIFF around it. It writes a
// file through the encoder, then opens it again and reads the strip undecoded.
bool EncodeG4WithLibtiff(const Page& page, std::vector<uint8_t>* raw, std::string* error) {
    auto path = ScratchFile(".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
        *error = "libtiff cannot write " + path.string();
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)page.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)page.height);
    const size_t stride = (size_t)(page.width + 7) / 8;
    std::vector<uint8_t> rows(stride * page.height);
    for (int y = 0; y < page.height; ++y)
        for (size_t i = 0; i < stride; ++i) rows[y * stride + i] = (uint8_t)~page.rows[(size_t)y * page.WidthBytes() + i];
    bool ok = TIFFWriteEncodedStrip(t, 0, rows.data(), (tmsize_t)rows.size()) >= 0;
    // The strip is complete on disk only after closing, hence the second opening for the reading.
    TIFFClose(t);
    if (ok) {
        t = TIFFOpen(path.c_str(), "r");
        ok = t != nullptr;
        if (t) {
            // Receives a pointer to an array that belongs to the open TIFF, so it is used before
            // the close and not freed.
            uint64_t* counts = nullptr;
            TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
            raw->assign(counts ? counts[0] : 0, 0);
            ok = counts && TIFFReadRawStrip(t, 0, raw->data(), (tmsize_t)raw->size()) == (tmsize_t)raw->size();
            TIFFClose(t);
        }
    }
    std::filesystem::remove(path);
    if (!ok) *error = "libtiff could not encode the page";
    return ok;
}

// Decodes every page of a TIFF and adds it to pages. Earlier entries stay, also when a later page
// fails, so callers wanting only this file pass an empty vector. The bytes go through a scratch
// file that is removed on each way out.
bool DecodeTiff(const std::vector<uint8_t>& tiff, std::vector<Page>* pages, std::string* error) {
    auto path = ScratchFile(".tif");
    WriteFileBytes(path, tiff);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) {
        std::filesystem::remove(path);
        *error = "libtiff cannot open the TIFF";
        return false;
    }
    bool ok = true;
    // Opening has already read the first directory, so the check for another one comes after the
    // page.
    do {
        uint32_t w = 0, h = 0;
        uint16_t compression = 0, photometric = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        if (compression != COMPRESSION_CCITTFAX4 || photometric != PHOTOMETRIC_MINISWHITE || TIFFNumberOfStrips(t) != 1) {
            *error = "page " + std::to_string(pages->size()) + ": not one T.6 WhiteIsZero strip";
            ok = false;
            break;
        }
        const size_t stride = (w + 7) / 8;
        std::vector<uint8_t> buf(stride * h + 16);
        tmsize_t got = TIFFReadEncodedStrip(t, 0, buf.data(), (tmsize_t)buf.size());
        // A result of -1 for an error and a short strip are both caught here, before the rows are
        // used.
        if (got != (tmsize_t)(stride * h)) {
            *error = "page " + std::to_string(pages->size()) + ": libtiff decoded " + std::to_string((long long)got) +
                     " bytes, expected " + std::to_string(stride * h);
            ok = false;
            break;
        }
        pages->push_back(FromBlackRows((int)w, (int)h, buf.data(), stride));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    std::filesystem::remove(path);
    return ok;
}

// Turns or mirrors a page with the external program, as a reference. The option text goes into the
// command unquoted, so it may hold several options. The files have fixed names in scratch and stay
// there, so calls sharing that folder must not overlap.
bool Pamflip(const Page& page, const std::string& how, const std::filesystem::path& scratch, Page* out,
             std::string* error) {
    const size_t stride = (size_t)(page.width + 7) / 8;
    std::vector<uint8_t> pbm;
    std::string head = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    pbm.insert(pbm.end(), head.begin(), head.end());
    for (int y = 0; y < page.height; ++y)
        for (size_t i = 0; i < stride; ++i) pbm.push_back((uint8_t)~page.rows[(size_t)y * page.WidthBytes() + i]);
    auto in = scratch / "flip-in.pbm", res = scratch / "flip-out.pbm";
    WriteFileBytes(in, pbm);
    std::string dummy;
    int rc = plenaro_test::RunCommand("pamflip " + how + " '" + in.string() + "' > '" + res.string() + "' 2>/dev/null", &dummy);
    if (rc != 0) {
        *error = "pamflip " + how + " failed";
        return false;
    }
    auto bytes = ReadFileBytes(res);
    // P4 header: magic, width, height, one whitespace, then the rows.
    size_t pos = 2;
    int values[2] = {0, 0};
    for (int v = 0; v < 2; ++v) {
        // Skips white space and comments before each number. For "P4", a line break, "16 8" and a
        // line break, the values become 16 and 8 and pos stops at index 7.
        while (pos < bytes.size() && (isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            else
                ++pos;
        }
        while (pos < bytes.size() && isdigit(bytes[pos])) values[v] = values[v] * 10 + (bytes[pos++] - '0');
    }
    // Exactly one byte separates the header from the rows. Skipping more white space would swallow
    // pixel bytes that happen to look like it.
    ++pos;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4') {
        *error = "pamflip did not write a raw PBM";
        return false;
    }
    // The size comes from the output's header, since a quarter turn swaps width and height.
    const size_t outStride = (size_t)(values[0] + 7) / 8;
    if (bytes.size() < pos + outStride * values[1]) {
        *error = "pamflip output is short";
        return false;
    }
    *out = FromBlackRows(values[0], values[1], bytes.data() + pos, outStride);
    return true;
}

// Computes the expected digest outside the library. An MD5 of a text containing the length gives
// 16 key bytes, and the same bytes with 0x36 applied give 16 more. The password, filled with zeros
// or cut to 32 bytes, is combined with them by XOR, which makes 64 upper case hex digits. It
// stands in single quotes in the command, so it must not contain one.
std::string DigestOracle(const std::string& password, long long length) {
    return plenaro_test::CommandOutputLine(
        "python3 -c \"import hashlib,sys;k=hashlib.md5(('Pelvorn'+sys.argv[2]+'9461').encode()).digest();"
        "key=k+bytes(b^0x36 for b in k);pw=sys.argv[1].encode().ljust(32,b'\\0');"
        "print(bytes(a^b for a,b in zip(pw,key)).hex().upper())\" '" + password + "' " + std::to_string(length));
}

// Lists the files left anywhere below the folder whose names start with one of the prefixes, case
// included. A folder that does not exist gives an empty list, and the order is that of the
// directory walk.
std::vector<std::filesystem::path> JobTempFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        for (const char* prefix : {"Rot", "Fax", "Tif", "Mmr", "Tmp", "18R"})
            if (name.rfind(prefix, 0) == 0) {
                found.push_back(e.path());
                break;
            }
    }
    return found;
}

// Tells whether the bytes occur in the file root, or in some file below it if it is a folder. Each
// file is read whole and searched alone, so text split over two files is not found.
bool TreeContains(const std::filesystem::path& root, const std::string& bytes) {
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return false;
    auto check = [&](const std::filesystem::path& p) {
        auto data = ReadFileBytes(p);
        return std::search(data.begin(), data.end(), bytes.begin(), bytes.end()) != data.end();
    };
    if (std::filesystem::is_regular_file(root, ec)) return check(root);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && check(e.path())) return true;
    return false;
}

void LoadedCopyTest::SetUp() {
    MachineTest::SetUp();
    // The folder lies on the test's own drive C, so the base class must be set up first. LoadCopy
    // names the same place by its Windows path.
    folder_ = DriveC("Program Files/Qov/Job");
    std::filesystem::create_directories(folder_);
    // The test build: the same library with the hooks the tests call.
    std::filesystem::copy_file(plenaro_test::BinDir() / "testbuild" / "Kelbrin.dll", folder_ / "Kelbrin.dll");
}

void LoadedCopyTest::TearDown() {
    // The library is released before the base class is torn down, as its file lies on the test's
    // drive. The handle is null in tests that never loaded it.
    if (lib_) FreeLibrary(lib_);
    MachineTest::TearDown();
}

// Loading is left to the test, so it can prepare files or settings first. A failed ASSERT only
// leaves this function; the test itself goes on unless it checks for the failure.
void LoadedCopyTest::LoadCopy() {
    lib_ = LoadLibraryW(u"C:\\Program Files\\Qov\\Job\\Kelbrin.dll");
    ASSERT_NE(lib_, nullptr) << "the copy must load (its RPATH finds the libraries it links)";
}

}  // namespace jobtest
