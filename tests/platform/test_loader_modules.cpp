// Module loading over the fixture modules: search order, entry calls, reference counts, the
// module queries, the system module names and the test hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <plat/test_loader.h>
#include <plat/testing.h>
#include <wchar16.h>
#include <windows.h>

#include "machine.h"

namespace fs = std::filesystem;

namespace {

using ValueProc = int (*)();

// Drives the Win32 loader calls over small fixture modules and watches two things: which file was
// loaded and when entries ran. SetUp names a log file under the machine's root in an environment
// variable, the fixtures' entries write their attach and detach lines there, and TakeLog reads and
// empties it. Value tells the copies apart, as LdrPlain answers 1 and the fixture that PlaceOther
// copies answers 2. Each test frees what it loads where a later log or handle check depends on the
// count.
class LoaderTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        log_ = Root() / "loader.log";
        setenv("LDR_FIXTURE_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LDR_FIXTURE_LOG");
        MachineTest::TearDown();
    }
    // The entry calls logged since the last call, each "attach <name>" or "detach <name>".
    std::string TakeLog() {
        std::ifstream in(log_);
        std::string line, out;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string what, name;
            // Only the first two words are kept. The third is the module handle, which differs
            // from run to run and would spoil the comparisons.
            words >> what >> name;
            out += what + " " + name + ";";
        }
        in.close();
        // Removing the file makes the next call see new entries only. If no entry ran there is no
        // file: the loop reads nothing, the remove does nothing and the result is "".
        fs::remove(log_);
        return out;
    }
    // A copy of the other fixture (LdrValue() == 2) at a place of drive C:.
    void PlaceOther(const std::string& rel) {
        fs::path to = DriveC(rel);
        fs::create_directories(to.parent_path());
        fs::copy_file(LDR_OTHER_PATH, to, fs::copy_options::overwrite_existing);
    }
    static int Value(HMODULE h) {
        auto f = reinterpret_cast<ValueProc>(reinterpret_cast<void*>(GetProcAddress(h, "LdrValue")));
        // -1 stands for a missing export, a value neither fixture returns.
        return f ? f() : -1;
    }
    fs::path log_;
};

TEST_F(LoaderTest, OwnFolderFirstThenSystemFoldersThenCurrentFolder) {
    PlaceOther("Windows/System32/ldrplain.DLL");  // the program's folder still wins
    PlaceOther("Windows/System32/LdrOnlySys.dll");
    PlaceOther("Windows/LdrOnlyWin.dll");
    PlaceOther("Work/LdrOnlyCwd.dll");
    PlaceOther("Work/sub/LdrRel.dll");
    // The bare name LdrOnlyCwd.dll and the relative sub\LdrRel.dll below are found through this
    // folder.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));

    HMODULE own = LoadLibraryW(u"LdrPlain.dll");
    ASSERT_TRUE(own);
    EXPECT_EQ(Value(own), 1);
    // The forms cover names in another case, a name without its extension, a relative path, and a
    // full path with either kind of slash. Each must reach a copied file, hence the value 2.
    for (const WCHAR* name : {u"LDRONLYSYS.DLL", u"ldronlysys", u"LdrOnlyWin.dll", u"LdrOnlyCwd.dll",
                              u"sub\\LdrRel.dll", u"C:\\Windows\\System32\\LDRPLAIN.dll", u"c:/work/sub/ldrrel.dll"}) {
        HMODULE h = LoadLibraryW(name);
        ASSERT_TRUE(h) << std::string(name, name + lstrlenW(name));
        EXPECT_EQ(Value(h), 2);
        // The System32 copy has the same file name as the module already loaded, but its full path
        // makes it a separate module.
        EXPECT_NE(h, own);
        EXPECT_TRUE(FreeLibrary(h));
    }
    // The same file by another name form is the same module.
    HMODULE a = LoadLibraryW(u"sub\\LdrRel.dll");
    HMODULE b = LoadLibraryA("C:\\Work\\SUB\\LdrRel.dll");
    // Both loads give one handle, yet each took a reference, so each needs its own free.
    EXPECT_EQ(a, b);
    FreeLibrary(a);
    FreeLibrary(b);
    EXPECT_TRUE(FreeLibrary(own));
}

