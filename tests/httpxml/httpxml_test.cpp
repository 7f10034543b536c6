/*
 * Loads the module under test, fills a function table through its GetHTTPXML export, and turns
 * what the table's calls return into plain strings that tests can compare. Each SetUp runs its
 * base first, and each TearDown releases its own objects before calling its base, because the
 * table's pointers lead into the loaded module. The tree and body helpers take that table and a
 * command handle; the others move bytes between host files, the python oracle and the ANSI code
 * page.
 */
#include "httpxml_test.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "host.h"
#include "modules.h"

namespace httpxml_test {

void CadwickTest::SetUp() {
    MachineTest::SetUp();
    module_ = LoadLibraryW(u"Cadwick.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    auto get = reinterpret_cast<PFN_GetHTTPXML>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "GetHTTPXML")));
    ASSERT_NE(get, nullptr);
    ASSERT_TRUE(get(&x_, sizeof x_));
}

void CadwickTest::TearDown() {
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
}

void CopiedCadwickTest::SetUp() {
    MachineTest::SetUp();
    dir_ = DriveC("Program Files/Qov");
    std::filesystem::create_directories(dir_);
    plenaro_test::CopyBuiltModule("Cadwick.dll", dir_);
    plenaro_test::CopyBuiltModule("Hollant.dll", dir_);
}

void CopiedCadwickTest::TearDown() {
    // A test that never called Load(), or whose load failed, arrives here with a null handle.
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    MachineTest::TearDown();
}

void CopiedCadwickTest::Load() {
    module_ = LoadLibraryW(u"C:\\Program Files\\Qov\\Cadwick.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    auto get = plenaro_test::Proc<PFN_GetHTTPXML>(module_, "GetHTTPXML");
    ASSERT_TRUE(get && get(&x_, sizeof x_));
}

std::string CopiedCadwickTest::Log() const { return ReadHostFile(LogFile()); }

void NetTest::SetUp() {
    CadwickTest::SetUp();
    // A fatal assertion in the base only returns from the base's SetUp, so without this check the
    // null table entries would be called next.
    if (HasFatalFailure()) return;
    net_ = x_.NetCreate("127.0.0.1");
    cmd_ = x_.CmdCreate(table_);
    ASSERT_TRUE(net_ && cmd_);
}

void NetTest::TearDown() {
    if (net_) x_.NetDelete(net_);
    if (cmd_) x_.CmdDelete(cmd_);
    CadwickTest::TearDown();
}

std::string SortedAttributes(const std::string& raw) {
    static const std::regex pair("([A-Za-z_][A-Za-z0-9_.-]*)\\s*=\\s*\"([^\"]*)\"");
    std::vector<std::string> items;
    // Text between matches is skipped, so spacing does not matter: b="2" a = "1" gives the items
    // b=2 and a=1, and after sorting "a=1 b=2".
    for (std::sregex_iterator it(raw.begin(), raw.end(), pair), end; it != end; ++it)
        items.push_back((*it)[1].str() + "=" + (*it)[2].str());
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : " ") + i;
    return out;
}

namespace {
std::string Collapse(const std::string& text) {
    std::string c;
    bool blank = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            // A blank counts only once some text is out, which drops leading blanks; a trailing
            // one is never written because no character follows it. "  a \n b " becomes "a b".
            blank = !c.empty();
            continue;
        }
        if (blank) c += ' ';
        blank = false;
        c += ch;
    }
    return c;
}
}  // namespace

std::string DumpTree(const HttpXmlFunctionTable& x, HKSVCMD cmd, bool collapse) {
    std::string out;
    HXMLNODE first = x.CmdFindFirst(cmd, -1);
    if (!first) return out;
    // The root is reached as the parent of the first element and gets no line itself; its children
    // start at depth 1.
    HXMLNODE root = x.NodeGetParent(first);
    // Pre-order walk with an explicit stack of (node, depth).
    std::vector<std::pair<HXMLNODE, int>> stack;
    // Children are pushed last to first so that the first is popped first. Testing before the
    // decrement keeps the unsigned counter from wrapping when there are none.
    for (DWORD i = x.NodeGetChildCount(root); i-- > 0;) stack.push_back({x.NodeGetChild(root, i), 1});
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        out += std::to_string(depth) + "\t" + std::to_string(x.NodeGetTag(n)) + "\t" + SortedAttributes(x.NodeGetAttributes(n)) + "\t" +
               (collapse ? Collapse(x.NodeGetText(n)) : std::string(x.NodeGetText(n))) + "\n";
        for (DWORD i = x.NodeGetChildCount(n); i-- > 0;) stack.push_back({x.NodeGetChild(n, i), depth + 1});
    }
    return out;
}

std::string ReadHostFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteHostFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

int RunOracle(const std::string& args) {
    std::string out;
    return plenaro_test::RunCommand("python3 " PLENARO_SOURCE_DIR "/tests/httpxml/xml_oracle.py " + args, &out);
}

std::string ReadWholeBody(const HttpXmlFunctionTable& x, HKSVCMD cmd, DWORD chunk) {
    std::string body;
    DWORD total = x.CmdGetBodyLength(cmd);
    std::vector<char> buf(chunk);
    for (int guard = 0; body.size() < total && guard < 10000000; ++guard) {
        DWORD got = 0;
        // A failed or empty read ends the loop and returns the bytes so far, so callers must check
        // the size or content themselves.
        if (!x.CmdReadBody(cmd, buf.data(), chunk, &got) || got == 0) break;
        body.append(buf.data(), got);
    }
    return body;
}

std::string Ansi(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::u16string w(size_t(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    int m = WideCharToMultiByte(CP_ACP, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string a(size_t(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), n, a.data(), m, nullptr, nullptr);
    return a;
}

}  // namespace httpxml_test
