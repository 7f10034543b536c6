// File associations from HKEY_CLASSES_ROOT: ".ext" -> ProgID -> shell\<verb>\command.
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>

#include "internal/strings.h"

namespace {

// Finds the command or program registered for an extension or class. AssocQueryStringW settles
// which class key to ask, CommandOf chooses the verb and reads its command through ReadDefault,
// and ProgramOf cuts out the program when the executable is wanted. The registry is read afresh on
// each query, and the result leaves through a count that includes the terminator.
bool ReadDefault(HKEY root, const std::u16string& path, std::u16string& out) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = false;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Registry text may be stored without a terminator, so one zero character is added beyond
        // the reported size.
        std::u16string buf(size / sizeof(WCHAR) + 1, u'\0');
        DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &bytes) ==
            ERROR_SUCCESS) {
            buf.resize(plat::Wcslen(buf.c_str()));
            if (type == REG_EXPAND_SZ) {
                DWORD n = ExpandEnvironmentStringsW(buf.c_str(), nullptr, 0);
                std::u16string expanded(n, u'\0');
                // Both counts include the terminator, hence the n - 1 below. If the second differs
                // from the first, the unexpanded text is kept.
                if (n && ExpandEnvironmentStringsW(buf.c_str(), expanded.data(), n) == n) {
                    expanded.resize(n - 1);
                    buf = expanded;
                }
            }
            out = buf;
            ok = true;
        }
    }
    RegCloseKey(key);
    return ok;
}

bool KeyExists(const std::u16string& path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The command registered for the verb under a class key; the verb defaults to the key's shell
// default value, else "open".
bool CommandOf(const std::u16string& cls, const std::u16string& verb, std::u16string& command) {
    std::u16string v = verb;
    // The registry is asked only when the caller gave no verb: a shell default of "print" leads to
    // shell\print\command.
    if (v.empty() && (!ReadDefault(HKEY_CLASSES_ROOT, cls + u"\\shell", v) || v.empty())) v = u"open";
    return ReadDefault(HKEY_CLASSES_ROOT, cls + u"\\shell\\" + v + u"\\command", command) && !command.empty();
}

bool FileExists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The program part of a command: a quoted path without its quotes; unquoted, the longest run up
// to a blank that names an existing file (".exe" added when it has no extension), else the
// first word.
std::u16string ProgramOf(const std::u16string& command) {
    size_t i = command.find_first_not_of(u" \t");
    if (i == std::u16string::npos) return u"";
    if (command[i] == u'"') {
        size_t end = command.find(u'"', i + 1);
        // Without a closing quote the rest of the command is taken.
        return command.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
    }
    std::u16string first;
    // The end of the text counts as a blank, so the last run is tested too. Runs grow from the
    // left and the first that exists wins: "C:\My App\x.exe /p" tries "C:\My", then "C:\My
    // App\x.exe".
    for (size_t j = i; j <= command.size(); ++j) {
        if (j < command.size() && command[j] != u' ' && command[j] != u'\t') continue;
        std::u16string run = command.substr(i, j - i);
        if (first.empty()) first = run;
        if (FileExists(run)) return run;
        // Only a dot after the last backslash counts as an extension, so one in a folder name does
        // not stop ".exe" from being tried. Without a backslash, npos + 1 wraps to 0 and the whole
        // run is searched.
        if (run.find(u'.', run.find_last_of(u'\\') + 1) == std::u16string::npos && FileExists(run + u".exe"))
            return run + u".exe";
    }
    return first;
}

}  // namespace

extern "C" {

HRESULT WINAPI AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR pszExtra, LPWSTR pszOut,
                                 DWORD* pcchOut) {
    if (!pcchOut || !pszAssoc || !*pszAssoc) return E_INVALIDARG;
    if (str != ASSOCSTR_COMMAND && str != ASSOCSTR_EXECUTABLE) return E_NOTIMPL;
    std::u16string assoc = pszAssoc, verb = pszExtra ? pszExtra : u"";
    std::u16string command;
    bool found = false;
    if (assoc[0] == u'.') {
        // The extension's ProgID first, then a shell key on the extension itself.
        std::u16string progId;
        if (ReadDefault(HKEY_CLASSES_ROOT, assoc, progId) && !progId.empty() && KeyExists(progId))
            found = CommandOf(progId, verb, command);
        // Also reached when the ProgID exists but has no command for this verb.
        if (!found) found = CommandOf(assoc, verb, command);
    } else {
        found = CommandOf(assoc, verb, command);
    }
    if (!found) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    std::u16string result = str == ASSOCSTR_COMMAND ? command : ProgramOf(command);
    if (result.empty()) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    DWORD needed = static_cast<DWORD>(result.size() + 1);
    // A null buffer asks for the size alone, and S_FALSE tells that answer from a delivered text.
    if (!pszOut) {
        *pcchOut = needed;
        return S_FALSE;
    }
    if (*pcchOut < needed) {
        // A size of zero has no room even for the terminator and would make the subtraction below
        // wrap, so it is refused whatever the flags.
        if ((flags & ASSOCF_NOTRUNCATE) || *pcchOut == 0) {
            *pcchOut = needed;
            return E_POINTER;
        }
        // A buffer of 5 receives 4 characters and the terminator.
        std::memcpy(pszOut, result.data(), (*pcchOut - 1) * sizeof(WCHAR));
        pszOut[*pcchOut - 1] = 0;
        return S_OK;
    }
    std::memcpy(pszOut, result.c_str(), needed * sizeof(WCHAR));
    *pcchOut = needed;
    return S_OK;
}

}  // extern "C"