TEST_F(LoaderTest, MissingAndBadModules) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // A full path is not searched for elsewhere, although a module of this name lies in the
    // program's folder.
    EXPECT_EQ(LoadLibraryW(u"C:\\Nowhere\\LdrPlain.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    fs::create_directories(DriveC("Windows/System32"));
    // This file is found but can't be loaded, so the error differs from that of a missing one.
    std::ofstream(DriveC("Windows/System32/Broken.dll")) << "not a module";
    EXPECT_EQ(LoadLibraryW(u"Broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadLibraryW(u"LdrNeedsGone.dll"), nullptr);  // a module it needs is missing
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"LdrBadImport.dll"), nullptr);  // a function it needs is missing
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadLibraryExW(u"LdrPlain.dll", nullptr, 0x80000000), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // A handle the loader never gave out is refused with an error.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // None of the failed loads above got as far as an entry call.
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(LoaderTest, EntryRunsOnFirstLoadAndLastFree) {
    HMODULE h = LoadLibraryW(u"LdrPlain.dll");
    ASSERT_TRUE(h);
    EXPECT_EQ(TakeLog(), "attach LdrPlain;");
    // The second load takes the count to 2 without another attach. The handle query below adds
    // nothing, so two frees are enough to unload.
    EXPECT_EQ(LoadLibraryW(u"ldrplain"), h);
    EXPECT_EQ(GetModuleHandleW(u"LDRPLAIN.DLL"), h);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "");
    // One reference is left, so the code is still mapped and can be called.
    EXPECT_EQ(Value(h), 1);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "detach LdrPlain;");
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"LdrPlain.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // The old handle is refused once the module is gone.
    EXPECT_FALSE(FreeLibrary(h));
    // Loaded again: a new attach.
    h = LoadLibraryW(u"LdrPlain.dll");
    EXPECT_EQ(TakeLog(), "attach LdrPlain;");
    FreeLibrary(h);
    EXPECT_EQ(TakeLog(), "detach LdrPlain;");
}

TEST_F(LoaderTest, EntryGetsTheModuleHandle) {
    HMODULE h = LoadLibraryW(u"LdrPlain.dll");
    ASSERT_TRUE(h);
    // Read directly, since TakeLog would drop the third word, the handle in hex that the entry was
    // given.
    std::ifstream in(log_);
    std::string what, name, ptr;
    in >> what >> name >> ptr;
    EXPECT_EQ(std::stoull(ptr, nullptr, 16), reinterpret_cast<uintptr_t>(h));
    FreeLibrary(h);
}

TEST_F(LoaderTest, RefusedByItsEntry) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"LdrFail.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    // An entry that refuses its attach still gets a detach before the module is dropped.
    EXPECT_EQ(TakeLog(), "attach LdrFail;detach LdrFail;");
    EXPECT_EQ(GetModuleHandleW(u"LdrFail.dll"), nullptr);
    // The refusal isn't remembered: a second try runs the entry again, and the log shows the same
    // pair.
    EXPECT_EQ(LoadLibraryW(u"LdrFail.dll"), nullptr);
    EXPECT_EQ(TakeLog(), "attach LdrFail;detach LdrFail;");
}

TEST_F(LoaderTest, EntryMayLoadOtherModules) {
    HMODULE h = LoadLibraryW(u"LdrNested.dll");
    ASSERT_TRUE(h);
    // The outer module's line comes first because its entry is already running when it loads the
    // inner one.
    EXPECT_EQ(TakeLog(), "attach LdrNested;attach LdrPlain;");
    EXPECT_TRUE(GetModuleHandleW(u"LdrPlain.dll"));
    EXPECT_TRUE(FreeLibrary(h));
    // Freeing the outer module also gives up the inner one's last reference, so both detach.
    EXPECT_EQ(TakeLog(), "detach LdrNested;detach LdrPlain;");
}

