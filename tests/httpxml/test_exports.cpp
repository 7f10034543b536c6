// The export table, the function table, NULL handles, the codec binding at load and the delete rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include <ksvcodec.h>

#include "host.h"
#include "httpxml_test.h"
#include "modules.h"
#include "plat/test_loader.h"

namespace {

using httpxml_test::CadwickTest;

// The order is part of the interface: name k must be both slot k of the function table and export
// ordinal k + 2, up to ordinal 57 for the last. A name inserted in the middle would shift every
// slot behind it.
const char* const kOrdinalNames[56] = {
    "CmdCreate", "CmdDelete", "CmdReset", "CmdGetLastError", "CmdGetBodyLength", "CmdBuildXmlBody", "CmdBuildBody",
    "CmdBuildUsbRequest", "CmdCloseBody", "CmdReadBody", "CmdParseXml", "CmdSetUploadFile", "CmdSetUploadRange",
    "CmdAddParam", "CmdOpenElement", "CmdCloseElement", "CmdAddElement", "CmdAddElementInt", "CmdAddElementHex",
    "CmdFindFirst", "CmdFindNext", "NodeGetParent", "NodeGetChild", "NodeGetChildCount", "NodeGetTag",
    "NodeSetText", "NodeGetText", "NodeGetTextInt", "NodeGetTextHex", "NodeSetAttributes", "NodeGetAttributes",
    "NodeSetEncrypted", "CmdSetUserValue", "CmdGetUserValue", "NetStartup", "NetCreate", "NetDelete",
    "NetGetLastError", "NetReset", "NetGetToFile", "NetPostCommand", "NetOpenSession", "NetCloseSession",
    "NetSendRequest", "NetRead", "NetReceiveXml", "NetReceiveToFile", "NetGetStatusCode", "NetGetContentType",
    "NetGetContentLength", "NetSetUserAgent", "NetSetCredentials", "NetSetTimeouts", "NetSetAccessType",
    "NetSetSecure", "NetSetProgressDialog",
};

// Three tags, so valid tag numbers run from 0 to 2 and index 3 is the null end mark.
const LPCSTR kAbc[] = {"a", "b", "c", nullptr};

TEST_F(CadwickTest, TableHoldsOrdinalsTwoToFiftySevenInOrder) {
    // 56 pointers of 8 bytes make 448. With no padding between them, the struct can be walked as
    // an array of pointers below.
    static_assert(sizeof(HttpXmlFunctionTable) == 448);
    auto get = plenaro_test::Proc<PFN_GetHTTPXML>(module_, "GetHTTPXML");
    void* const* slots = reinterpret_cast<void* const*>(&x_);
    for (int k = 0; k < 56; ++k) {
        void* named = reinterpret_cast<void*>(GetProcAddress(module_, kOrdinalNames[k]));
        // Without this check, a missing export and an empty slot would compare as equal below.
        EXPECT_NE(named, nullptr) << kOrdinalNames[k];
        EXPECT_EQ(slots[k], named) << "entry " << k << " is ordinal " << k + 2;
    }
    // Entry 0 makes a command.
    auto create = reinterpret_cast<PFN_CmdCreate>(slots[0]);
    HKSVCMD cmd = create(kAbc);
    ASSERT_NE(cmd, nullptr);
    x_.CmdDelete(cmd);

    // Any other size leaves the table as it was.
    for (DWORD size : {0u, 224u, 440u, 447u, 449u, 456u}) {
        HttpXmlFunctionTable t;
        // The table is filled with a pattern first, so that even one byte written by a refused
        // call shows.
        memset(&t, 0xA5, sizeof t);
        EXPECT_FALSE(get(&t, size)) << size;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&t);
        EXPECT_TRUE(std::all_of(b, b + sizeof t, [](unsigned char c) { return c == 0xA5; })) << size;
    }
    EXPECT_FALSE(get(nullptr, sizeof(HttpXmlFunctionTable)));
}

TEST_F(CadwickTest, ModuleExportsOnlyItsInterface) {
    std::string out;
    ASSERT_EQ(plenaro_test::RunCommand(
                  "nm -D --defined-only " + (plenaro_test::BinDir() / "Cadwick.dll").string() + " | awk '{print $3}'",
                  &out),
              0);
    std::set<std::string> exported;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (!l.empty()) exported.insert(l);
    std::set<std::string> expected(std::begin(kOrdinalNames), std::end(kOrdinalNames));
    expected.insert("GetHTTPXML");
    expected.insert("DllMain");
    // Comparing sets catches both directions: an export that went missing and a helper symbol that
    // became visible by accident.
    EXPECT_EQ(exported, expected);
}

