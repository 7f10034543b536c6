// CmdParseXml on a 10 MB reply of 100,000 elements, beside libexpat reading the same bytes into an
// equal tree (names, raw attributes, texts with blank runs collapsed, in the ANSI code page), and a
// 64 MiB NetGetToFile beside a plain libcurl download of the same reply from the same loopback
// emulator, each pair in the same iteration. The "ratio" counter is our time over the anchor's.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <expat.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <cadwick.h>

#include "emulator.h"
#include "plat/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// The element names that Reply writes, ended by a null pointer; CmdCreate receives the list.
const LPCSTR kTable[] = {"Reply", "Folder", "File", "Name", "Size", "Date", "Type", nullptr};

// Stays empty until Cadwick has run, so a benchmark calls Cadwick before it builds paths from
// this.
std::string& MachineRoot() {
    static std::string root;
    return root;
}

// Loads the library and fills its function table on the first call only. If that throws, the
// static stays uninitialised and the next call tries again.
const HttpXmlFunctionTable& Cadwick() {
    static HttpXmlFunctionTable table = [] {
        std::string templ = "/tmp/plenaro-bench-XXXXXX";
        if (char* dir = mkdtemp(templ.data())) {
            // The fresh directory is handed over before the library is loaded. Drive C: of the
            // code under test is its subdirectory C, which the download benchmark relies on.
            PlatTestReset(dir);
            MachineRoot() = dir;
        }
        HttpXmlFunctionTable t{};
        HMODULE m = LoadLibraryW(u"Cadwick.dll");
        if (!m) throw std::runtime_error("Cadwick.dll");
        // The step through void (*)() keeps compilers from warning about a cast between unrelated
        // function types.
        auto get = reinterpret_cast<PFN_GetHTTPXML>(reinterpret_cast<void (*)()>(GetProcAddress(m, "GetHTTPXML")));
        if (!get || !get(&t, sizeof t)) throw std::runtime_error("GetHTTPXML");
        return t;
    }();
    return table;
}

// 20,000 files of five elements each, indented as a device writes them.
std::string Reply() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Reply>\r\n <Folder id=\"1\">\r\n";
    // Starts at 2 for Reply and Folder. After 19,999 files the count is 99,997, so one more is
    // written and the loop ends at 100,002.
    int elements = 2;
    for (int i = 0; elements < 100000; ++i) {
        s += "  <File id=\"" + std::to_string(i) + "\" protect=\"0\">\r\n";
        // Every tenth name starts with non-ASCII characters, so both readers have to convert to
        // the ANSI code page, and the &amp; makes them resolve an entity.
        s += "   <Name>" + std::string(i % 10 == 0 ? "\xE6\x96\x87\xE6\x9B\xB8 " : "Document ") + std::to_string(i) +
             " scanned page &amp; notes " + std::string(40, 'x') + "</Name>\r\n";
        s += "   <Size>" + std::to_string(i * 1237 % 9999991) + "</Size>\r\n";
        // The minutes run from 10 to 59, so they have two digits without padding.
        s += "   <Date>2026/12/19 04:" + std::to_string(10 + i % 50) + ":00 padding text for the date field</Date>\r\n";
        s += "   <Type>image/tiff; a description of the stored page kind</Type>\r\n  </File>\r\n";
        elements += 5;
    }
    s += " </Folder>\r\n</Reply>\r\n";
    return s;
}

// Children are owned through their pointers and keep their address when the vector grows, so the
// plain parent pointer and the parse cursor stay valid.
struct Node {
    std::string name, attributes, text;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
};

// State that the expat callbacks share during one parse. The cursor points into the object itself,
// so a tree must not be copied or moved; ExpatParse hands it out by pointer. The count leaves out
// the unnamed root.
struct ExpatTree {
    Node root;
    Node* cursor = &root;
    bool textDone = false;
    std::string raw;
    size_t count = 0;
};

