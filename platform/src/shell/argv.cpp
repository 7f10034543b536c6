// CommandLineToArgvW: the pointer array and the texts in one LocalAlloc block, as shell32 gives them.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "process/cmdline.h"

// Splits a command line and returns one block with the pointer array in front and the texts behind
// it, so a single LocalFree releases everything. SplitCommandLine finds the arguments; the code
// around it handles absent input and leading blanks, then measures and fills the block.
extern "C" LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    if (!pNumArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> args;
    if (!lpCmdLine || !*lpCmdLine) {
        WCHAR self[MAX_PATH * 4];
        DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
        // A count equal to the buffer size means the path was cut, so an empty name is used
        // instead.
        args.emplace_back(self, n < MAX_PATH * 4 ? n : 0);
    } else if (lpCmdLine[0] == u' ' || lpCmdLine[0] == u'\t') {
        // Documented: leading blanks make the first argument an empty text.
        args = plat::proc::SplitCommandLine(u"x" + std::u16string(lpCmdLine));
        // " a b" is split as "x a b", and the helper "x" is then emptied, leaving "", "a", "b".
        args[0].clear();
    } else {
        args = plat::proc::SplitCommandLine(lpCmdLine);
    }
    // One extra pointer holds the closing null.
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<LPBYTE>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** ptrs = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<LPWSTR>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < args.size(); ++i) {
        ptrs[i] = text;
        std::memcpy(text, args[i].data(), args[i].size() * sizeof(WCHAR));
        text[args[i].size()] = 0;
        text += args[i].size() + 1;
    }
    ptrs[args.size()] = nullptr;
    *pNumArgs = static_cast<int>(args.size());
    return ptrs;
}
