// The settings stores: the per-user custom paper file (read back and written for python's
// configparser), its folder, printer data values and their checks, and registered users.
#include <gtest/gtest.h>
#include <winspool.h>

#include <cstring>

#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Gives every test one printer whose "Settings" value names the per-user file 1f2e.PKA, and the
// user interface module as the source of texts. Tests that need the printer open their own handle;
// the path tests call GetUserSettingsFilePath with nothing but a buffer.
class ModelStoreTest : public SettingsMachine {
protected:
    void SetUp() override {
        SettingsMachine::SetUp();
        Metric();
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
        AddPrinter();
        // An array rather than a pointer, so sizeof gives the byte length with the terminator: 9
        // units, 18 bytes.
        const char16_t settings[] = u"1f2e.PKA";
        SetData(u"Settings", REG_SZ, settings, sizeof settings);
        HANDLE h = Open();
        // Only the call matters: the returned block is released unread. It comes after AddPrinter
        // and SetData, so the printer and its "Settings" value exist by then.
        LocalFree(ReadPrinterInfo2(h));
        ClosePrinter(h);
    }
    fs::path File() { return DriveC("Users/User/AppData/Local/Qov") / Utf8(kDriver) / "1f2e.PKA"; }
};

TEST_F(ModelStoreTest, ReadCustomPapersCases) {
    WCHAR path[1000];
    ASSERT_TRUE(GetUserSettingsFilePath(path));
    EXPECT_EQ(std::u16string(path), u"C:\\Users\\User\\AppData\\Local\\Qov\\Qov Plenaro R2760\\1f2e.PKA");
    // A start value that no case yields, so the 0 checked below must have been stored by the call
    // even though it returned null.
    int count = -5;
    EXPECT_EQ(ReadCustomPapers(&count), nullptr);  // no file
    EXPECT_EQ(count, 0);
    WriteFile(File(), "[CustomPapers]\r\nNumCustomPapers=0\r\n");
    CustomPaper* list = ReadCustomPapers(&count);
    // A stated count of 0 gives an empty list that is not null and still has to be freed. Without
    // the count key, as in the next file, the result is null.
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(count, 0);
    LocalFree(list);
    WriteFile(File(), "[CustomPapers]\r\n");
    EXPECT_EQ(ReadCustomPapers(&count), nullptr);
    // Goes past both limits at once: 60 papers announced, of which 50 are returned, and a name of
    // 40 characters, of which 31 are kept.
    std::string many = "[CustomPapers]\r\nNumCustomPapers=60\r\nCustomPaperName0=" + std::string(40, 'N') +
                       "\r\nCustomPaperID0=257\r\nCustomPaperWidth0=1000\r\n";
    WriteFile(File(), many);
    list = ReadCustomPapers(&count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(std::u16string(list[0].Name), std::u16string(31, u'N'));
    EXPECT_EQ(list[0].Width, 1000);
    // The file has no CustomPaperHeight0, and a missing number reads as -1. Paper 1 has no keys at
    // all: its ID is -1 as well, and its name becomes the text "0".
    EXPECT_EQ(list[0].Height, -1);
    EXPECT_EQ(std::u16string(list[1].Name), u"0");
    EXPECT_EQ(list[1].Id, -1);
    LocalFree(list);
}

TEST_F(ModelStoreTest, WriteCustomPapersReadByConfigparser) {
    // The array is global, so entries set by an earlier test in the same process would otherwise
    // still be in it.
    std::memset(g_customPapers, 0, sizeof g_customPapers);
    // The order in the braces is ID, metric flag, width, height, name, as the python output below
    // shows for Card.
    g_customPapers[0] = CustomPaper{257, 0, 1200, 1800, u"Card"};
    g_customPapers[1] = CustomPaper{258, 1, 400, 800, u"はがき大"};
    // The gap: four papers are passed, but the empty name here ends the list at two, and "After
    // the gap" is not written.
    g_customPapers[2] = CustomPaper{259, 0, 1000, 1500, u""};
    g_customPapers[3] = CustomPaper{260, 0, 1000, 1500, u"After the gap"};
    ASSERT_TRUE(WriteCustomPapers(4));
    // Python decodes by the byte order mark, UTF-16 with one and cp932 without. Setting
    // optionxform to str keeps the case of the keys, which configparser would otherwise turn to
    // lower case. The last line printed tells whether a name key for the third paper got into the
    // file.
    std::string out = Python(Root(),
                             "import configparser, sys\n"
                             "raw = open(sys.argv[1], 'rb').read()\n"
                             "text = raw.decode('utf-16') if raw[:2] == b'\\xff\\xfe' else raw.decode('cp932')\n"
                             "cp = configparser.ConfigParser()\n"
                             "cp.optionxform = str\n"
                             "cp.read_string(text)\n"
                             "s = cp['CustomPapers']\n"
                             "n = int(s['NumCustomPapers'])\n"
                             "print(n)\n"
                             "for i in range(n):\n"
                             "    print(s[f'CustomPaperName{i}'], s[f'CustomPaperWidth{i}'], s[f'CustomPaperHeight{i}'],"
                             " s[f'CustomMetric{i}'], s[f'CustomPaperID{i}'])\n"
                             "print('CustomPaperName2' in s)\n",
                             "'" + File().string() + "'");
    // The count written is the count of papers written: an empty name ends the list.
    EXPECT_EQ(out, "2\nCard 1200 1800 0 257\nはがき大 400 800 1 258\nFalse\n");
    // The same file through the driver's own reader. The count is asserted before back[1] is
    // touched.
    int count = 0;
    CustomPaper* back = ReadCustomPapers(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(back[1].Name), u"はがき大");
    LocalFree(back);
}

TEST_F(ModelStoreTest, FolderFallbacksAndNames) {
    // A null value removes the variable. The folder is looked for in LOCALAPPDATA, then in
    // "Application Data" below USERPROFILE, and with both gone in Program Files.
    SetEnvironmentVariableW(u"LOCALAPPDATA", nullptr);
    WCHAR path[1000];
    ASSERT_TRUE(GetUserSettingsFilePath(path));
    EXPECT_EQ(std::u16string(path), u"C:\\Users\\User\\Application Data\\Qov\\Qov Plenaro R2760\\1f2e.PKA");
    SetEnvironmentVariableW(u"USERPROFILE", nullptr);
    ASSERT_TRUE(GetUserSettingsFilePath(path));
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\Qov\\Qov Plenaro R2760\\1f2e.PKA");
    // Nothing in the test makes this folder, so asking for the path has to create it.
    EXPECT_TRUE(fs::is_directory(DriveC("Program Files/Qov/Qov Plenaro R2760")));
    // Nine characters that a Windows file name cannot hold, each between two letters. They are
    // replaced in place one for one, so the length stays the same and the array must be writable.
    WCHAR name[] = u"a/b:c*d?e\"f<g>h|i\\j";
    SanitizeFileName(name);
    EXPECT_EQ(std::u16string(name), u"a_b_c_d_e_f_g_h_i_j");
    // "Settings" names a file of that folder only in the form the driver writes.
    for (const char16_t* bad : {u"..\\..\\x.PKA", u"1F2E.PKA", u"1f2e.pka", u".PKA", u"123456789.PKA", u"1f2e"}) {
        // The length is in bytes with the terminator: u"1f2e" is (4 + 1) * 2 = 10. The values fail
        // in turn for a path, upper case digits, a lower case extension, no digits, nine digits
        // and no extension.
        SetData(u"Settings", REG_SZ, bad, static_cast<DWORD>((std::u16string(bad).size() + 1) * 2));
        EXPECT_FALSE(GetUserSettingsFilePath(path)) << Utf8(bad);
    }
}

TEST_F(ModelStoreTest, PrinterDataValues) {
    HANDLE h = Open();
    EXPECT_EQ(ReadStoredSettings(kPrinter, h), nullptr);
    DriverSettings rec;
    SetDefaultSettings(&rec);
    rec.s.Job.Copies = 9;
    // A password in the record, to show that it never reaches the registry: the stored copy must
    // hold only zeros there while the caller's record stays as it was.
    for (int i = 0; i < 8; ++i) rec.s.Auth.Password[i] = u'p';
    ASSERT_TRUE(SetPrinterDataToRegistry(h, &rec, sizeof rec, kPrinterData));
    auto stored = Data(u"PrinterData");
    ASSERT_EQ(stored.size(), 4888u);
    Fields f = Decode(Root(), "settings", stored.data(), stored.size());
    EXPECT_EQ(f["Job.Copies"], "9");
    EXPECT_EQ(f["Auth.PasswordBytes"], std::string(144, '0'));
    EXPECT_EQ(rec.s.Auth.Password[0], u'p');  // the caller's record keeps it
    DriverSettings* back = ReadStoredSettings(kPrinter, h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->s.Job.Copies, 9);
    LocalFree(back);
    // A record is used only at its full size, announced and held.
    DWORD zero = 0, big = 4888, small = 100;
    // The record itself is still complete here, only its announced size is 0. Next come a full
    // size over 100 held bytes, then 100 announced and 100 held: agreement between the two is not
    // enough.
    SetDword(u"PrinterDataSize", zero);
    EXPECT_EQ(ReadStoredSettings(kPrinter, h), nullptr);
    SetDword(u"PrinterDataSize", big);
    SetData(u"PrinterData", REG_BINARY, stored.data(), 100);
    EXPECT_EQ(ReadStoredSettings(kPrinter, h), nullptr);
    SetDword(u"PrinterDataSize", small);
    EXPECT_EQ(ReadStoredSettings(kPrinter, h), nullptr);
    // The top bit is the sign and the rest the amount: 0x85 is minus 5. Read as an ordinary signed
    // byte it would be -123.
    BYTE contrast = 0x85;
    SetDword(u"DitherContrastSize", 1);
    SetData(u"DitherContrast", REG_BINARY, &contrast, 1);
    ReadDitherContrast(kPrinter, h, &rec);
    EXPECT_EQ(rec.s.Quality.Density, -5);
    // The right text under the wrong type: a REG_SZ is not converted, and the index reads as -1.
    const char16_t sz[] = u"1";
    SetData(u"ProfileIndex", REG_SZ, sz, sizeof sz);
    EXPECT_EQ(GetProfileIndex(h), -1);
    SetDword(u"ProfileIndex", 2);
    EXPECT_EQ(GetProfileIndex(h), 2);
    EXPECT_FALSE(SetProfileIndex(h, 0));  // no profiles in the driver ini
    ClosePrinter(h);
}

TEST_F(ModelStoreTest, ListPrefixes) {
    // Each entry of the list is tried as a prefix of the text, without regard to case. "AB" fails
    // because it is shorter than the entry "ABC".
    EXPECT_TRUE(MatchListPrefix(u"ABC,xyz", u"abcdef"));
    EXPECT_TRUE(MatchListPrefix(u"ABC,xyz", u"XYZ"));
    EXPECT_FALSE(MatchListPrefix(u"ABC,xyz", u"AB"));
    EXPECT_FALSE(MatchListPrefix(u"", u"anything"));
    // An empty entry matches nothing, though it is formally a prefix of any text. The next line
    // shows that it does not end the search either: "ABC" after it is still found.
    EXPECT_FALSE(MatchListPrefix(u"ABC,,", u"anything"));
    EXPECT_TRUE(MatchListPrefix(u",ABC", u"ABCD"));
    EXPECT_TRUE(IsBracedGuid(u"{01234567-89AB-CDEF-0123-456789abcdef}"));
    // The whole text must be the GUID; a valid beginning with a path behind it is refused.
    EXPECT_FALSE(IsBracedGuid(u"{01234567-89AB-CDEF-0123-456789abcdef}\\..\\x"));
    EXPECT_FALSE(IsBracedGuid(u"01234567-89AB-CDEF-0123-456789abcdef"));
}

// One user as the tests describe it. The size goes into the record's first field and also decides
// how many bytes the record takes up in the value.
struct Record {
    DWORD size;
    const char16_t* port;
    const char16_t* user;
};

// Builds a value of a 16-byte header and the records one after another. In each record the size is
// at 0, the port at 4, the password at 524 and the user name at 652 + 136 = 788. The default total
// stands for the real length of the records; any other is written as given.
std::vector<BYTE> Users(std::initializer_list<Record> records, DWORD count, DWORD total = 0xffffffff) {
    std::vector<BYTE> v(16);
    for (auto& r : records) {
        // Built at 988 bytes or more so that the copies below stay inside the buffer; a smaller
        // record is cut to its stated size only when it is appended.
        std::vector<BYTE> rec(r.size < 988 ? 988 : r.size);
        std::memcpy(rec.data(), &r.size, 4);
        std::memcpy(rec.data() + 4, r.port, std::u16string(r.port).size() * 2);
        std::memcpy(rec.data() + 524, u"secret", 12);
        std::memcpy(rec.data() + 652 + 136, r.user, std::u16string(r.user).size() * 2);
        v.insert(v.end(), rec.begin(), rec.begin() + (r.size < 988 ? r.size : rec.size()));
    }
    // The second field is the offset of the first record, right behind the header; then come the
    // total of the record bytes and the count.
    DWORD hdr[4] = {0, 16, total == 0xffffffff ? static_cast<DWORD>(v.size() - 16) : total, count};
    std::memcpy(v.data(), hdr, 16);
    return v;
}

TEST_F(ModelStoreTest, RegisteredUsersWithinTheirBounds) {
    AuthUserInfo info;
    WCHAR pw[64];
    // The second record is longer than 988 bytes. The first begins at 16 and the second at 16 +
    // 988 = 1004, so the search has to step by the stored size.
    auto two = Users({{988, u"IP_1", u"ann"}, {1000, u"IP_2", u"bob"}}, 2);
    EXPECT_TRUE(FindRegisteredUser(two.data(), static_cast<DWORD>(two.size()), u"IP_2", &info, pw));
    EXPECT_EQ(std::u16string(info.UserName), u"bob");
    EXPECT_EQ(std::u16string(pw), u"secret");
    // Port names are compared with regard to case.
    EXPECT_FALSE(FindRegisteredUser(two.data(), static_cast<DWORD>(two.size()), u"ip_2", &info, pw));
    // A count beyond the records stops at the stated total.
    auto counted = Users({{988, u"IP_1", u"ann"}}, 5);
    EXPECT_FALSE(FindRegisteredUser(counted.data(), static_cast<DWORD>(counted.size()), u"IP_9", &info, pw));
    // A total that leaves the second record out.
    auto cut = Users({{988, u"IP_1", u"ann"}, {988, u"IP_2", u"bob"}}, 2, 988);
    EXPECT_FALSE(FindRegisteredUser(cut.data(), static_cast<DWORD>(cut.size()), u"IP_2", &info, pw));
    // A record smaller than a record, or one whose size runs past the value.
    auto tiny = Users({{600, u"IP_1", u"ann"}}, 1);
    EXPECT_FALSE(FindRegisteredUser(tiny.data(), static_cast<DWORD>(tiny.size()), u"IP_1", &info, pw));
    auto over = Users({{988, u"IP_1", u"ann"}}, 1);
    // Added to the record's offset 16, this size wraps to 0 in 32 bits and would pass a plain
    // check of the sum. The port asked for is not in the value, so no match can end the search
    // early.
    DWORD huge = 0xfffffff0;
    std::memcpy(over.data() + 16, &huge, 4);
    EXPECT_FALSE(FindRegisteredUser(over.data(), static_cast<DWORD>(over.size()), u"IP_9", &info, pw));
    // Wraps too: 0xffffff00 + 988 is 732 in 32 bits, which lies inside the value of 1004 bytes.
    DWORD hdrOffset = 0xffffff00;
    std::memcpy(over.data() + 4, &hdrOffset, 4);
    EXPECT_FALSE(FindRegisteredUser(over.data(), static_cast<DWORD>(over.size()), u"IP_1", &info, pw));
    // Ten bytes do not even hold the header of 16.
    EXPECT_FALSE(FindRegisteredUser(over.data(), 10, u"IP_1", &info, pw));
}

}  // namespace
