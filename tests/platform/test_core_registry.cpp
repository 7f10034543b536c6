// The registry: keys, typed values, the size-query protocol, enumeration, deletion, HKCR's
// merged view, the text form on disk and what another process sees of it.
#include <fstream>
#include <sstream>
#include <utility>

#include "machine.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"
#include "winreg.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

// Fixture of the registry tests. The API calls work on hives stored as one text file per root
// under Root()/registry, so a test can write a hive file and read it through the API, or change
// keys and look at the text. Where a result must come from disk, the test calls PlatTestReset with
// Root() between writing and reading.
class CoreRegistry : public MachineTest {
protected:
    // Opens the key or makes it, with the missing keys on the way. The caller owns the handle and
    // closes it with RegCloseKey. A failure is recorded but does not stop the test; the handle
    // returned is then whatever the call left, null at the start.
    HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition), ERROR_SUCCESS);
        return k;
    }
    // The numbers of subkeys and values of a key.
    std::pair<DWORD, DWORD> Counts(HKEY k) {
        // Both start at 9 so that a call which succeeds without filling them in cannot pass for a
        // key with no subkeys and no values.
        DWORD subkeys = 9, values = 9;
        EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                   nullptr, nullptr),
                  ERROR_SUCCESS);
        return {subkeys, values};
    }
    // Reads the file in binary, so line ends and UTF-8 bytes are compared as they are stored. A
    // file that cannot be opened gives an empty string, which shows up as a failed search in the
    // caller.
    std::string HiveText(const char* hive) {
        std::ifstream in(Root() / "registry" / (std::string(hive) + ".reg"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(CoreRegistry, CreateOpenAndDisposition) {
    DWORD disp = 0;
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Plenaro\\Driver", &disp);
    EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    // The same path in other case must find the key just made, not make a second one, so the
    // disposition changes from created to opened.
    k = Create(HKEY_LOCAL_MACHINE, u"software\\PLENARO\\driver", &disp);
    EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
    HKEY o = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Plenaro", 0, KEY_READ, &o), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(o, u"Driver", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(o, u"Missing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // Current user and local machine are separate trees: the key made under one is not found under
    // the other.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Plenaro", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(o), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(o), ERROR_INVALID_HANDLE);
    // Driver still exists, so the error can come only from the closed handle: it is refused as a
    // parent as well as by a second close.
    EXPECT_EQ(RegOpenKeyExW(o, u"Driver", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
    // the key name keeps the case it was made with
    WCHAR name[64];
    // The count goes in as the room in characters, terminator included, and comes back as the
    // length without it, 7 here.
    DWORD n = 64;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &o), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumKeyExW(o, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The key was later opened as PLENARO; opening it with another spelling must not rename it.
    EXPECT_EQ(std::u16string(name, n), u"Plenaro");
    RegCloseKey(o);
}

TEST_F(CoreRegistry, TypedValuesAndTheSizeQueryProtocol) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Plenaro");
    const char16_t text[] = u"hello";
    // sizeof counts the terminator of the literal: six units of two bytes, 12 bytes stored.
    ASSERT_EQ(RegSetValueExW(k, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    DWORD dw = 0x12345678;
    ASSERT_EQ(RegSetValueExW(k, u"Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_SUCCESS);
    ULONGLONG qw = 0x0102030405060708ULL;
    ASSERT_EQ(RegSetValueExW(k, u"Big", 0, REG_QWORD, reinterpret_cast<BYTE*>(&qw), 8), ERROR_SUCCESS);
    const BYTE bin[] = {0, 1, 0xFE, 0xFF};
    ASSERT_EQ(RegSetValueExW(k, u"Bytes", 0, REG_BINARY, bin, 4), ERROR_SUCCESS);
    // The compiler adds one more null to the two written here, so the list ends in the empty
    // string it needs: nine units, 18 bytes.
    const char16_t multi[] = u"one\0two\0";
    ASSERT_EQ(RegSetValueExW(k, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    const char16_t expand[] = u"%SystemRoot%\\x";
    ASSERT_EQ(RegSetValueExW(k, u"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand),
              ERROR_SUCCESS);
    // Null data is accepted with a size of zero: the value then exists by name and type alone.
    ASSERT_EQ(RegSetValueExW(k, u"Nothing", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);

    DWORD type = 0, cb = 0;
    // null data: the size, success
    EXPECT_EQ(RegQueryValueExW(k, u"text", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(cb, 12u);  // five characters and the terminator, in bytes
    // too small: ERROR_MORE_DATA with the size needed
    BYTE buf[64];
    // The size is input and output: the room in the buffer before the call, the size of the data
    // after it. It is set again before each read, or the next call would take the last result for
    // its room.
    cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, buf, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 12u);
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"hello");
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"Number", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(*reinterpret_cast<DWORD*>(buf), 0x12345678u);
    EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, buf, &cb), ERROR_FILE_NOT_FOUND);
    // With a buffer but no size the call cannot know how much it may write, so it is refused even
    // though the value exists.
    EXPECT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    // the A form converts strings; sizes are then bytes of the ANSI text
    cb = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Text", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    // Five single-byte characters and the terminator, half of the 12 bytes the W form reports for
    // the same value.
    EXPECT_EQ(cb, 6u);
    char abuf[16];
    cb = sizeof abuf;
    ASSERT_EQ(RegQueryValueExA(k, "Text", nullptr, &type, reinterpret_cast<BYTE*>(abuf), &cb), ERROR_SUCCESS);
    EXPECT_STREQ(abuf, "hello");
    // The four bytes are two double-byte characters and the fifth is the terminator. They are
    // stored as UTF-16, so the W read below gets two units and a terminator, 6 bytes.
    ASSERT_EQ(RegSetValueExA(k, "Ansi", 0, REG_SZ, reinterpret_cast<const BYTE*>("\x93\xfa\x96\x7b"), 5), ERROR_SUCCESS);
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"Ansi", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"\u65e5\u672c");
    EXPECT_EQ(cb, 6u);

    // RegGetValue expands, types are checked, strings come with their terminator
    WCHAR wbuf[64];
    cb = sizeof wbuf;
    // The stored type is REG_EXPAND_SZ, yet a filter for REG_SZ alone lets it through, because
    // expansion turns it into a plain string before the caller gets it.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Plenaro", u"Path", RRF_RT_REG_SZ, &type, wbuf, &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wbuf), u"C:\\Windows\\x");
    cb = sizeof wbuf;
    // A null subkey means the value is looked up in the key of the handle itself. The number
    // exists, so the error is about its type and not a missing name.
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Number", RRF_RT_REG_SZ, &type, wbuf, &cb), ERROR_UNSUPPORTED_TYPE);
    DWORD got = 0;
    cb = 4;
    EXPECT_EQ(RegGetValueW(k, nullptr, u"Number", RRF_RT_DWORD, nullptr, &got, &cb), ERROR_SUCCESS);
    EXPECT_EQ(got, 0x12345678u);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, EnumerationAndQueryInfo) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Enum");
    // Made in an order that is not sorted, so the list below shows that enumeration sorts subkeys
    // and does not return them as they were made.
    for (const char16_t* sub : {u"zeta", u"Alpha", u"beta"}) RegCloseKey(Create(k, sub));
    // The literal supplies four bytes, a unit of 1 and a unit of 0, which read as the
    // little-endian DWORD 1.
    for (const char16_t* v : {u"Second", u"First"}) RegSetValueExW(k, v, 0, REG_DWORD, reinterpret_cast<const BYTE*>(u"\1\0"), 4);
    WCHAR name[16];
    std::vector<std::u16string> keys;
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass because the call replaces it with the length of the name. Left
        // alone it would be 5 after "Alpha", which just holds "beta" and its terminator, then 4,
        // and "zeta" would fail with ERROR_MORE_DATA.
        DWORD n = 16;
        LSTATUS st = RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        keys.emplace_back(name, n);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
    DWORD small = 4;  // "Alpha" and its terminator do not fit
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    std::vector<std::u16string> values;
    for (DWORD i = 0;; ++i) {
        DWORD n = 16, type = 0;
        LSTATUS st = RegEnumValueW(k, i, name, &n, nullptr, &type, nullptr, nullptr);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        EXPECT_EQ(type, (DWORD)REG_DWORD);
        values.emplace_back(name, n);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"Second", u"First"}));  // the order they were made
    // Two bytes are too few for a DWORD. The name fits, so the error is about the data, and cb
    // must come back as the 4 bytes needed.
    BYTE data[2];
    DWORD n = 16, cb = sizeof data;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &n, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);
    // The longest names are counted in characters without a terminator, 5 for "Alpha" and 6 for
    // "Second", while the longest data is counted in bytes. A caller who sizes name buffers from
    // these has to add one.
    DWORD subkeys = 0, maxSub = 0, nvalues = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &nvalues, &maxName, &maxData,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(nvalues, 2u);
    EXPECT_EQ(maxName, 6u);
    EXPECT_EQ(maxData, 4u);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, DeletingValuesKeysAndTrees) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Del\\Child\\Grandchild");
    RegCloseKey(k);
    k = Create(HKEY_LOCAL_MACHINE, u"Software\\Del");
    RegSetValueExW(k, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    // Value names ignore case like key names: "V" removes "v", so the second delete finds nothing.
    EXPECT_EQ(RegDeleteValueW(k, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, u"v"), ERROR_FILE_NOT_FOUND);
    // a key with subkeys is not deleted by RegDeleteKey
    EXPECT_EQ(RegDeleteKeyW(k, u"Child"), ERROR_ACCESS_DENIED);
    // Only the last part of the path is deleted. Grandchild has no subkeys, so it may go where
    // Child could not.
    EXPECT_EQ(RegDeleteKeyW(k, u"Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(k, u"Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create(k, u"Child\\Again\\Deep"));
    // Unlike RegDeleteKey, this takes the subkeys along and removes the named key too, which the
    // failed open below confirms.
    EXPECT_EQ(RegDeleteTreeW(k, u"Child"), ERROR_SUCCESS);
    HKEY o;
    EXPECT_EQ(RegOpenKeyExW(k, u"Child", 0, KEY_READ, &o), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(k, u"Child"), ERROR_FILE_NOT_FOUND);
    // a null subkey empties the key itself
    RegCloseKey(Create(k, u"a"));
    RegSetValueExW(k, u"w", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    EXPECT_EQ(RegDeleteTreeW(k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Counts(k), std::make_pair(DWORD(0), DWORD(0)));
    // a handle to a key that went away
    HKEY child = Create(k, u"gone");
    EXPECT_EQ(RegDeleteKeyW(k, u"gone"), ERROR_SUCCESS);
    // The handle itself is still valid, so the error is ERROR_KEY_DELETED and not
    // ERROR_INVALID_HANDLE, and it still has to be closed.
    EXPECT_EQ(RegSetValueExW(child, u"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4), ERROR_KEY_DELETED);
    RegCloseKey(child);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, DefaultValuesThroughTheOldFunctions) {
    // This function writes the default value of the subkey and makes the subkey when it is
    // missing. The size passed is 0, so the length comes from the terminator of the string.
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, u".plx", REG_SZ, u"Plenaro.Job", 0), ERROR_SUCCESS);
    WCHAR buf[32];
    LONG cb = sizeof buf;
    ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u".plx", buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"Plenaro.Job");
    // Eleven characters and the terminator, in bytes. The too small buffer below must report the
    // same size.
    EXPECT_EQ(cb, 24);
    cb = 4;
    EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u".plx", buf, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 24);
    HKEY k;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Empty", &k), ERROR_SUCCESS);
    RegCloseKey(k);
    cb = sizeof buf;
    // A key without a default value reads as an empty string, success and 2 bytes for the
    // terminator. Only a missing key is an error, as the last call shows.
    ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u"Empty", buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 2);
    EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u"NoSuch", buf, &cb), ERROR_FILE_NOT_FOUND);
}

TEST_F(CoreRegistry, ClassesRootMergesUserAndMachine) {
    // Both halves of the merged view are filled through their real paths, so the reads through
    // HKEY_CLASSES_ROOT below test the merge and not the way writes are directed.
    HKEY m = Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.job");
    // A null name sets the default value. The sizes given by hand include the terminator: seven
    // characters and one, times two, is 16.
    RegSetValueExW(m, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Machine"), 16);
    RegSetValueExW(m, u"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"a/b"), 8);
    RegCloseKey(m);
    HKEY u = Create(HKEY_CURRENT_USER, u"Software\\Classes\\.job");
    RegSetValueExW(u, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"User"), 10);
    RegCloseKey(u);
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Classes\\.useronly"));

    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".job", 0, KEY_READ, &k), ERROR_SUCCESS);
    WCHAR buf[32];
    DWORD cb = sizeof buf;
    // Both halves hold a default value for this key, so the lookup has to choose. The next one
    // finds nothing on the user's side and has to go on to the machine's.
    ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"User");  // the user's classes come first
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, u"Content Type", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"a/b");  // and the machine's fill in
    RegCloseKey(k);
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        DWORD n = 32;
        if (RegEnumKeyExW(HKEY_CLASSES_ROOT, i, buf, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(buf, n);
    }
    // .job exists in both halves but is listed once, and the result is sorted across the two.
    EXPECT_EQ(names, (std::vector<std::u16string>{u".job", u".useronly"}));
    // new keys under HKCR go to the machine
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Plenaro.Doc\\shell"));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Plenaro.Doc\\shell", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, StoredAsReadableTextAndSeenByOtherProcesses) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Plenaro");
    // A quote and a backslash must be escaped in the file, and the last character tells whether
    // the text is stored as UTF-8.
    const char16_t name[] = u"Quote \" and \\ \u3042";
    RegSetValueExW(k, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    DWORD dw = 10;
    RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4);
    RegCloseKey(k);
    // Nothing is flushed by hand: after the key is closed the changes must already be in the file.
    std::string text = HiveText("HKEY_LOCAL_MACHINE");
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plenaro]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Name\"=\"Quote \\\" and \\\\ \xE3\x81\x82\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Count\"=dword:0000000a"), std::string::npos) << text;

    // a seeded file (as a person or another process writes it) is read again when it changes
    std::ofstream(Root() / "registry" / "HKEY_CURRENT_USER.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Seeded]\r\n"
           "@=\"default\"\r\n"
           "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
           "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
           "\"Wide\"=qword:0000000100000002\r\n";
    // The seeded file has been closed by now, since the temporary stream ends with its statement.
    // It covers the default value written as @, hex data continued after a backslash and a string
    // list given as raw bytes.
    HKEY s;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Seeded", 0, KEY_READ, &s), ERROR_SUCCESS);
    BYTE buf[32];
    DWORD cb = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExW(s, u"Bin", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    // Two bytes from the first line and one from the continued line.
    EXPECT_EQ(cb, 3u);
    EXPECT_EQ(buf[2], 3);
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(s, u"List", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
    // "a", "b" and the closing null are five units with their terminators; the bytes are taken
    // from the file as they are.
    EXPECT_EQ(cb, 10u);
    cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(s, nullptr, nullptr, &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"default");
    RegCloseKey(s);

    // another process writes; this one sees it
    std::string cmd = "python3 -c \"import sys; p=sys.argv[1]; t=open(p,encoding='utf-8').read(); "
                      "open(p,'w',encoding='utf-8').write(t.replace('dword:0000000a','dword:0000002a'))\" '" +
                      (Root() / "registry" / "HKEY_LOCAL_MACHINE.reg").string() + "'";
    // The edit puts in a number with as many digits, so the file keeps its length and a check of
    // the size alone would miss the change.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Plenaro", 0, KEY_READ, &k), ERROR_SUCCESS);
    cb = 4;
    ASSERT_EQ(RegQueryValueExW(k, u"Count", nullptr, &type, buf, &cb), ERROR_SUCCESS);
    // 0x2a, the number written by the other process, in place of the 10 this process stored.
    EXPECT_EQ(*reinterpret_cast<DWORD*>(buf), 42u);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, EveryTypeRoundTripsThroughTheFile) {
    HKEY k = Create(HKEY_USERS, u".DEFAULT\\Types");
    // The data is held as raw bytes because several cases have no plain text form: strings without
    // a terminator or with an odd number of bytes, a DWORD of one byte, a REG_NONE with data. They
    // must come back byte for byte, neither completed nor cut.
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"sz", REG_SZ, {'a', 0, 0, 0}},
        {u"sz without terminator", REG_SZ, {'a', 0, 'b', 0}},
        {u"odd sz", REG_SZ, {'a'}},
        {u"expand", REG_EXPAND_SZ, {'%', 0, 'x', 0, '%', 0, 0, 0}},
        {u"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"empty multi", REG_MULTI_SZ, {0, 0}},
        {u"dword", REG_DWORD, {1, 2, 3, 4}},
        {u"short dword", REG_DWORD, {1}},
        {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"binary", REG_BINARY, {}},
        {u"none", REG_NONE, {9}},
        {u"line\nbreak \"name\"", REG_SZ, {'\n', 0, 0, 0}},
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
    RegCloseKey(k);
    PlatTestReset(Root().c_str());  // forget everything cached: the file is all there is
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u".DEFAULT\\Types", 0, KEY_READ, &k), ERROR_SUCCESS);
    for (const auto& c : cases) {
        BYTE buf[32];
        // 99 is none of the types in the table, so a type left unset is noticed. Zero would not
        // do, as it is the value of REG_NONE.
        DWORD cb = sizeof buf, type = 99;
        ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf, &cb), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<BYTE>(buf, buf + cb), c.data);
    }
    RegCloseKey(k);
}

}  // namespace