TEST_F(CadwickTest, NullHandlesGiveTheDocumentedResults) {
    EXPECT_EQ(x_.CmdGetLastError(nullptr), 6u);
    EXPECT_EQ(x_.NetGetLastError(nullptr), 6u);
    EXPECT_EQ(x_.NetGetStatusCode(nullptr), 404u);
    EXPECT_EQ(x_.NodeGetTag(nullptr), -1);
    EXPECT_EQ(x_.CmdGetBodyLength(nullptr), 0u);
    EXPECT_EQ(x_.CmdGetUserValue(nullptr), 0u);
    EXPECT_EQ(x_.NetGetContentType(nullptr), 0u);
    EXPECT_EQ(x_.NetGetContentLength(nullptr), 0u);
    EXPECT_EQ(x_.NodeGetChildCount(nullptr), 0u);
    EXPECT_FALSE(x_.CmdBuildBody(nullptr));
    EXPECT_FALSE(x_.CmdBuildXmlBody(nullptr));
    EXPECT_FALSE(x_.CmdBuildUsbRequest(nullptr, 0, "/x", FALSE));
    EXPECT_FALSE(x_.CmdParseXml(nullptr, "<a/>", 4));
    EXPECT_FALSE(x_.NodeGetTextInt(nullptr, nullptr));
    EXPECT_FALSE(x_.NetOpenSession(nullptr, 80));
    EXPECT_FALSE(x_.NetPostCommand(nullptr, 80, "/", nullptr));
    EXPECT_EQ(x_.CmdOpenElement(nullptr, 0), nullptr);
    EXPECT_EQ(x_.CmdFindFirst(nullptr, -1), nullptr);
    EXPECT_EQ(x_.NodeGetText(nullptr), nullptr);
    EXPECT_EQ(x_.NodeGetParent(nullptr), nullptr);
    EXPECT_EQ(x_.NetCreate(nullptr), nullptr);
    EXPECT_EQ(x_.NetCreate(""), nullptr);
    // The call below fails, yet it must still clear the count; 99 makes that visible.
    DWORD got = 99;
    EXPECT_FALSE(x_.CmdReadBody(nullptr, &got, 4, &got));
    EXPECT_EQ(got, 0u);
    // These calls return nothing to compare, so the test passes if they come back without a crash.
    x_.CmdReset(nullptr);
    x_.CmdDelete(nullptr);
    x_.NetDelete(nullptr);
    x_.NodeSetText(nullptr, "x");
    x_.NetSetTimeouts(nullptr, 1, 1, 1, 1);
}

TEST_F(CadwickTest, DeleteIgnoresNodesAndUnknownPointers) {
    HKSVCMD cmd = x_.CmdCreate(kAbc);
    HXMLNODE node = x_.CmdAddElement(cmd, 1, "x");
    ASSERT_NE(node, nullptr);
    // A node belongs to its command and cannot be deleted by itself. The text read further down
    // shows that neither call freed it.
    x_.CmdDelete(node);
    x_.NetDelete(node);
    int local = 0;
    // The address of a local is one the module never handed out, so the call must leave it alone.
    x_.CmdDelete(&local);
    EXPECT_STREQ(x_.NodeGetText(node), "x");  // still alive
    HKSVNET net = x_.NetCreate("127.0.0.1");
    ASSERT_NE(net, nullptr);
    // Either delete takes either kind of handle. The last call repeats a pointer that is already
    // gone, so a handle has to be recognised by its address without reading the memory behind it.
    x_.CmdDelete(net);  // a session through the command's delete
    x_.NetDelete(cmd);  // and a command through the session's
    x_.CmdDelete(cmd);  // already gone: ignored
}

