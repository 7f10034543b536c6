#pragma once
// Windows' rules for splitting a command line into arguments.
#include <string>
#include <vector>

namespace plat::proc {
// The first argument ends at the closing quote or the first blank, without backslash escapes;
// the others follow the C runtime's rules: 2n backslashes and a quote give n backslashes and
// open or close a quoted part, 2n+1 give n and a literal quote, "" inside quotes a literal quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd);
}
