/*
 * Cuts a UTF-16 command line into arguments in one left-to-right pass, taking the program name by
 * its own rule before the loop that handles escapes and quotes for the rest.
 */
#include "process/cmdline.h"

namespace plat::proc {

std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd) {
    std::vector<std::u16string> args;
    size_t i = 0, n = cmd.size();
    auto blank = [&](size_t k) { return cmd[k] == u' ' || cmd[k] == u'\t'; };
    while (i < n && blank(i)) ++i;
    // A blank or empty line gives no arguments, not even a program name.
    if (i >= n) return args;
    std::u16string first;
    if (cmd[i] == u'"') {
        ++i;
        while (i < n && cmd[i] != u'"') first += cmd[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !blank(i)) first += cmd[i++];
    }
    args.push_back(first);
    while (true) {
        while (i < n && blank(i)) ++i;
        if (i >= n) break;
        std::u16string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(i))) {
            if (cmd[i] == u'\\') {
                size_t count = 0;
                while (i < n && cmd[i] == u'\\') ++count, ++i;
                if (i < n && cmd[i] == u'"') {
                    // Three backslashes and a quote add one backslash and a literal quote; with
                    // two, one is added and the quote stays for the next pass, which toggles
                    // quoted.
                    arg.append(count / 2, u'\\');
                    if (count % 2) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(count, u'\\');
                }
            } else if (cmd[i] == u'"') {
                if (quoted && i + 1 < n && cmd[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += cmd[i++];
            }
        }
        // Pushed even when empty, so that "" counts as an argument.
        args.push_back(arg);
    }
    return args;
}

}  // namespace plat::proc