TEST_F(CadwickTest, ElementCursorAndUserValue) {
    HKSVCMD cmd = x_.CmdCreate(kAbc);
    // Nothing is open yet, so the cursor stands at the root and there is no element to close.
    EXPECT_EQ(x_.CmdCloseElement(cmd), nullptr);
    EXPECT_EQ(x_.CmdOpenElement(cmd, 5), nullptr);
    // 3 is the index of the table's null end mark and is refused like any number past it.
    EXPECT_EQ(x_.CmdOpenElement(cmd, 3), nullptr);
    EXPECT_EQ(x_.CmdOpenElement(cmd, -1), nullptr);
    HXMLNODE a = x_.CmdOpenElement(cmd, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(x_.CmdOpenElement(cmd, 5), nullptr);  // cursor stays at a
    HXMLNODE b = x_.CmdAddElement(cmd, 1, "t");
    EXPECT_EQ(x_.NodeGetParent(b), a);
    EXPECT_EQ(x_.NodeGetChildCount(a), 1u);
    EXPECT_EQ(x_.NodeGetChild(a, 0), b);
    EXPECT_EQ(x_.NodeGetChild(a, 1), nullptr);
    // Closing returns the element that was open. Getting a here and not b shows that CmdAddElement
    // leaves the cursor where it was.
    EXPECT_EQ(x_.CmdCloseElement(cmd), a);
    EXPECT_EQ(x_.CmdCloseElement(cmd), nullptr);
    // The root stands above the elements made by the caller. It has no parent, and its tag is -1,
    // the same answer a null node gives.
    HXMLNODE root = x_.NodeGetParent(a);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(x_.NodeGetParent(root), nullptr);
    EXPECT_EQ(x_.NodeGetTag(root), -1);

    x_.NodeSetEncrypted(b, TRUE);
    x_.NodeSetEncrypted(b, FALSE);
    x_.CmdSetUserValue(cmd, 0xDEADBEEF);
    // A reset empties the tree but keeps the user value, so a caller's own data survives reuse of
    // the command.
    x_.CmdReset(cmd);
    EXPECT_EQ(x_.CmdGetUserValue(cmd), 0xDEADBEEFu);
    EXPECT_EQ(x_.CmdFindFirst(cmd, -1), nullptr);
    x_.CmdDelete(cmd);

    // Without a table no element can be made.
    HKSVCMD bare = x_.CmdCreate(nullptr);
    EXPECT_EQ(x_.CmdAddElement(bare, 0, "x"), nullptr);
    x_.CmdDelete(bare);
}

// Each thread makes and deletes its own commands and shares only the function table, which nobody
// writes. No command is used by two threads at once.
TEST_F(CadwickTest, CommandsWorkOnSeveralThreadsAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                HKSVCMD cmd = x_.CmdCreate(kAbc);
                x_.CmdOpenElement(cmd, 0);
                // With i below 200, t * 1000 + i is different for each thread and round, so a
                // value leaking from another thread's command would be noticed.
                x_.CmdAddElementInt(cmd, 1, t * 1000 + i);
                x_.CmdCloseElement(cmd);
                // A failed build leaves the body empty; no number can then come back from the
                // reply, and the checks below count it.
                std::string body = x_.CmdBuildXmlBody(cmd) ? httpxml_test::ReadWholeBody(x_, cmd, 64) : "";
                HKSVCMD reply = x_.CmdCreate(kAbc);
                if (!x_.CmdParseXml(reply, body.data(), DWORD(body.size()))) ++failures;
                // -1 is never an expected value, so a result left unwritten cannot pass.
                INT v = -1;
                if (!x_.NodeGetTextInt(x_.CmdFindFirst(reply, 1), &v) || v != t * 1000 + i) ++failures;
                x_.CmdDelete(reply);
                x_.CmdDelete(cmd);
            }
        });
    // All threads must be joined before the count is read, and before TearDown unloads the module
    // they call into.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

// Loading in a folder of its own, with the codec beside it, missing, or short of a function.
class CadwickLoadTest : public plenaro_test::MachineTest {
protected:
    std::filesystem::path Folder() {
        auto dir = DriveC("Program Files/Qov");
        std::filesystem::create_directories(dir);
        return dir;
    }
};

TEST_F(CadwickLoadTest, CodecBesideTheModuleIsBound) {
    auto dir = Folder();
    plenaro_test::CopyBuiltModule("Cadwick.dll", dir);
    plenaro_test::CopyBuiltModule("Hollant.dll", dir);
    HMODULE m = LoadLibraryW(u"C:\\Program Files\\Qov\\Cadwick.dll");
    ASSERT_NE(m, nullptr) << GetLastError();
    // Asking by full path shows that the codec came from the module's own folder and not from
    // another place where a Hollant.dll could be found.
    EXPECT_NE(GetModuleHandleW(u"C:\\Program Files\\Qov\\Hollant.dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(CadwickLoadTest, MissingCodecOrCodecFunctionRefusesTheLoad) {
    // One function is hidden per round, so each must be needed on its own; a name that loading did
    // not check would let its round succeed.
    const char* functions[] = {"KsvXMLDecode", "KsvXMLEncode", "KsvURLEncode", "KsvBase64Encode",
                               "KsvPasswordEncryptWithDateA", "KsvUTF8ToMBCS", "KsvMBCSToUTF8", "KsvCodecFree"};
    for (const char* f : functions) {
        // Clearing first leaves just one function missing in each round; otherwise the hidden ones
        // would add up.
        PlatTestClearLoaderHooks();
        PlatTestMakeProcMissing(u"Hollant.dll", f);
        HMODULE m = LoadLibraryW(u"Cadwick.dll");
        EXPECT_EQ(m, nullptr) << f;
        // This is the system's code for a DllMain that returns FALSE, so the module itself refuses
        // the load.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED)) << f;
        // If a load succeeds against expectation, it is undone here, so the next round does not
        // find the module already loaded.
        if (m) FreeLibrary(m);
    }
    PlatTestClearLoaderHooks();
    PlatTestMakeLibraryMissing(u"Hollant.dll");
    HMODULE m = LoadLibraryW(u"Cadwick.dll");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    PlatTestClearLoaderHooks();
    // With the hooks gone the same load works, so the refused attempts left nothing behind that
    // blocks a later one.
    m = LoadLibraryW(u"Cadwick.dll");
    EXPECT_NE(m, nullptr);
    if (m) FreeLibrary(m);
}

}  // namespace
