#pragma once
// UTF-8 <-> UTF-16 for the layer's own use (host paths, files it keeps, messages).
// Unpaired surrogates and bad UTF-8 become U+FFFD; these never fail.
#include <string>
#include <string_view>

namespace plat {
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// Length of a NUL-terminated UTF-16 text (0 for null).
size_t Wcslen(const char16_t* s);
// ASCII-only case folding, enough for Windows' case-insensitive names of the layer.
char16_t FoldAscii(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
}  // namespace plat