// A blank run is only remembered, and a space is written once another character follows. Leading
// and trailing runs therefore vanish: " a \r\n b " becomes "a b".
std::string Collapse(const std::string& t) {
    std::string c;
    bool blank = false;
    for (char ch : t) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            blank = !c.empty();
            continue;
        }
        if (blank) c += ' ';
        blank = false;
        c += ch;
    }
    return c;
}

std::string ToAnsi(const std::string& utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    // ASCII bytes are the same in both encodings, so most strings skip the conversion. An empty
    // string also returns here, as MultiByteToWideChar fails on a length of zero.
    if (ascii) return utf8;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::u16string w(size_t(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    int m = WideCharToMultiByte(CP_ACP, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string a(size_t(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), n, a.data(), m, nullptr, nullptr);
    return a;
}

// An element's text is what stands before its first child or, without children, before its end.
// OnStart closes the parent's text through this and OnEnd the element's own; the flag keeps the
// second call from overwriting the first result.
void FinishText(ExpatTree* t) {
    if (!t->textDone && t->cursor != &t->root) t->cursor->text = ToAnsi(Collapse(t->raw));
    t->textDone = true;
    t->raw.clear();
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* t = static_cast<ExpatTree*>(user);
    FinishText(t);
    auto n = std::make_unique<Node>();
    n->name = ToAnsi(name);
    // expat passes names and values in turn, ended by a null. The pairs are put back into source
    // form, such as id="0" protect="0"; the values in Reply are plain digits, so expat's decoded
    // values equal the raw ones.
    for (int i = 0; attrs[i]; i += 2) {
        if (i) n->attributes += ' ';
        n->attributes += std::string(attrs[i]) + "=\"" + attrs[i + 1] + "\"";
    }
    n->attributes = ToAnsi(n->attributes);
    n->parent = t->cursor;
    // Taken before the move below, which leaves n empty.
    Node* raw = n.get();
    t->cursor->children.push_back(std::move(n));
    t->cursor = raw;
    t->textDone = false;
    ++t->count;
}

// The text has to be stored before the cursor moves up, or it would land in the parent. The flag
// stays set, so blanks between siblings are ignored.
void XMLCALL OnEnd(void* user, const XML_Char*) {
    auto* t = static_cast<ExpatTree*>(user);
    FinishText(t);
    t->cursor = t->cursor->parent;
}

// expat may deliver one text in several pieces, for example around &amp;, so they are joined here
// and collapsed only at the end. The piece has no terminating zero.
void XMLCALL OnText(void* user, const XML_Char* s, int len) {
    auto* t = static_cast<ExpatTree*>(user);
    if (!t->textDone) t->raw.append(s, size_t(len));
}

std::unique_ptr<ExpatTree> ExpatParse(const std::string& doc) {
    auto tree = std::make_unique<ExpatTree>();
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, tree.get());
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    // The final 1 marks this as the whole document, so an unclosed element is an error too.
    bool ok = XML_Parse(p, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok) throw std::runtime_error("expat");
    return tree;
}

// The two trees agree node by node (before any timing).
void CheckEqual(const HttpXmlFunctionTable& x, HKSVCMD cmd, const ExpatTree& e) {
    std::vector<std::pair<HXMLNODE, const Node*>> stack;
    // The parent of the first node found is paired with the expat tree's unnamed root; both should
    // have Reply as their child.
    HXMLNODE root = x.NodeGetParent(x.CmdFindFirst(cmd, -1));
    stack.push_back({root, &e.root});
    size_t seen = 0;
    while (!stack.empty()) {
        auto [n, m] = stack.back();
        stack.pop_back();
        // Checked before the children are pushed, so that each index below exists on both sides.
        if (x.NodeGetChildCount(n) != m->children.size()) throw std::runtime_error("child count");
        if (m != &e.root && (m->text != x.NodeGetText(n) || m->attributes != x.NodeGetAttributes(n)))
            throw std::runtime_error("node differs: " + m->name + " " + m->text + " / " + x.NodeGetText(n));
        for (size_t i = 0; i < m->children.size(); ++i) stack.push_back({x.NodeGetChild(n, DWORD(i)), m->children[i].get()});
        ++seen;
    }
    // The extra one is the root, which OnStart does not count.
    if (seen != e.count + 1) throw std::runtime_error("node count");
}

void BM_CmdParseXml(benchmark::State& state) {
    const HttpXmlFunctionTable& x = Cadwick();
    std::string doc = Reply();
    HKSVCMD cmd = x.CmdCreate(kTable);
    // An untimed first parse supplies the tree for the comparison, and the same command object is
    // then parsed into again in each round.
    if (!x.CmdParseXml(cmd, doc.data(), DWORD(doc.size()))) {
        state.SkipWithError("parse failed");
        return;
    }
    CheckEqual(x, cmd, *ExpatParse(doc));
    double ours = 0, anchor = 0;
    // Each side drops the tree of the previous round as it reads the new one.
    std::unique_ptr<ExpatTree> tree = ExpatParse(doc);
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!x.CmdParseXml(cmd, doc.data(), DWORD(doc.size()))) state.SkipWithError("parse failed");
        auto t1 = Clock::now();
        tree.reset();
        tree = ExpatParse(doc);
        benchmark::DoNotOptimize(tree.get());
        auto t2 = Clock::now();
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        anchor += std::chrono::duration<double>(t2 - t1).count();
        // Only our side becomes the reported time; the anchor's time appears in the counters.
        state.SetIterationTime(o);
    }
    x.CmdDelete(cmd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["elements"] = 100000;
    // The sum is in seconds, so this is the mean in milliseconds per round.
    state.counters["anchor_ms"] = benchmark::Counter(1e3 * anchor / double(state.iterations()));
    // Total over total rather than a mean of ratios: 0.3 s against 0.6 s gives 0.5.
    state.counters["ratio"] = benchmark::Counter(anchor > 0 ? ours / anchor : 0);
}

// SetIterationTime takes effect only with UseManualTime. The two seconds are then counted on our
// side alone, so the whole run lasts longer.
BENCHMARK(BM_CmdParseXml)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// libcurl expects the number of bytes taken and stops the transfer on any other value, so a short
// write to disk makes curl_easy_perform fail.
size_t ToFile(char* data, size_t size, size_t count, void* file) {
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_NetGetToFile(benchmark::State& state) {
    const HttpXmlFunctionTable& x = Cadwick();
    const size_t bytes = size_t(64) << 20;
    plenaro_test::Emulator emu;
    if (!emu.Start("{\"responses\": [{\"body_size\": " + std::to_string(bytes) + "}]}")) {
        state.SkipWithError("emulator did not start");
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(emu.Port()) + "/loadimg.cgi";
    // The host's view of the two results: C:\ours.bin in the call below is the first of these
    // paths.
    std::string oursHost = MachineRoot() + "/C/ours.bin", theirsHost = MachineRoot() + "/C/curl.bin";
    std::filesystem::create_directories(MachineRoot() + "/C");
    HKSVNET net = x.NetCreate("127.0.0.1");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ToFile);
    // Keeps proxy settings in the environment from diverting the loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!x.NetGetToFile(net, emu.Port(), "/loadimg.cgi", nullptr, "C:\\ours.bin", FALSE))
            state.SkipWithError("NetGetToFile failed");
        auto t1 = Clock::now();
        // Opening and closing the file belong to the anchor's time because NetGetToFile does its
        // own file work. Closing also flushes the last bytes before the sizes are compared.
        FILE* f = fopen(theirsHost.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
        fclose(f);
        auto t2 = Clock::now();
        // Runs after the last clock reading, so the check costs neither side time.
        if (std::filesystem::file_size(oursHost) != bytes || std::filesystem::file_size(theirsHost) != bytes)
            state.SkipWithError("short download");
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        anchor += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    curl_easy_cleanup(curl);
    x.NetDelete(net);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["anchor_ms"] = benchmark::Counter(1e3 * anchor / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(anchor > 0 ? ours / anchor : 0);
}

// The count is fixed because each round fetches 64 MiB twice, 640 MiB in all.
BENCHMARK(BM_NetGetToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The plain main is enough here, since each benchmark reports its ratio as a counter.
BENCHMARK_MAIN();
