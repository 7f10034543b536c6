/*
 * Gives the settings tests a machine with a printer, driver files and printer data to work on.
 * JorrelTest::SetUp makes the driver folder and adds the printer, but the function pointers into
 * Jorrel.dll stay null until a test calls Load. Values go to and from the spooler through
 * short-lived handles from Open, and stored bytes can be handed to a python decoder through a file
 * in the scratch folder. The text helpers turn UTF-16 names into host paths and back.
 */
#include "settings_fixture.h"

#include <gtest/gtest.h>
#include <winspool.h>

#include <fstream>

#include "host.h"
#include "modules.h"
#include "plat/test_ext.h"

namespace fs = std::filesystem;

namespace settings_test {

const char16_t* const kPrinter = u"Qov Printer";
const char16_t* const kDriver = u"Qov Plenaro R2760";

// Encodes by hand, one code point at a time: the size of the value picks one to four bytes. For
// example, U+30AB takes the three-byte branch and becomes E3 82 AB.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600. A high surrogate at the very end has no partner and is encoded as it
        // stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 63))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 63)),
                    static_cast<char>(0x80 | (c & 63))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 63)),
                    static_cast<char>(0x80 | ((c >> 6) & 63)), static_cast<char>(0x80 | (c & 63))};
    }
    return out;
}

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and spoil the comparisons and
        // shifts that read the sequence length from the lead byte.
        unsigned char c = s[i];
        char32_t v;
        int n;
        if (c < 0x80) v = c, n = 1;
        else if ((c >> 5) == 6) v = c & 31, n = 2;
        else if ((c >> 4) == 14) v = c & 15, n = 3;
        else v = c & 7, n = 4;
        // The second condition keeps a sequence cut off by the end of the string from reading past
        // it; i may then jump beyond the end, which also ends the outer loop.
        for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (s[i + k] & 63);
        i += n;
        if (v >= 0x10000) {
            // Leaves a 20-bit value to split into two halves of ten bits: 0x1F600 becomes 0xF600,
            // then D83D and DE00.
            v -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 1023));
        } else {
            out += static_cast<char16_t>(v);
        }
    }
    return out;
}

std::string Python(const fs::path& scratch, const std::string& script, const std::string& args) {
    // Counts over the whole process, so that a second script in the same scratch folder does not
    // overwrite the first.
    static int n = 0;
    fs::path file = scratch / ("script" + std::to_string(++n) + ".py");
    {
        // The inner block closes the stream, which puts the whole script on disk before python
        // opens it.
        std::ofstream out(file, std::ios::binary);
        out << script;
    }
    std::string output;
    // The arguments go to the command line as given, so a caller must quote them itself. Error
    // output is merged in so that a python traceback shows up in the failure message.
    int rc = plenaro_test::RunCommand("python3 '" + file.string() + "' " + args + " 2>&1", &output);
    EXPECT_EQ(rc, 0) << output;
    return output;
}

// Each call overwrites the same decode.bin, so two calls must not run at once on one scratch
// folder.
Fields Decode(const fs::path& scratch, const char* kind, const void* data, size_t size) {
    fs::path file = scratch / "decode.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string output;
    int rc = plenaro_test::RunCommand(std::string("python3 '") + PLENARO_SOURCE_DIR + "/tests/settings/settings_decode.py' " +
                                          kind + " '" + file.string() + "' 2>&1",
                                      &output);
    EXPECT_EQ(rc, 0) << output;
    Fields f;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        // Lets a last line without a newline count as a line too.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        size_t eq = line.find('=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are passed over, and a repeated name keeps its last value.
        if (eq != std::string::npos) f[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return f;
}

void SettingsMachine::SetUp() {
    MachineTest::SetUp();
    fs::create_directories(DriverDir());
}

fs::path SettingsMachine::DriverDir() const { return DriveC("Windows/System32/spool/drivers/x64/3"); }

void SettingsMachine::WriteFile(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

void SettingsMachine::AddPrinter(const char16_t* name, const char16_t* port) const {
    // Only the path is registered here; JorrelTest adds its printer before Load copies the DLL to
    // that place.
    std::u16string driverPath = DriverDirWin() + u"Jorrel.dll";
    ASSERT_TRUE(PlatTestAddPrinter(name ? name : kPrinter, kDriver, driverPath.c_str(), port));
}

// The caller owns the handle and must give it to ClosePrinter. A failed open is recorded but does
// not stop the test.
HANDLE SettingsMachine::Open(DWORD access, const char16_t* name) const {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name ? name : kPrinter), &h, &def));
    return h;
}

