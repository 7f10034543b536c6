// Layer pieces a printer driver's user-interface module relies on: module resources, the user
// locale, GUIDs, fonts of the screen, the active window and parents, a printer's DEVMODE and
// connection, "name,LocalsplOnly", and the spooler's impersonation calls.
#include <windows.h>
#include <combaseapi.h>
#include <winspool.h>
#include <winsplp.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_gdi.h"
#include "plat/test_locale.h"

namespace {

// The tests call the Win32 functions on a simulated machine and check results, returned sizes and
// last-error codes; where a test needs a certain locale, font, window or printer, a PlatTest call
// puts it there first. Load and CountFonts wrap the string and font calls so that a test can state
// its expectation in one line. Printer tests use a derived fixture that adds one printer before
// each test. Its Open returns a handle that the test must close, and Info2 reads the printer's
// data through such a handle.
class DriverHostTest : public plenaro_test::MachineTest {};

// The text is cut by the returned count, not by looking for a terminator, so a wrong count shows
// up as '#' or missing characters. An id without text gives a count of 0 and thus an empty string.
std::u16string Load(UINT id, int cap = 256) {
    std::vector<WCHAR> buf(cap + 1, u'#');
    int n = LoadStringW(nullptr, id, buf.data(), cap);
    return std::u16string(buf.data(), n);
}

TEST_F(DriverHostTest, StringTableOfTheProgram) {
    EXPECT_EQ(Load(100), u"Hello");
    EXPECT_EQ(Load(101), u"two parts\tand \"quotes\" and \"doubled\"");
    EXPECT_EQ(Load(115), u"last of a block");
    EXPECT_EQ(Load(116), u"first of the next");
    EXPECT_EQ(Load(200), u"日本語のテキスト");
    EXPECT_EQ(Load(300), u"あ");
    // Ids 201 and 102 fall into the same blocks of 16 as the existing 200 and 101, so finding a
    // block is not enough; the entry itself must be empty.
    EXPECT_EQ(Load(201), u"");
    EXPECT_EQ(Load(102), u"");
    EXPECT_EQ(Load(5000), u"");
    // Cut to the buffer with a terminator.
    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    // The returned count leaves out the terminator: a buffer of 4 holds "Hel" and the closing
    // zero.
    EXPECT_EQ(LoadStringW(nullptr, 100, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"Hel");
    // A buffer size of 0 gives a pointer to the text in the module.
    const WCHAR* direct = nullptr;
    // The address of the pointer is passed as if it were the buffer. Strings in the module need
    // not end in a zero, so the returned 5 is the only guide to where this one stops.
    EXPECT_EQ(LoadStringW(nullptr, 100, reinterpret_cast<LPWSTR>(&direct), 0), 5);
    EXPECT_EQ(std::u16string(direct, 5), u"Hello");
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 100, small, 4), 3);
}