TEST_F(LoaderTest, DataFileLoadRunsNoEntry) {
    HMODULE h = LoadLibraryExW(u"LdrPlain.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(h);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "");
    // Builds the host path of the copy in the bin folder. Drive Z: stands for the host's root, so
    // the path only needs its slashes turned.
    fs::path full = fs::path(LDR_OTHER_PATH).parent_path().parent_path() / "bin" / "LdrPlain.dll";
    std::u16string win = u"Z:";
    for (char c : full.string()) win += c == '/' ? u'\\' : static_cast<char16_t>(c);
    h = LoadLibraryExW(win.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_TRUE(h);
    // The earlier data-file load leaves no trace: an ordinary load of the module now runs its
    // entry.
    EXPECT_EQ(TakeLog(), "attach LdrPlain;");
    FreeLibrary(h);
}

TEST_F(LoaderTest, ExportsOfTheModuleOnly) {
    HMODULE h = LoadLibraryW(u"LdrNoMain.dll");
    ASSERT_TRUE(h);
    // Its dependency came with it, linked, without an entry call.
    EXPECT_EQ(TakeLog(), "");
    auto f = reinterpret_cast<ValueProc>(reinterpret_cast<void*>(GetProcAddress(h, "LdrNoMainValue")));
    ASSERT_TRUE(f);
    EXPECT_EQ(f(), 101);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, "LdrValue2"), nullptr);  // the dependency's, not this module's
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    // Exports of libraries the module itself links to are not found through its handle either.
    EXPECT_EQ(GetProcAddress(h, "malloc"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), nullptr);  // ordinals are not served
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);

    // The linked dependency has a handle that works with the queries.
    HMODULE dep = GetModuleHandleW(u"ldrplain.dll");
    ASSERT_TRUE(dep);
    EXPECT_TRUE(GetProcAddress(dep, "LdrValue2"));
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(dep, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    // "\LdrPlain.dll" is 13 characters long. The name comes back in the file's own case, although
    // the handle was asked for in lower case.
    EXPECT_EQ(std::u16string(path).substr(n - 13), u"\\LdrPlain.dll");
    HMODULE fromAddress = nullptr;
    // With the from-address flag the name parameter carries an address inside the module. The
    // other flag leaves the count alone, so no free is owed.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(GetProcAddress(dep, "LdrValue2")), &fromAddress));
    EXPECT_EQ(fromAddress, dep);
    // Loading it by name now gives the same module and still no entry call.
    EXPECT_EQ(LoadLibraryW(u"LdrPlain.dll"), dep);
    // This gives back only the reference just taken by name; the module that links to the
    // dependency still keeps it loaded until the next free.
    EXPECT_TRUE(FreeLibrary(dep));
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(LoaderTest, SystemModulesAreTheLayer) {
    HMODULE k = LoadLibraryW(u"KERNEL32.DLL");
    ASSERT_TRUE(k);
    // The export is the very function this program is linked to, not a second copy.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(k, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
    for (const WCHAR* name : {u"user32.dll", u"advapi32", u"winspool.drv", u"ws2_32.dll", u"shlwapi.dll",
                              u"setupapi.dll", u"compstui.dll", u"userenv.dll", u"wtsapi32.dll", u"shell32.dll"}) {
        HMODULE h = LoadLibraryW(name);
        // Each system name gives the same handle as kernel32, which is why a user32 function such
        // as wsprintfW is found through it below.
        EXPECT_EQ(h, k) << std::string(name, name + lstrlenW(name));
        EXPECT_EQ(GetModuleHandleW(name), k);
        EXPECT_TRUE(FreeLibrary(h));
    }
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(k, "wsprintfW")), reinterpret_cast<void*>(&wsprintfW));
    // Also by their path in the system folders, as code that builds the system folder's path loads them.
    EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\SHELL32.dll"), k);
    EXPECT_EQ(GetModuleHandleW(u"c:\\windows\\system32\\kernel32.dll"), k);
    // A path outside the system folders isn't taken for the layer, even with a system module's
    // name.
    EXPECT_EQ(LoadLibraryW(u"C:\\Elsewhere\\kernel32.dll"), nullptr);
    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&MultiByteToWideChar), &fromAddress));
    EXPECT_EQ(fromAddress, k);
    EXPECT_TRUE(FreeLibrary(k));
}

