// XChgImage with page records whose sizes, widths and flags come from the input. The buffer handed
// over is exactly cBuf bytes, so any read past it is caught.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "job_testhook.h"
#include "kelbrin_job.h"
#include "fuzz_machine.h"
#include "plat/testing.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    template <typename T>
    T Take() {
        T v{};
        size_t k = std::min(sizeof(T), n);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

void WINAPI Discard(HANDLE, LPVOID, DWORD) {}

std::filesystem::path g_root;

// No temporary file of a job may outlive it, whatever its pages were.
void CheckNoJobFileLeft() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(g_root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        for (const char* prefix : {"Rot", "Fax", "Tif", "Mmr", "Tmp", "18R"})
            if (name.rfind(prefix, 0) == 0) {
                std::fprintf(stderr, "temporary file left: %s\n", e.path().c_str());
                std::abort();
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = FuzzRoot();
    PlatTestReset(g_root.c_str());
    // A job's 100 MiB spool buffer would cost more than the pages: a small one is flushed more often.
    JobTestSetSpoolSize(64 * 1024);
    // Likewise the 16 MiB work block of a page; pages then also take several blocks.
    JobTestSetBlockLimit(16 * 1024);
    // The digest loads and releases the codec library for every job; a library unloaded would take
    // its coverage counters away from under the fuzzer, so one reference is held for the whole run.
    LoadLibraryW(u"Hollant.dll");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    if (!InitializeImage(u"fuzz", Discard, nullptr)) return 0;
    const int pages = 1 + (r.Take<uint8_t>() % 3);
    for (int i = 0; i < pages && r.n > 0; ++i) {
        // Every kind: printer (11 and above), fax 1, TIFF device 3, the unused ones and negatives.
        static const int devIds[] = {208, 1, 3, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 1, 3, 1, 3};
        PageInfo info{};
        info.DevId = devIds[r.Take<uint8_t>() % std::size(devIds)];
        info.BmpRotate = (INT16)(r.Take<uint8_t>() % 6) - 1;
        PageHeader h{};
        // Sizes kept small so that a run stays fast, but signed and zero ones included.
        h.Width = (INT16)(r.Take<int16_t>() % 700);
        h.Height = (INT16)(r.Take<int16_t>() % 700);
        h.MultPagePrint = (r.Take<uint8_t>() & 1) ? PH_MULTPAGE_BOOKLET : 0;
        h.Coding = (INT16)(r.Take<uint8_t>() % 4);
        static const INT16 resolutions[] = {200, 300, 400, 600, 0, -300, 1200};
        h.Resolution = resolutions[r.Take<uint8_t>() % std::size(resolutions)];
        h.Orient = (INT16)(r.Take<uint8_t>() % 3);
        h.Paper = (INT16)(r.Take<uint8_t>() % 30);
        h.Staple = (INT16)(r.Take<int8_t>());
        h.Punch = (INT16)(r.Take<int8_t>());
        h.Angle = (INT16)(r.Take<int16_t>());
        h.CopyNum = r.Take<int16_t>();
        const int lengthSkew = r.Take<int8_t>() % 5 == 0 ? r.Take<int8_t>() : 0;
        const int cbufSkew = r.Take<int8_t>() % 5 == 0 ? r.Take<int8_t>() : 0;
        long widthBytes = h.Width > 0 ? ((h.Width + 15) / 16) * 2 : 0;
        long rows = h.Height > 0 ? widthBytes * h.Height : 0;
        h.Length = (INT32)(62 + rows + lengthSkew);
        long cBuf = PAGE_RECORD_SIZE + rows + cbufSkew;
        if (cBuf < 0) cBuf = 0;
        std::vector<uint8_t> buf((size_t)cBuf, 0xFF);
        if (buf.size() >= PAGE_RECORD_SIZE) {
            std::memcpy(buf.data(), &info, sizeof(info));
            std::memcpy(buf.data() + PAGE_HEADER_OFFSET, &h, sizeof(h));
            for (size_t k = PAGE_RECORD_SIZE; k < buf.size() && r.n > 0; ++k) buf[k] = r.Take<uint8_t>();
        } else {
            for (auto& b : buf) b = r.Take<uint8_t>();
        }
        XChgImage(buf.empty() ? nullptr : buf.data(), (DWORD)buf.size());
    }
    // The digest loads the codec library: asked for by one input in four.
    WCHAR digest[65] = {};
    TerminateImage(r.Take<uint8_t>() % 4 == 0 ? digest : nullptr);
    CheckNoJobFileLeft();
    return 0;
}
