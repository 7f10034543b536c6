// DrvEnablePDEV with any DEVMODE (in a buffer of exactly dmSize + dmDriverExtra bytes) and any
// printer data "DitherBase", "DitherContrast" and "PrinterDB"; GDIINFO and DEVINFO in buffers of
// the sizes the caller gives.
// Input: flags (1 byte: bit 0 DitherBase, 1 DitherContrast, 2 PrinterDB), then for each value
// present a 16-bit length and its bytes, the GDIINFO and DEVINFO sizes (16 bits each), then the
// DEVMODE (none when empty).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_km.h"

namespace {

struct Reader {
    const uint8_t* d;
    size_t n, at = 0;
    bool Take(size_t k, const uint8_t** p) {
        if (n - at < k) return false;
        *p = d + at;
        at += k;
        return true;
    }
    bool Word(WORD* w) {
        const uint8_t* p;
        if (!Take(2, &p)) return false;
        std::memcpy(w, p, 2);
        return true;
    }
};

void SetValue(HANDLE h, const char16_t* name, bool present, const uint8_t* p, WORD len) {
    static bool had[3];
    int i = name[0] == u'P' ? 2 : name[6] == u'B' ? 0 : 1;
    // Each value goes with its size value, as the stores keep them.
    std::u16string sizeName = std::u16string(name) + u"Size";
    if (present) {
        DWORD n = len;
        SetPrinterDataW(h, const_cast<LPWSTR>(sizeName.c_str()), REG_DWORD, reinterpret_cast<LPBYTE>(&n), 4);
        SetPrinterDataW(h, const_cast<LPWSTR>(name), REG_BINARY, const_cast<uint8_t*>(p), len);
        had[i] = true;
    } else if (had[i]) {
        DeletePrinterDataW(h, const_cast<LPWSTR>(sizeName.c_str()));
        DeletePrinterDataW(h, const_cast<LPWSTR>(name));
        had[i] = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HANDLE printer = KmFuzzPrinter();
    Reader r{data, size};
    const uint8_t* flags;
    if (!r.Take(1, &flags)) return 0;
    const char16_t* names[3] = {u"DitherBase", u"DitherContrast", u"PrinterDB"};
    for (int i = 0; i < 3; ++i) {
        WORD len = 0;
        const uint8_t* p = nullptr;
        bool present = (*flags >> i) & 1;
        if (present && (!r.Word(&len) || !r.Take(len, &p))) return 0;
        SetValue(printer, names[i], present, p, len);
    }
    WORD gdiSize, devSize;
    if (!r.Word(&gdiSize) || !r.Word(&devSize)) return 0;
    std::vector<uint8_t> gdi(gdiSize % 400), dev(devSize % 400);
    std::vector<uint8_t> dm;
    if (r.n - r.at >= 72) {
        WORD dmSize, extra;
        std::memcpy(&dmSize, r.d + r.at + 68, 2);
        std::memcpy(&extra, r.d + r.at + 70, 2);
        dm.assign(static_cast<size_t>(dmSize) + extra, 0);
        std::memcpy(dm.data(), r.d + r.at, std::min(dm.size(), r.n - r.at));
        if (dm.size() < 72) dm.clear();
    }
    HSURF patterns[HS_DDI_MAX];
    WCHAR port[] = u"IP_127.0.0.1", name[] = u"Fuzz Printer";
    DHPDEV p = DrvEnablePDEV(dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()), port, HS_DDI_MAX, patterns,
                             static_cast<ULONG>(gdi.size()), reinterpret_cast<ULONG*>(gdi.data()),
                             static_cast<ULONG>(dev.size()), reinterpret_cast<DEVINFO*>(dev.data()), nullptr, name,
                             printer);
    if (p) {
        auto* pdev = reinterpret_cast<PDEV*>(p);
        BuildPdevHalftone(pdev);
        // The placement of points anywhere stays inside the page bitmap.
        RECTL in{-100000, -5, 100000, 70000}, out;
        PlaceRect(pdev, &in, &out);
        if (out.left < 0 || out.right > pdev->Bitmap.bmWidth || out.top < 0 || out.bottom > pdev->Bitmap.bmHeight)
            std::abort();
        DrvDisablePDEV(p);
    }
    return 0;
}