namespace {

// Each bad line costs only itself: reading goes on after a number with wrong digits or too many of
// them, an open quote or plain garbage. A header that names another root is skipped with its
// values, and the repeated header takes up the first key again.
TEST_F(CoreRegistry, DamagedLinesInAHiveFileAreSkipped) {
    std::ofstream(Root() / "registry" / "HKEY_LOCAL_MACHINE.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Damaged]\n"
           "\"BadDword\"=dword:zz\n"
           "\"LongDword\"=dword:123456789\n"
           "\"BadQword\"=qword:\n"
           "\"BadHex\"=hex:1,2,345\n"
           "\"BadType\"=hex(zz):00\n"
           "\"Unclosed\"=\"text\n"
           "\"NoValue\"\n"
           "garbage line\n"
           "[HKEY_CURRENT_USER\\Elsewhere]\n"
           "\"Foreign\"=\"x\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Damaged]\n"
           "\"Good\"=dword:00000001\n";
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Damaged", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Only "Good" counts. A damaged line must not leave a value behind with empty or partial data.
    EXPECT_EQ(values, 1u);
    DWORD v = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"Good", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    RegCloseKey(k);
    // The foreign key must not end up in this hive under its own name either.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Elsewhere", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// Random hive files: reading them never fails the process, and what is read is written back
// in a form that reads the same.
TEST_F(CoreRegistry, ArbitraryHiveFilesReadAndRewriteConsistently) {
    // Fragments of the real syntax rather than random bytes, so that the text gets past the first
    // checks and breaks off in the middle of headers, names, numbers and continued lines.
    const char* pieces[] = {"[HKEY_LOCAL_MACHINE\\S", "\\K", "]", "\n", "\"v\"=", "@=", "\"", "\\", "dword:", "qword:",
                            "hex:", "hex(7):", "expand:", "multi:", "00,", "ff", ",\\\n ", "zz", "\xE3\x81\x82", "\r"};
    // A fixed seed makes each run produce the same files, so a failure can be repeated.
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so they are dropped before
        // the remainder is taken.
        return seed >> 8;
    };
    for (int round = 0; round < 150; ++round) {
        // The good header at the start means that the fragments after it have a key to put values
        // in.
        std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\S]\n";
        size_t n = next() % 40;
        for (size_t i = 0; i < n; ++i) text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        std::ofstream(Root() / "registry" / "HKEY_LOCAL_MACHINE.reg", std::ios::binary) << text;
        // Reads the values of the key in the order of enumeration, each as its type and raw bytes.
        // A key that cannot be opened gives an empty list, so the comparison still works.
        auto snapshot = [&] {
            std::vector<std::string> seen;
            HKEY k;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"S", 0, KEY_READ, &k) != ERROR_SUCCESS) return seen;
            for (DWORD i = 0;; ++i) {
                WCHAR name[300];
                BYTE data[512];
                DWORD cn = 300, cb = sizeof data, type = 0;
                LSTATUS st = RegEnumValueW(k, i, name, &cn, nullptr, &type, data, &cb);
                if (st != ERROR_SUCCESS) break;
                seen.push_back(std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), cb));
            }
            RegCloseKey(k);
            return seen;
        };
        // No reset comes between writing the file and this read, so it also relies on the layer
        // noticing that the file was replaced since the last round.
        auto before = snapshot();
        // a change makes the layer write the hive in its own form
        HKEY k;
        // The new key lies beside S and not in it, so the rewrite must leave the values of S as
        // they were.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
        // Without this the second snapshot could come from memory and would say nothing about the
        // rewritten file.
        PlatTestReset(Root().c_str());
        EXPECT_EQ(snapshot(), before) << text;
    }
}

}  // namespace

