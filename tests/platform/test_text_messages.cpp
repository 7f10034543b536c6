// FormatMessage: system and internet library texts, inserts, buffers and failures.
#include <windows.h>

#include <cstdarg>
#include <string>

#include "machine.h"

namespace {

// Looks up and expands message texts through FormatMessage and compares the text, the returned
// length and the last error. A small helper turns a failed lookup into a text with its error
// number, so one table can cover hits and misses alike. The later tests call the function
// directly, because they depend on the buffer's size and ownership or on how the insert arguments
// are passed: as a variable argument list or as an array of pointer-sized values.
class MessageTest : public plenaro_test::MachineTest {};

// GetLastError is read right after the failed call, before anything else can change it. No insert
// arguments are passed, so a text with inserts needs FORMAT_MESSAGE_IGNORE_INSERTS in the flags.
std::string Text(DWORD flags, LPCVOID source, DWORD id, DWORD lang = 0) {
    char buf[512];
    DWORD n = FormatMessageA(flags, source, id, lang, buf, sizeof buf, nullptr);
    if (!n) return "<error " + std::to_string(GetLastError()) + ">";
    return std::string(buf, n);
}

TEST_F(MessageTest, SystemAndInternetTexts) {
    // GetModuleHandleW does not load anything, so the module must already be present in the
    // process.
    HMODULE wininet = GetModuleHandleW(u"wininet.dll");
    ASSERT_NE(wininet, nullptr);
    // Ignoring inserts leaves "%1" in the text as it is, which the row for ERROR_BAD_EXE_FORMAT
    // expects.
    const DWORD sys = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD mod = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
    // A module is searched before the system: with both flags an id that wininet lacks is still
    // found among the system texts, and with the module flag alone it fails with 317. Asking the
    // main program's own module gives 1813 instead.
    struct Case {
        DWORD flags;
        LPCVOID source;
        DWORD id;
        const char* text;
    } cases[] = {
        {sys, nullptr, ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {sys, nullptr, ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {sys, nullptr, ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {sys, nullptr, ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {sys, nullptr, ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
        {sys, nullptr, ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
        {sys, nullptr, ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        {sys, nullptr, ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n"},
        {sys, nullptr, 10061, "No connection could be made because the target machine actively refused it.\r\n"},
        {sys, nullptr, 10060, "A connection attempt failed because the connected party did not properly respond after a "
                              "period of time, or established connection failed because connected host has failed to "
                              "respond.\r\n"},
        {sys, nullptr, 11001, "No such host is known.\r\n"},
        {sys, nullptr, 10093, "Either the application has not called WSAStartup, or WSAStartup failed.\r\n"},
        {mod, wininet, 12002, "The operation timed out\r\n"},
        {mod, wininet, 12007, "The server name or address could not be resolved\r\n"},
        {mod, wininet, 12017, "The operation has been canceled\r\n"},
        {mod, wininet, 12029, "A connection with the server could not be established\r\n"},
        {mod, wininet, 12031, "The connection with the server was reset\r\n"},
        {mod, wininet, 12045, "The certificate authority is invalid or incorrect\r\n"},
        {mod, wininet, 12152, "The server returned an invalid or unrecognized response\r\n"},
        // The internet library's texts live in its own module, not among the system's.
        {sys, nullptr, 12002, "<error 317>"},
        {mod, wininet, ERROR_FILE_NOT_FOUND, "<error 317>"},
        {mod | FORMAT_MESSAGE_FROM_SYSTEM, wininet, ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {mod, GetModuleHandleW(nullptr), 12002, "<error 1813>"},
        {sys, nullptr, 0xDEAD, "<error 317>"},
    };
    for (auto& c : cases) EXPECT_EQ(Text(c.flags, c.source, c.id), c.text) << c.id;

    EXPECT_EQ(Text(sys, nullptr, 5, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)), "Access is denied.\r\n");
    EXPECT_EQ(Text(sys, nullptr, 5, 0x0409), "Access is denied.\r\n");
    EXPECT_EQ(Text(sys, nullptr, 5, 0x0411), "<error 1815>") << "no Japanese texts";
    // The width mask removes the closing line break, so 17 characters remain of 19.
    EXPECT_EQ(Text(sys | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 5), "Access is denied.") << "no regular line break";

    WCHAR wide[128];
    // The wide function takes the buffer size in characters, not bytes, hence 128.
    DWORD n = FormatMessageW(mod, wininet, 12002, 0, wide, 128, nullptr);
    EXPECT_EQ(std::u16string(wide, n), u"The operation timed out\r\n");
}

TEST_F(MessageTest, AllocatedBufferAndTooSmallBuffer) {
    LPWSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is the address of a pointer that
    // receives the new block, which is why it needs the cast. The size of 0 is then a minimum, not
    // a limit.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // 17 characters of text plus the carriage return and line feed; the terminator is not counted.
    ASSERT_EQ(n, 19u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Access is denied.\r\n");
    // The caller owns the block and must release it with LocalFree, which returns null on success.
    EXPECT_EQ(LocalFree(text), nullptr);

    // Ten bytes cannot hold 19 characters and a terminator: the call returns 0 instead of cutting
    // the text. The 20 bytes used further down are the smallest size that works.
    char small[10];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char exact[20];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, exact, sizeof exact, nullptr), 19u);
}

// Wraps its own variable arguments in a va_list, whose address is what FormatMessage expects when
// FORMAT_MESSAGE_ARGUMENT_ARRAY is absent.
DWORD FromList(char* out, DWORD size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, out, size, &args);
    va_end(args);
    return n;
}

TEST_F(MessageTest, Inserts) {
    char buf[256];
    // Inserts name arguments by position, so %2 takes "page" before %1 takes 7. The part between
    // exclamation marks is a printf format: 04X turns 0xAB into 00AB. %n gives a line break, %% a
    // percent sign, and %0 ends the message, dropping " ignored".
    ASSERT_GT(FromList(buf, sizeof buf, "%2 of %1!d! at %3!04X!%n100%% done%0 ignored", 7, "page", 0xAB), 0u);
    EXPECT_EQ(std::string(buf), "page of 7 at 00AB\r\n100% done");

    // With the array flag the last parameter points to pointer-sized values and is merely cast to
    // va_list*. An insert without a format of its own is taken as a string, so the element holds a
    // text pointer.
    DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>("Hollant.dll")};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, ERROR_BAD_EXE_FORMAT, 0,
                             buf, sizeof buf, reinterpret_cast<va_list*>(array));
    EXPECT_EQ(std::string(buf, n), "Hollant.dll is not a valid Win32 application.\r\n");

    // The wide function reads the string behind an insert as wide text.
    DWORD_PTR wideArray[] = {reinterpret_cast<DWORD_PTR>(u"\u30c6\u30b9\u30c8")};
    WCHAR wide[64];
    n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"[%1]", 0, 0, wide, 64,
                       reinterpret_cast<va_list*>(wideArray));
    EXPECT_EQ(std::u16string(wide, n), u"[\u30c6\u30b9\u30c8]");

    // The same message succeeds in the table above, where inserts are ignored. Here %1 must be
    // filled and there is nothing to fill it with.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_EXE_FORMAT, 0, buf, sizeof buf, nullptr), 0u)
        << "an insert without arguments";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
