// Any bytes as a reply: parse, write the tree, parse the writing again; a tree of plain texts
// must come back the same.
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_cadwick.h"

namespace {

const LPCSTR kTable[] = {"a", "b", "Folder", "FILE", "x1", nullptr};

struct Walk {
    std::string dump;
    bool plain = true;
};

bool Plain(const char* s, bool markup) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p >= 0x80 || (markup && (*p == '&' || *p == '<' || *p == '>'))) return false;
    return true;
}

Walk Dump(const HttpXmlFunctionTable& x, HKSVCMD cmd) {
    Walk w;
    HXMLNODE first = x.CmdFindFirst(cmd, -1);
    if (!first) return w;
    std::vector<std::pair<HXMLNODE, int>> stack{{x.NodeGetParent(first), 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        const char* attrs = x.NodeGetAttributes(n);
        const char* text = x.NodeGetText(n);
        if (!Plain(attrs, true) || !Plain(text, false)) w.plain = false;
        w.dump += std::to_string(depth) + "|" + std::to_string(x.NodeGetTag(n)) + "|" + attrs + "|" + text + "\n";
        for (DWORD i = x.NodeGetChildCount(n); i-- > 0;) stack.push_back({x.NodeGetChild(n, i), depth + 1});
    }
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HttpXmlFunctionTable& x = Cadwick();
    HKSVCMD cmd = x.CmdCreate(kTable);
    BOOL ok = x.CmdParseXml(cmd, data, DWORD(size));
    if (!ok && x.CmdGetLastError(cmd) != 160 && x.CmdGetLastError(cmd) != 14) abort();
    if (ok && x.CmdBuildXmlBody(cmd)) {
        std::string body(x.CmdGetBodyLength(cmd), '\0');
        DWORD got = 0;
        if (!body.empty() && (!x.CmdReadBody(cmd, body.data(), DWORD(body.size()), &got) || got != body.size()))
            abort();
        Walk first = Dump(x, cmd);
        // Names are written as held: without references, non-ASCII bytes or a "<" inside a tag
        // ("<A(<//>" names an element "A(</") no name can hold markup, and the tree must come
        // back as it was.
        bool strict = first.plain && !memchr(data, '&', size);
        bool inTag = false;
        for (size_t i = 0; strict && i < size; ++i) {
            if (data[i] >= 0x80 || (data[i] == '<' && inTag)) strict = false;
            if (data[i] == '<') {
                inTag = true;
                // A tag name of other than name characters ("A(", "t:\"UTF-") is held and written
                // as it came, and need not read back the same.
                size_t j = i + 1;
                if (j < size && (data[j] == '/' || data[j] == '?' || data[j] == '!')) ++j;
                for (; j < size && !strchr(" \t\r\n/>", data[j]); ++j)
                    if (!isalnum(data[j]) && !strchr("_.:-", data[j])) strict = false;
                // Past the name, a slash only closes the tag ("<A//>" holds a stray one).
                for (size_t k = j; strict && k < size && data[k] != '>' && data[k] != '<'; ++k)
                    if (data[k] == '/' && (k + 1 >= size || data[k + 1] != '>')) strict = false;
            }
            if (data[i] == '>') inTag = false;
        }
        HKSVCMD again = x.CmdCreate(kTable);
        BOOL ok2 = x.CmdParseXml(again, body.data(), DWORD(body.size()));
        if (strict && (!ok2 || Dump(x, again).dump != first.dump)) abort();
        x.CmdDelete(again);
    }
    x.CmdDelete(cmd);
    return 0;
}