namespace {

TEST_F(CoreRegistry, AHandleToAnEmptyRootIsAnEmptyKey) {
    HKEY k;
    // A null subkey opens the root itself. It succeeds although no classes key has been made in
    // either half, and the reads below find neither values nor subkeys.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    WCHAR name[16];
    DWORD n = 16;
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // The first write through the handle makes the key that was not there. It lands in the
    // machine's half, where it is looked up next.
    ASSERT_EQ(RegSetValueExW(k, u"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"y"), 4), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, KEY_READ, &k), ERROR_SUCCESS);
    cb = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 4u);
    RegCloseKey(k);
}

}  // namespace

namespace {

// Joins the name with itself, with backslashes only between the parts: Chain(3) is
// level\level\level. The number of levels is thus the depth below the key it is opened from.
std::u16string Chain(size_t levels, const char16_t* name = u"level") {
    std::u16string p;
    for (size_t i = 0; i < levels; ++i) p += (i ? u"\\" : u"") + std::u16string(name);
    return p;
}

// Opens without creating, so a check leaves the tree unchanged. Any error counts as missing, also
// the one for a path beyond the limits.
bool Exists(HKEY root, const std::u16string& path) {
    HKEY k;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Windows' limits: a tree 512 levels deep, key names of 255 characters, value names of 16,383.
TEST_F(CoreRegistry, KeysNestAtMost512LevelsAndNamesKeepWindowsLimits) {
    // For the classes root the two levels above it count: 510 and 2 make 512 and pass, 511 and 2
    // make 513 and fail.
    struct Case {
        HKEY root;
        std::u16string path;
        LSTATUS expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, Chain(512), ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, Chain(513), ERROR_INVALID_PARAMETER},
        {HKEY_CURRENT_USER, Chain(512, u"u"), ERROR_SUCCESS},
        // the classes root is two levels down the hive already
        {HKEY_CLASSES_ROOT, Chain(510, u"c"), ERROR_SUCCESS},
        {HKEY_CLASSES_ROOT, Chain(511, u"c"), ERROR_INVALID_PARAMETER},
        {HKEY_LOCAL_MACHINE, u"Names\\" + std::u16string(255, u'k'), ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"Names\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Null again for each case, so that only a handle from this pass is closed.
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(cases[i].root, cases[i].path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  cases[i].expected);
        if (k) RegCloseKey(k);
        // The expected result also decides whether the key may exist afterwards: a refused path
        // must not be found.
        EXPECT_EQ(Exists(cases[i].root, cases[i].path), cases[i].expected == ERROR_SUCCESS);
    }
    // one level further down from a handle to the deepest key
    HKEY deep = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Chain(512).c_str(), 0, KEY_ALL_ACCESS, &deep), ERROR_SUCCESS);
    HKEY below = nullptr;
    // Depth counts from the top of the hive and not from the handle, so a path of one part is
    // refused here as level 513.
    EXPECT_EQ(RegCreateKeyExW(deep, u"more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(below, nullptr);
    // The limit counts characters without the terminator; the two lengths lie on either side of
    // it.
    std::u16string longest(16383, u'v'), tooLong(16384, u'v');
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(deep, longest.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(deep, tooLong.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(deep);
    PlatTestReset(Root().c_str());  // read back from the file alone
    // Reading the file has to accept the same limits as the calls, or the deepest key and the
    // longest name would be lost on the next load.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Chain(512).c_str(), 0, KEY_READ, &deep), ERROR_SUCCESS);
    DWORD v = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(deep, longest.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    RegCloseKey(deep);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Names\\" + std::u16string(255, u'k')));
}

// A deep tree is stored in a file that grows with the tree (no full path per level), reads
// back whole and deletes without trouble.
TEST_F(CoreRegistry, DeepTreesAreStoredLinearlyAndDeleteWhole) {
    // "Deep" is a level itself, so 511 below it reach the limit of 512.
    HKEY k = Create(HKEY_LOCAL_MACHINE, (u"Deep\\" + Chain(511)).c_str());
    RegCloseKey(k);
    for (size_t level : {1u, 100u, 511u}) {
        HKEY at = Create(HKEY_LOCAL_MACHINE, (u"Deep\\" + Chain(level)).c_str());
        // Each value is its own level, so one that was read back into the wrong key would show.
        DWORD v = static_cast<DWORD>(level);
        ASSERT_EQ(RegSetValueExW(at, u"Level", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
        RegCloseKey(at);
    }
    std::string text = HiveText("HKEY_LOCAL_MACHINE");
    // 32 KB leaves about 64 bytes for each of the 512 levels. Full paths would average some 256
    // parts of six characters, about 1.5 KB a level.
    EXPECT_LT(text.size(), 32u << 10) << "a full path per level would take about 800 KB";
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Deep\\level\\level]\n"), std::string::npos);
    PlatTestReset(Root().c_str());
    for (size_t level : {1u, 100u, 511u}) {
        HKEY at;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"Deep\\" + Chain(level)).c_str(), 0, KEY_READ, &at), ERROR_SUCCESS);
        DWORD v = 0, cb = 4;
        EXPECT_EQ(RegQueryValueExW(at, u"Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
        EXPECT_EQ(v, level);
        RegCloseKey(at);
    }
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Deep"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Deep"));
    PlatTestReset(Root().c_str());
    // After the reset this asks the file: the delete must have been written and not only done in
    // memory.
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Deep\\level"));
}

// Hive files beyond Windows' limits: the keys and values past them are left out, the rest read.
TEST_F(CoreRegistry, HiveFilesBeyondTheLimitsAreRefused) {
    // Replaces the hive and drops what is cached, so the next call has to parse the new text.
    auto write = [&](const std::string& text) {
        std::ofstream(Root() / "registry" / "HKEY_LOCAL_MACHINE.reg", std::ios::binary) << text;
        PlatTestReset(Root().c_str());
    };
    // 20,000 levels, each a subkey of the one before
    std::string deep = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Top]\n\"v\"=dword:00000001\n\n";
    // A header [\N\name] makes a subkey of the key at depth N on the path of the header before it.
    // Top is depth 1, so [\511\level] gives depth 512, the last allowed. The next one is refused,
    // and so are those after it, as their parent does not exist.
    for (int level = 1; level < 20000; ++level)
        deep += "[\\" + std::to_string(level) + "\\level]\n\"v\"=dword:00000001\n\n";
    deep += "[HKEY_LOCAL_MACHINE\\After]\n";
    write(deep);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Top\\" + Chain(511)));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Top\\" + Chain(512)));
    // A header with a full path ends the run of refused ones and is read as usual.
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"After"));
    // a header 20,000 levels deep, names and value names too long
    std::string full = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" + std::string(20000 * 2, 'x') + "]\n";
    // The run of x starts at an even index, 58, so turning the odd ones into backslashes makes
    // 20,000 names of one letter out of 40,000 characters.
    for (size_t i = 1; i < full.size(); ++i)
        if (full[i] == 'x' && i % 2) full[i] = '\\';
    // The relative headers check that a child of a refused key is not hung on some other key: \1
    // follows the refused deep header, while \9 and \99999 point below a path that is only two
    // keys deep.
    full += "[\\1\\below]\n"
            "[HKEY_LOCAL_MACHINE\\Wide\\" + std::string(256, 'n') + "]\n\"v\"=dword:00000001\n"
            "[HKEY_LOCAL_MACHINE\\Wide\\" + std::string(255, 'n') + "]\n"
            "\"" + std::string(16384, 'v') + "\"=dword:00000001\n"
            "\"" + std::string(16383, 'v') + "\"=dword:00000002\n"
            "[\\9\\past the chain]\n"
            "[\\99999\\level]\n";
    write(full);
    HKEY root;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
    EXPECT_EQ(Counts(root).first, 1u);  // "Wide" only
    RegCloseKey(root);
    HKEY wide;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"Wide\\" + std::u16string(255, u'n')).c_str(), 0, KEY_READ, &wide),
              ERROR_SUCCESS);
    // One value, the name of 16,383 characters; the longer one is dropped. No subkeys, so neither
    // of the last two headers was attached here.
    EXPECT_EQ(Counts(wide), std::make_pair(DWORD(0), DWORD(1)));
    RegCloseKey(wide);
    // a value over many continued lines reads whole
    std::string hex = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Hex]\n\"Bin\"=hex:";
    // 50,000 bytes, each after the first on a continued line of its own. Even positions hold 0c
    // and odd ones ab, so the first and last bytes checked below show that none was lost or
    // shifted.
    for (int i = 0; i < 50000; ++i) hex += (i ? ",\\\n  " : "") + std::string(i % 2 ? "ab" : "0c");
    // A value right after the long one shows that the continuation stops where it should.
    hex += "\n\"After\"=dword:00000007\n";
    write(hex);
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Hex", 0, KEY_READ, &h), ERROR_SUCCESS);
    // Larger than the data, so too many bytes would show in the size and not as ERROR_MORE_DATA.
    std::vector<BYTE> data(60000);
    DWORD cb = static_cast<DWORD>(data.size()), type = 0;
    ASSERT_EQ(RegQueryValueExW(h, u"Bin", nullptr, &type, data.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 50000u);
    EXPECT_EQ(data[0], 0x0C);
    EXPECT_EQ(data[49999], 0xAB);
    DWORD after = 0;
    cb = 4;
    EXPECT_EQ(RegQueryValueExW(h, u"After", nullptr, nullptr, reinterpret_cast<BYTE*>(&after), &cb), ERROR_SUCCESS);
    EXPECT_EQ(after, 7u);
    RegCloseKey(h);
}

}  // namespace