TEST_F(DriverHostTest, FindResourceByIdNameAndLanguage) {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(7), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), 11u);
    HGLOBAL g = LoadResource(nullptr, r);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::memcmp(LockResource(g), "blob bytes\n", 11), 0);
    EXPECT_NE(FindResourceW(nullptr, u"namedblob", RT_RCDATA), nullptr);
    // A name made of # and digits stands for the numeric id, so this finds the same resource as id
    // 7.
    EXPECT_NE(FindResourceW(nullptr, u"#7", RT_RCDATA), nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(8), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The error tells which part was missing: in the lookup before, the type exists but not the
    // name; here the type itself is absent.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // Strings live in blocks of 16: id 300 is in block 19, in Japanese only.
    EXPECT_NE(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(19), MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)),
              nullptr);
    // The block exists in Japanese only, so a request for English has to fall back to it and not
    // fail.
    EXPECT_NE(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(19), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)),
              nullptr);
    // The address of a local variable was never returned by FindResource, so it must be rejected
    // as a resource handle.
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&r)), nullptr);
    // A module without resources has none.
    HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    EXPECT_EQ(FindResourceW(kernel, MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(DriverHostTest, ResourcesFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Each thread counts its mismatches in its own element, so no lock is needed. The vector is
    // read only after all the threads have been joined.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 200; ++i)
                if (Load(100 + (i % 2)) != (i % 2 ? u"two parts\tand \"quotes\" and \"doubled\"" : u"Hello")) ++bad[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(8, 0));
}

TEST_F(DriverHostTest, LocaleJapaneseByDefaultAndSettable) {
    WCHAR buf[32];
    // The returned length includes the terminator, so "81" counts as 3. The size query below gives
    // the same number, and a buffer of 2 is too small.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 32), 3);
    EXPECT_EQ(std::u16string(buf), u"81");
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    DWORD n = 0;
    // With LOCALE_RETURN_NUMBER the buffer receives a DWORD, but sizes are still counted in
    // WCHARs: 4 bytes are 2.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&n), 2),
              2);
    EXPECT_EQ(n, 81u);
    ASSERT_TRUE(PlatTestSetUserLocale(0x0409));
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"1");
    PlatTestSetLocaleValue(LOCALE_SDECIMAL, u",");
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 32);
    EXPECT_EQ(std::u16string(buf), u",");
    // A null value removes the entry, so the next query fails instead of returning the locale's
    // usual country code.
    PlatTestSetLocaleValue(LOCALE_ICOUNTRY, nullptr);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(DriverHostTest, GuidsAreNewAndFormattedAsWindowsDoes) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 50; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        WCHAR text[39];
        // The text has 32 digits, 4 hyphens and 2 braces, which makes 38 characters, and the count
        // includes the terminator.
        ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
        std::u16string s(text);
        std::string a(s.begin(), s.end());
        // The 4 opening the third group marks a random GUID, and 8, 9, A or B opening the fourth
        // marks the standard variant. Letters must be upper case.
        EXPECT_TRUE(std::regex_match(a, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
            << a;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
    // The first three fields print as numbers. The last eight bytes print in order, two of them in
    // the fourth group and six in the fifth.
    GUID fixed{0x01234567, 0x89ab, 0xcdef, {0, 1, 2, 3, 4, 5, 6, 0xff}};
    WCHAR text[40];
    EXPECT_EQ(StringFromGUID2(fixed, text, 38), 0);
    StringFromGUID2(fixed, text, 40);
    EXPECT_EQ(std::u16string(text), u"{01234567-89AB-CDEF-0001-0203040506FF}");
}

// The face name stays empty, so all families of the given charset are listed. The callback
// captures nothing and gets the counter through its LPARAM; it returns 1 because 0 would end the
// listing early.
int CountFonts(BYTE charset) {
    HDC dc = GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = charset;
    int n = 0;
    EnumFontFamiliesExW(
        dc, &lf, [](const LOGFONTW* f, const TEXTMETRICW* tm, DWORD, LPARAM p) -> int {
            EXPECT_EQ(f->lfCharSet, tm->tmCharSet);
            ++*reinterpret_cast<int*>(p);
            return 1;
        },
        reinterpret_cast<LPARAM>(&n), 0);
    ReleaseDC(nullptr, dc);
    return n;
}

TEST_F(DriverHostTest, ScreenFontsByCharset) {
    // The faces the layer draws: the Japanese gothics (Japanese and Western), DejaVu (Western),
    // the test font; each family once when no set is asked for.
    EXPECT_EQ(CountFonts(ANSI_CHARSET), 7);
    EXPECT_EQ(CountFonts(SHIFTJIS_CHARSET), 4);
    EXPECT_EQ(CountFonts(SYMBOL_CHARSET), 0);
    EXPECT_EQ(CountFonts(OEM_CHARSET), 0);
    EXPECT_EQ(CountFonts(HANGEUL_CHARSET), 0);
    EXPECT_EQ(CountFonts(GREEK_CHARSET), 0);
    // Fonts with both Western and Japanese sets count once here, so the result is 7 and not the 7
    // + 4 of the separate queries.
    EXPECT_EQ(CountFonts(DEFAULT_CHARSET), 7);
    PlatTestClearFonts();
    PlatTestAddFont(u"Greek Sans", GREEK_CHARSET);
    EXPECT_EQ(CountFonts(GREEK_CHARSET), 1);
    EXPECT_EQ(CountFonts(SHIFTJIS_CHARSET), 0);
    LOGFONTW lf{};
    EXPECT_EQ(EnumFontFamiliesExW(reinterpret_cast<HDC>(1), &lf, nullptr, 0, 0), 0);
}

TEST_F(DriverHostTest, ActiveWindowAndParents) {
    EXPECT_EQ(GetActiveWindow(), nullptr);
    HWND top = PlatTestAddWindow(u"Frame", u"Picture - Paint", 1, 1);
    HWND child = PlatTestAddWindow(u"Dialog", u"Print", 1, 1);
    PlatTestSetWindowParent(child, top);
    PlatTestSetActiveWindow(child);
    EXPECT_EQ(GetActiveWindow(), child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), nullptr);
    // A window without a parent and an unknown handle both give null; only the last error tells
    // them apart.
    EXPECT_EQ(GetParent(reinterpret_cast<HWND>(0x5)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Removing the active window leaves none active; its parent does not take over.
    PlatTestRemoveWindow(child);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

class DriverHostSpoolTest : public DriverHostTest {
protected:
    void SetUp() override {
        DriverHostTest::SetUp();
        ASSERT_TRUE(PlatTestAddPrinter(u"Office MFP", u"Office Driver", u"Jorrel.dll", u"IP_10.0.0.5"));
    }
    // The access asked for here stays with the handle and decides later whether SetPrinter is
    // allowed. The cast is needed because OpenPrinterW takes a non-const name.
    HANDLE Open(const char16_t* name, DWORD access) {
        PRINTER_DEFAULTSW def{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &def)) << GetLastError();
        return h;
    }
    // The first call must fail and report the size, and the second fills a buffer of that size.
    // The structure's string pointers lead into this same buffer, so the vector must outlive their
    // use, and a copy of it would still point into the first one.
    std::vector<BYTE> Info2(HANDLE h) {
        DWORD needed = 0;
        EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
        std::vector<BYTE> buf(needed);
        EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
        return buf;
    }
};

TEST_F(DriverHostSpoolTest, PrinterDevModeThroughSetPrinterLevel2) {
    HANDLE h = Open(u"Office MFP", PRINTER_ALL_ACCESS);
    auto buf = Info2(h);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    EXPECT_EQ(info->pDevMode, nullptr);
    EXPECT_EQ(info->pServerName, nullptr);
    std::vector<BYTE> dm(5096);
    for (size_t i = 0; i < dm.size(); ++i) dm[i] = static_cast<BYTE>(i * 7);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    // The public part and the driver's extra part add up to the whole buffer: 220 + 4876 = 5096.
    // Both fields are set after the fill pattern, which would otherwise overwrite them.
    d->dmSize = 220;
    d->dmDriverExtra = 4876;
    info->pDevMode = d;
    info->pComment = const_cast<LPWSTR>(u"second floor");
    // The structure read earlier is sent back with only the DEVMODE and comment changed, so the
    // port name checked below must come through unaltered.
    ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
    auto after = Info2(h);
    auto* got = reinterpret_cast<PRINTER_INFO_2W*>(after.data());
    ASSERT_NE(got->pDevMode, nullptr);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(got->pDevMode) % 8, 0u);
    EXPECT_EQ(std::memcmp(got->pDevMode, dm.data(), dm.size()), 0);
    EXPECT_EQ(std::u16string(got->pComment), u"second floor");
    EXPECT_EQ(std::u16string(got->pPortName), u"IP_10.0.0.5");
    EXPECT_FALSE(SetPrinterW(h, 3, buf.data(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
    HANDLE user = Open(u"Office MFP", PRINTER_ACCESS_USE);
    // The same data that was accepted before is refused here, so the cause is the handle's lower
    // access.
    EXPECT_FALSE(SetPrinterW(user, 2, buf.data(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(user);
}

TEST_F(DriverHostSpoolTest, LocalsplOnlyAndConnections) {
    HANDLE h = Open(u"Office MFP,LocalsplOnly", PRINTER_ACCESS_USE);
    auto buf = Info2(h);
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPrinterName), u"Office MFP");
    ClosePrinter(h);
    HANDLE none = nullptr;
    // The suffix must be removed before the name is compared, and what remains has to match in
    // full: "Office" is only the start of a printer's name.
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Office,LocalsplOnly"), &none, nullptr));
    ASSERT_TRUE(PlatTestAddPrinter(u"\\\\print-server\\Floor 2", u"Office Driver", nullptr, u"\\\\print-server\\Floor 2"));
    ASSERT_TRUE(PlatTestSetPrinterServer(u"\\\\print-server\\Floor 2", u"\\\\print-server"));
    HANDLE c = Open(u"\\\\print-server\\Floor 2", PRINTER_ACCESS_USE);
    auto cb = Info2(c);
    auto* ci = reinterpret_cast<PRINTER_INFO_2W*>(cb.data());
    ASSERT_NE(ci->pServerName, nullptr);
    EXPECT_EQ(std::u16string(ci->pServerName), u"\\\\print-server");
    // Masking with both flags and expecting just one checks that the connection is marked as
    // network and also not as local.
    EXPECT_EQ(ci->Attributes & (PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL),
              static_cast<DWORD>(PRINTER_ATTRIBUTE_NETWORK));
    ClosePrinter(c);
}

TEST_F(DriverHostSpoolTest, SpoolerImpersonationIsCounted) {
    HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
    ASSERT_NE(spoolss, nullptr);
    auto revert = reinterpret_cast<HANDLE(WINAPI*)()>(reinterpret_cast<void (*)()>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
    auto back = reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(
        reinterpret_cast<void (*)()>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
    ASSERT_TRUE(revert && back);
    HANDLE token = revert();
    LONG r = 0, i = 0;
    BOOL self = FALSE;
    PlatTestGetPrinterImpersonation(&r, &i, &self);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(self);
    EXPECT_TRUE(back(token));
    // The token is good for one return. The second attempt fails and is not counted, so the total
    // below stays at 1.
    EXPECT_FALSE(back(token));
    PlatTestGetPrinterImpersonation(&r, &i, &self);
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(self);
    FreeLibrary(spoolss);
}

}  // namespace