std::vector<BYTE> SettingsMachine::Data(const char16_t* value, DWORD* type, const char16_t* printer) const {
    HANDLE h = Open(PRINTER_ACCESS_USE, printer);
    DWORD t = 0, needed = 0;
    std::vector<BYTE> out;
    // Asks with no buffer first, to learn the size; a value with data answers ERROR_MORE_DATA.
    // Every other result ends in the else branch, so type 0 does not tell a missing value from
    // another error.
    if (GetPrinterDataW(h, const_cast<LPWSTR>(value), &t, nullptr, 0, &needed) == ERROR_MORE_DATA) {
        out.resize(needed);
        EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(value), &t, out.data(), needed, &needed), ERROR_SUCCESS);
    } else {
        t = 0;
    }
    if (type) *type = t;
    ClosePrinter(h);
    return out;
}

// The size is in bytes, and for a string it has to include the terminator. The value goes to
// kPrinter, opened with full access because this writes.
void SettingsMachine::SetData(const char16_t* value, DWORD type, const void* data, DWORD size) const {
    HANDLE h = Open();
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(value), type, static_cast<LPBYTE>(const_cast<void*>(data)), size),
              ERROR_SUCCESS);
    ClosePrinter(h);
}

fs::path SettingsMachine::UserFile() const {
    DWORD type = 0;
    auto v = Data(u"Settings", &type);
    // The value's size is in bytes, hence the halving to UTF-16 units. The next line drops the
    // terminator, or keeps the whole text if there is none.
    std::u16string name(reinterpret_cast<const char16_t*>(v.data()), v.size() / 2);
    name = name.substr(0, name.find(u'\0'));
    return DriveC("Users/User/AppData/Local/Qov") / Utf8(kDriver) / Utf8(name);
}

void JorrelTest::SetUp() {
    SettingsMachine::SetUp();
    AddPrinter();
}

void JorrelTest::Load(bool withRendolf) {
    plenaro_test::CopyBuiltModule("Jorrel.dll", DriverDir());
    if (withRendolf) plenaro_test::CopyBuiltModule("Rendolf.dll", DriverDir());
    std::u16string path = DriverDirWin() + u"Jorrel.dll";
    jorrel_ = LoadLibraryW(path.c_str());
    ASSERT_NE(jorrel_, nullptr) << GetLastError();
    using plenaro_test::Proc;
    convert_ = Proc<PFN_DrvConvertDevMode>(jorrel_, "DrvConvertDevMode");
    caps_ = Proc<PFN_DrvDeviceCapabilities>(jorrel_, "DrvDeviceCapabilities");
    event_ = Proc<PFN_DrvPrinterEvent>(jorrel_, "DrvPrinterEvent");
    upgrade_ = Proc<PFN_DrvUpgradePrinter>(jorrel_, "DrvUpgradePrinter");
    query_ = Proc<PFN_DevQueryPrintEx>(jorrel_, "DevQueryPrintEx");
    docSheets_ = Proc<PFN_DrvDocumentPropertySheets>(jorrel_, "DrvDocumentPropertySheets");
    devSheets_ = Proc<PFN_DrvDevicePropertySheets>(jorrel_, "DrvDevicePropertySheets");
    // A missing export fails here, not as a call through null later. The assertion leaves Load but
    // not the test that called it.
    ASSERT_TRUE(convert_ && caps_ && event_ && upgrade_ && query_ && docSheets_ && devSheets_);
}

void JorrelTest::TearDown() {
    // The check covers tests that never loaded the DLL. It is released before the base class takes
    // the machine down.
    if (jorrel_) FreeLibrary(jorrel_);
    jorrel_ = nullptr;
    SettingsMachine::TearDown();
}

std::vector<BYTE> JorrelTest::DefaultDevMode() {
    // 5096 is the full DEVMODE of this driver: 220 public bytes (DC_SIZE) plus 4876 private ones
    // (DC_EXTRA).
    std::vector<BYTE> dm(5096);
    LONG size = 5096;
    EXPECT_TRUE(convert_(const_cast<LPWSTR>(kPrinter), nullptr, reinterpret_cast<PDEVMODEW>(dm.data()), &size,
                         CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 5096);
    return dm;
}

LONG JorrelTest::DocProps(DEVMODEW* in, DEVMODEW* out, DWORD mode, DWORD* cbOut) {
    HANDLE h = Open(PRINTER_ACCESS_USE);
    DOCUMENTPROPERTYHEADER hdr{sizeof hdr, 0, h, const_cast<LPWSTR>(kPrinter), in, out, 0, mode};
    // The null first argument stands for a call without property sheet UI; the request travels in
    // the header, and cbOut is read back from it afterwards.
    LONG r = docSheets_(nullptr, reinterpret_cast<LPARAM>(&hdr));
    if (cbOut) *cbOut = hdr.cbOut;
    ClosePrinter(h);
    return r;
}

}  // namespace settings_test
