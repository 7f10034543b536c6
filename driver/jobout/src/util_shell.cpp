// The default browser and the documents folder.
#include <cstring>
#include <string>

#include <windows.h>
#include <shlobj.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// The default value of a key under HKEY_CLASSES_ROOT; empty when missing.
std::u16string DefaultValue(const std::u16string& subKey) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
    DWORD type = 0, cb = 0;
    std::u16string value;
    // This first query gives only the type and the size in bytes. Values that are not text, or
    // shorter than one character, count as missing.
    if (RegQueryValueExW(hKey, nullptr, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && cb >= sizeof(WCHAR)) {
        // Registry text may be stored without a terminator, so the buffer gets one extra zero
        // character: 8 bytes give 5 characters. Assigning from c_str() then drops the stored
        // terminator and the padding.
        std::u16string buf(cb / sizeof(WCHAR) + 1, u'\0');
        DWORD cb2 = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
        if (RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &cb2) ==
            ERROR_SUCCESS) {
            value.assign(buf.c_str());
        }
    }
    RegCloseKey(hKey);
    return value;
}

}  // namespace

// Follows the default verb under HTTP\shell to its command line and reduces that to the program's
// path in upper case. lpBuffer must hold MAX_PATH characters and is emptied first.
BOOL WINAPI GetDefBrowser(LPWSTR lpBuffer) {
    if (!lpBuffer) return FALSE;
    lpBuffer[0] = 0;
    std::u16string verb = DefaultValue(u"HTTP\\shell");
    if (verb.empty()) verb = u"open";
    std::u16string command = DefaultValue(u"HTTP\\shell\\" + verb + u"\\command");
    // The program: up to the second double quote, without the quotes.
    std::u16string program;
    size_t q1 = command.find(u'"');
    size_t q2 = q1 == std::u16string::npos ? std::u16string::npos : command.find(u'"', q1 + 1);
    if (q1 == std::u16string::npos) {
        program = command;
    } else {
        // The command "C:\Web\b.exe" -url "%1" is cut before its second quote, and dropping the
        // first leaves C:\Web\b.exe. With a single quote the whole command is kept without it.
        std::u16string head = q2 == std::u16string::npos ? command : command.substr(0, q2);
        for (char16_t c : head)
            if (c != u'"') program.push_back(c);
    }
    if (!program.empty()) CharUpperBuffW(program.data(), static_cast<DWORD>(program.size()));
    // The text is in upper case by now, so this finds the extension in any spelling. It removes
    // the arguments of an unquoted command: C:\B.EXE %1 becomes C:\B.EXE.
    size_t exe = program.find(u".EXE");
    if (exe != std::u16string::npos) program.resize(exe + 4);
    if (program.size() >= MAX_PATH) program.resize(MAX_PATH - 1);
    memcpy(lpBuffer, program.c_str(), (program.size() + 1) * sizeof(WCHAR));
    DebugLogW(u"GetDefBrowser = %s\n", lpBuffer);
    return program.empty() ? FALSE : TRUE;
}

BOOL WINAPI GetMyDocumentFolder(LPSTR lpszBuffer) {
    if (!lpszBuffer) return FALSE;
    // No size is passed along, so the caller's buffer must have room for MAX_PATH characters.
    HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, lpszBuffer);
    DebugLogW(u"GetMyDocumentFolder = %x\n", static_cast<int>(hr));
    return SUCCEEDED(hr) ? TRUE : FALSE;
}
