// Arbitrary UTF-16 text as the search agent's command line: an accepted one has an F value that is
// not all blanks, and no F value keeps a quote at either end.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "brimmet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    text = text.substr(0, text.find(u'\0'));
    BrimmetCommandLine options;
    BOOL ok = ParseCommandLine(text.c_str(), &options);
    if (ok && options.profile.find_first_not_of(u" \t\r\n\v\f") == std::u16string::npos) std::abort();
    if (!options.profile.empty() && (options.profile.front() == u'"' || options.profile.back() == u'"')) std::abort();
    if (options.hasReceiveTimeout && options.receiveTimeout < 0) std::abort();
    return 0;
}