TEST_F(LoaderTest, ProgramHandleAndFileNames) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(self);
    HMODULE fromAddress = nullptr;
    // The address of a function compiled into the test belongs to the program itself, so the
    // lookup must give the handle that a null name gives.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&LoaderTest::Value), &fromAddress));
    EXPECT_EQ(fromAddress, self);
    EXPECT_EQ(GetModuleHandleA(nullptr), self);

    // The expected name is the host path of the running program, put on drive Z: with backslashes.
    std::u16string expect = u"Z:";
    for (char c : fs::read_symlink("/proc/self/exe").string()) expect += c == '/' ? u'\\' : static_cast<char16_t>(c);
    WCHAR buf[MAX_PATH + 100];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH + 100);
    EXPECT_EQ(std::u16string(buf, n), expect);
    EXPECT_EQ(GetModuleFileNameW(self, buf, MAX_PATH + 100), n);
    // Exactly the length: truncated to size - 1 characters, the size returned.
    wmemset(buf, u'#', MAX_PATH + 100);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, n), n);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buf[n - 1], 0);
    EXPECT_EQ(std::u16string(buf), expect.substr(0, n - 1));
    // The mark right after the given size is untouched, so nothing was written past the buffer's
    // end.
    EXPECT_EQ(buf[n], u'#');
    // One more character leaves room for the terminator, and the return is the length without it.
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, n + 1), n);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 0), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    char abuf[MAX_PATH + 100];
    EXPECT_EQ(GetModuleFileNameA(nullptr, abuf, sizeof abuf), n);
    // Four bytes hold "Z:\" and the terminator; the return is the size given, not the three
    // characters stored.
    EXPECT_EQ(GetModuleFileNameA(nullptr, abuf, 4), 4u);
    EXPECT_EQ(std::string(abuf), "Z:\\");

    PlaceOther("Windows/System32/LdrOnlySys.dll");
    HMODULE h = LoadLibraryW(u"ldronlysys.dll");
    ASSERT_TRUE(h);
    n = GetModuleFileNameW(h, buf, MAX_PATH);
    // The name has the case of the file on disk, not that of the load call.
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Windows\\System32\\LdrOnlySys.dll");
    EXPECT_EQ(GetModuleFileNameA(h, abuf, MAX_PATH), n);
    EXPECT_EQ(std::string(abuf), "C:\\Windows\\System32\\LdrOnlySys.dll");
    EXPECT_EQ(GetModuleHandleW(u"C:\\Windows\\System32\\LdrOnlySys.dll"), h);
    FreeLibrary(h);
    SetLastError(0);
    // After the last free the handle names no module, and the query returns 0 with an error.
    EXPECT_EQ(GetModuleFileNameW(h, buf, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST_F(LoaderTest, HandleExCountsReferences) {
    HMODULE h = LoadLibraryW(u"LdrPlain.dll");
    ASSERT_TRUE(h);
    // Drops the attach line, so that the later checks see only what the frees cause.
    TakeLog();
    HMODULE again = nullptr;
    // Flags of 0 take a reference, which makes two. The call with the unchanged flag adds none, so
    // the second free below is the one that detaches.
    ASSERT_TRUE(GetModuleHandleExW(0, u"LdrPlain.dll", &again));
    EXPECT_EQ(again, h);
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, u"LdrPlain.dll", &again));
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "detach LdrPlain;");

    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExW(0, u"LdrPlain.dll", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // Pinning a module and leaving its count unchanged contradict each other, so the pair is
    // refused even for a module that is present.
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    u"kernel32.dll", &again));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetModuleHandleExW(0, u"NotLoaded.dll", &again));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // A failed lookup leaves null in the out handle, not the module found earlier.
    EXPECT_EQ(again, nullptr);
}

TEST_F(LoaderTest, TestHooksMakeLibrariesAndFunctionsMissing) {
    // The hook matches without regard to case, and the load without an extension below is caught
    // as well.
    PlatTestMakeLibraryMissing(u"ldrplain.DLL");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"LdrPlain.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"ldrplain"), nullptr);
    // The entry of a module that loads it fails as its load does.
    EXPECT_EQ(LoadLibraryW(u"LdrNested.dll"), nullptr);
    // The caller sees the outer module's refused entry, not the missing module that caused it.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    PlatTestClearLoaderHooks();
    TakeLog();

    HMODULE h = LoadLibraryW(u"LdrPlain.dll");
    ASSERT_TRUE(h);
    // Hides this one export; LdrValue2 of the same module is still found.
    PlatTestMakeProcMissing(u"LdrPlain.dll", "LdrValue");
    EXPECT_EQ(GetProcAddress(h, "LdrValue"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(GetProcAddress(h, "LdrValue2"));
    // A new machine forgets the hooks.
    PlatTestMakeLibraryMissing(u"LdrFail.dll");
    // The reset uses the same root, and the module loaded before it keeps a working handle.
    PlatTestReset(Root().c_str());
    EXPECT_TRUE(GetProcAddress(h, "LdrValue"));
    EXPECT_EQ(LoadLibraryW(u"LdrFail.dll"), nullptr);
    // The error shows that the hook is gone: the module was found again and its entry ran and
    // refused, where a hidden library would give ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    FreeLibrary(h);
}

}  // namespace
