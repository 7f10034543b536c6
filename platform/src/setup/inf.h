#pragma once
// The INF reader behind SetupOpenInfFile: Windows' INF syntax read into sections of lines of
// fields, with %strkey% and directory ids already replaced.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace plat::setup {

struct InfLine {
    bool hasKey = false;
    std::u16string key;                  // the text before '=', when hasKey
    std::vector<std::u16string> fields;  // the values after '=' (or the whole line), 1-based for callers
};

struct InfSection {
    std::u16string name;  // as first written
    std::vector<InfLine> lines;
};

struct InfFile {
    std::u16string path;    // full Windows path it was read from
    std::vector<InfSection> sections;
    std::map<std::u16string, size_t> byName;  // folded name -> index into sections
    std::map<std::u16string, std::u16string> strings;  // folded [Strings] key -> value

    const InfSection* Find(std::u16string_view name) const;
};

// ANSI (CP932), UTF-8 with a BOM or UTF-16LE with a BOM, as text.
std::u16string DecodeInfBytes(std::string_view bytes);

// Reads the text; false with the Windows error and the 1-based line of the fault.
// infFolder is the folder %01% stands for.
bool ParseInfText(std::u16string_view text, const std::u16string& infFolder, InfFile& out, DWORD& error,
                  UINT& errorLine);

// The directory of a directory id (10, 11, 66000, ...); empty when the id is unknown.
std::u16string DirectoryOfId(unsigned long id, const std::u16string& infFolder);

// Windows' protocol of the setup text readers: *required gets the size with the terminator
// (bytes of CP_ACP text for the ANSI form); without a buffer the call only reports it; a short
// buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL CopyTextOut(std::u16string_view text, PWSTR buffer, DWORD size, PDWORD required);
BOOL CopyTextOut(std::u16string_view text, PSTR buffer, DWORD size, PDWORD required);

// Windows' case folding for INF names (sections, keys, string keys).
std::u16string FoldInf(std::u16string_view s);

}  // namespace plat::setup
