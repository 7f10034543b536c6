// The four body kinds byte for byte, read back by python's parsers, and the USB framing.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "host.h"
#include "httpxml_test.h"

namespace {

using httpxml_test::Ansi;
using httpxml_test::CadwickTest;
using httpxml_test::ReadHostFile;
using httpxml_test::WriteHostFile;

// Tag numbers in these tests are indexes into this table: 0 is Request, 2 is Name, 4 is Value. The
// null entry ends it.
const LPCSTR kTable[] = {"Request", "Folder", "Name", "Password", "Value", nullptr};
// The oracle gets the same names in the same order, so its tag numbers agree with the module's.
// Change both lists together.
const char kTableList[] = "Request,Folder,Name,Password,Value";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

class BodyTest : public CadwickTest {
protected:
    void SetUp() override {
        CadwickTest::SetUp();
        cmd_ = x_.CmdCreate(kTable);
    }
    void TearDown() override {
        x_.CmdDelete(cmd_);
        CadwickTest::TearDown();
    }
    // The small default chunk spreads a body over many reads, so joins between its pieces get
    // exercised as well as its content.
    std::string Body(DWORD chunk = 5) { return httpxml_test::ReadWholeBody(x_, cmd_, chunk); }
    // A host file under the machine's drive C and its Windows path.
    std::string MakeFile(const std::string& name, const std::string& bytes) {
        WriteHostFile(DriveC(name), bytes);
        return "C:\\" + name;
    }
    // Runs one oracle mode over the bytes and returns its output file. A nonzero exit only marks
    // the test as failed and does not stop it. The same two files serve each call, so the result
    // is read back at once.
    std::string Oracle(const std::string& what, const std::string& bytes, const std::string& extra = "") {
        auto in = Root() / "in.bin", out = Root() / "out.txt";
        WriteHostFile(in, bytes);
        EXPECT_EQ(httpxml_test::RunOracle(what + " " + in.string() + " " + out.string() + extra), 0);
        return ReadHostFile(out);
    }
    // Builds Request holding Folder, Name and Password, in that order, with a Name and three
    // Values inside Folder. The first close moves the cursor from Folder back to Request, which is
    // why the later Name and Password become Folder's siblings. The texts mix outer blanks, markup
    // characters, line breaks, numbers and an empty string.
    void BuildSampleTree() {
        x_.CmdOpenElement(cmd_, 0);
        HXMLNODE f = x_.CmdOpenElement(cmd_, 1);
        x_.NodeSetAttributes(f, Ansi("id=\"7\" kind=\"文書\"").c_str());
        x_.CmdAddElement(cmd_, 2, Ansi("  スキャン 文書  ").c_str());
        x_.CmdAddElement(cmd_, 4, "a<b>&c\"d'e");
        x_.CmdAddElementHex(cmd_, 4, 0xBEEF, 0x308);
        x_.CmdAddElementInt(cmd_, 4, -42);
        x_.CmdCloseElement(cmd_);
        x_.CmdAddElement(cmd_, 2, "\t tab and\nnewline ");
        x_.CmdAddElement(cmd_, 3, "");
        x_.CmdCloseElement(cmd_);
    }
    HKSVCMD cmd_ = nullptr;
};

TEST_F(BodyTest, XmlBodyReadsInElementTreeAsTheTreeBuilt) {
    BuildSampleTree();
    ASSERT_TRUE(x_.CmdBuildXmlBody(cmd_));
    std::string body = Body();
    EXPECT_EQ(body.size(), x_.CmdGetBodyLength(cmd_));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(body.rfind(kDeclaration, 0), 0u);
    EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    // sizeof counts the terminator, so the search starts at index 41, past the declaration's 40
    // bytes and its line break. The first break found from there must be the body's last byte.
    EXPECT_EQ(body.find('\n', sizeof kDeclaration), body.size() - 1) << "no line breaks inside";
    // The oracle collapses blank runs in texts; so does this dump of the tree built.
    std::string theirs = Oracle("dump", body, std::string(" ") + kTableList);
    EXPECT_EQ(theirs, httpxml_test::DumpTree(x_, cmd_, true));
    EXPECT_NE(theirs.find("0x0000BEEF"), std::string::npos);
    EXPECT_NE(theirs.find(Ansi("kind=文書")), std::string::npos);
    // Blanks travel as references, so they survive.
    EXPECT_NE(body.find("&#x20;&#x20;"), std::string::npos);
}

TEST_F(BodyTest, FormBodyReadsInParseQsl) {
    x_.CmdAddParam(cmd_, "a", "1");
    x_.CmdAddParam(cmd_, "b", "x y");
    // A parameter with an empty name is left out of the body without failing the build; the
    // expected pairs below have no trace of it.
    x_.CmdAddParam(cmd_, "", "dropped");
    x_.CmdAddParam(cmd_, Ansi("名前").c_str(), Ansi("値&=?%+").c_str());
    x_.CmdAddParam(cmd_, "empty", nullptr);
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    std::string body = Body(3);
    // The blank became a plus. The closing %E is the start of 名 in UTF-8 (E5 90 8D), so names
    // travel as UTF-8 although they were given in the ANSI code page.
    EXPECT_EQ(body.substr(0, 12), "a=1&b=x+y&%E");
    std::string pairs = Oracle("form", body);
    // The oracle prints names and values as hex, which keeps its "|" and line separators
    // unambiguous whatever the bytes are. The loop goes through unsigned char because a negative
    // char would index outside the digits.
    auto hex = [](const std::string& s) {
        static const char d[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) h += std::string{d[c >> 4], d[c & 15]};
        return h;
    };
    EXPECT_EQ(pairs, hex("a") + "|" + hex("1") + "\n" + hex("b") + "|" + hex("x y") + "\n" + hex(Ansi("名前")) + "|" +
                         hex(Ansi("値&=?%+")) + "\n" + hex("empty") + "|\n");

    // When the nameless parameter comes first, it must not leave its separator behind: the body is
    // "b=2", not "&b=2".
    x_.CmdReset(cmd_);
    x_.CmdAddParam(cmd_, "", "1");
    x_.CmdAddParam(cmd_, "b", "2");
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(Body(), "b=2");

    // With nothing set, the build still succeeds and gives a body of length zero.
    x_.CmdReset(cmd_);
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(x_.CmdGetBodyLength(cmd_), 0u);
}

TEST_F(BodyTest, MultipartBodiesReadInTheEmailPackage) {
    // The payload holds a line one letter short of the text that the next test sees refused in a
    // parameter. A parser must keep it as file content and not take it for a delimiter.
    std::string jpeg = "\xFF\xD8\xFF\xE0 not really a jpeg \r\n--------Tarnse\r\n";
    std::string path = MakeFile("PAGE.JPG", jpeg);
    // Each row picks at least two of the three sources, and the expected lines give the parts in
    // their fixed order: parameters, then tree, then file.
    struct {
        bool params, tree, file;
        std::string expected;
    } kinds[] = {
        {true, true, true, "p1|text/plain|None|\ndatafile|application/xml|None|\nbinfile|image/jpeg|None|\n"},
        {true, true, false, "p1|text/plain|None|\ndatafile|application/xml|None|\n"},
        {true, false, true, "p1|text/plain|None|\nbinfile|image/jpeg|None|\n"},
        {false, true, true, "datafile|application/xml|None|\nbinfile|image/jpeg|None|\n"},
    };
    for (const auto& k : kinds) {
        x_.CmdReset(cmd_);
        if (k.params) {
            x_.CmdAddParam(cmd_, "p1", Ansi("値 1").c_str());
        }
        if (k.tree) x_.CmdAddElement(cmd_, 2, "n");
        if (k.file) x_.CmdSetUploadFile(cmd_, path.c_str());
        ASSERT_TRUE(x_.CmdBuildBody(cmd_));
        DWORD length = x_.CmdGetBodyLength(cmd_);
        std::string body = Body(11);
        EXPECT_EQ(body.size(), length);
        std::string parts = Oracle("multipart", body);
        // Names and types line by line; payloads checked below.
        std::istringstream got(parts), want(k.expected);
        std::string g, w;
        int count = 0;
        while (std::getline(want, w)) {
            ASSERT_TRUE(std::getline(got, g)) << parts;
            // Everything up to the last "|" is compared here. What follows it is the payload in
            // hex, which the expected line leaves empty.
            EXPECT_EQ(g.substr(0, g.rfind('|') + 1), w.substr(0, w.size())) << body;
            std::string payload = g.substr(g.rfind('|') + 1);
            std::string name = g.substr(0, g.find('|'));
            std::string bytes;
            // Two hex digits make one byte, so "6e" becomes "n".
            for (size_t i = 0; i + 1 < payload.size(); i += 2) bytes += char(std::stoi(payload.substr(i, 2), nullptr, 16));
            if (name == "p1") {
                EXPECT_EQ(bytes, Ansi("値 1"));
            }
            if (name == "binfile") {
                EXPECT_EQ(bytes, jpeg);
            }
            if (name == "datafile") {
                // The document's own last line break stands before the next delimiter.
                EXPECT_EQ(bytes, std::string(kDeclaration) + "<Name>n</Name>" + (k.file ? "" : "\r\n"));
            }
            ++count;
        }
        EXPECT_TRUE(std::getline(got, g));
        EXPECT_EQ(g, "closing-ok") << "nothing after the closing delimiter";
        EXPECT_GT(count, 1);
        // The file part is known by its field name alone; the header never carries a file name,
        // not even in the rows that upload one.
        EXPECT_EQ(body.find("filename"), std::string::npos);
    }
}

TEST_F(BodyTest, MultipartRefusesTextsThatWouldBreakItsParts) {
    // The cases are a carriage return in a name, a line feed in a value, a quote in a name and
    // delimiter text in a value. The element added below matters: parameters alone would give a
    // form body, which escapes such characters and does not refuse them.
    const char* bad[][2] = {{"a\r", "1"}, {"a", "1\n2"}, {"a\"b", "1"}, {"a", "x--------Tarnsey"}};
    for (const auto& b : bad) {
        x_.CmdReset(cmd_);
        x_.CmdAddParam(cmd_, b[0], b[1]);
        x_.CmdAddElement(cmd_, 0, "x");
        EXPECT_FALSE(x_.CmdBuildBody(cmd_)) << b[0] << b[1];
        EXPECT_EQ(x_.CmdGetLastError(cmd_), 160u);
        // A refused build leaves no partial body to read.
        EXPECT_EQ(x_.CmdGetBodyLength(cmd_), 0u);
    }
    // A value with a double quote is fine.
    x_.CmdReset(cmd_);
    x_.CmdAddParam(cmd_, "a", "say \"hi\"");
    x_.CmdAddElement(cmd_, 0, "x");
    EXPECT_TRUE(x_.CmdBuildBody(cmd_));
}

TEST_F(BodyTest, RawFileRangeAndItsLimits) {
    std::string data;
    for (int i = 0; i < 105; ++i) data += char('A' + i % 26);
    std::string path = MakeFile("data.bin", data);
    struct {
        DWORD offset, length;
        std::string expected;
    } ranges[] = {
        {0, 0, data}, {100, 10, data.substr(100)}, {10, 5, data.substr(10, 5)}, {105, 0, ""}, {200, 3, ""},
    };
    for (const auto& r : ranges) {
        x_.CmdReset(cmd_);
        x_.CmdSetUploadFile(cmd_, path.c_str());
        x_.CmdSetUploadRange(cmd_, r.offset, r.length);
        ASSERT_TRUE(x_.CmdBuildBody(cmd_));
        EXPECT_EQ(x_.CmdGetBodyLength(cmd_), r.expected.size());
        EXPECT_EQ(Body(4), r.expected) << r.offset << "," << r.length;
    }
    // After the file part was read to the end, a new build sends from the offset to the end.
    x_.CmdReset(cmd_);
    x_.CmdSetUploadFile(cmd_, path.c_str());
    x_.CmdSetUploadRange(cmd_, 100, 3);
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(Body(), data.substr(100, 3));
    // The second build keeps offset 100 but no longer the length of 3, so it sends the last 5
    // bytes.
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(Body(), data.substr(100));

    // A missing file fails the build with the system's code.
    x_.CmdReset(cmd_);
    x_.CmdSetUploadFile(cmd_, "C:\\missing.bin");
    EXPECT_FALSE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(x_.CmdGetLastError(cmd_), DWORD(ERROR_FILE_NOT_FOUND));
    // NULL and empty paths leave the path as it was.
    x_.CmdSetUploadFile(cmd_, nullptr);
    x_.CmdSetUploadFile(cmd_, "");
    // Had either call cleared the path, this build would have had nothing to send and would have
    // succeeded with an empty body. Its failure shows that the missing file is still set.
    EXPECT_FALSE(x_.CmdBuildBody(cmd_));
}

TEST_F(BodyTest, FileThatShrinksFailsTheRead) {
    std::string path = MakeFile("shrink.bin", std::string(1000, 'z'));
    x_.CmdSetUploadFile(cmd_, path.c_str());
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_EQ(x_.CmdGetBodyLength(cmd_), 1000u);
    // The length was fixed at 1000 when the body was built. Cutting the file to 10 bytes
    // afterwards means the read below runs out of data before it can fill its buffer.
    WriteHostFile(DriveC("shrink.bin"), std::string(10, 'z'));
    char buf[600];
    DWORD got = 0;
    EXPECT_FALSE(x_.CmdReadBody(cmd_, buf, sizeof buf, &got));
    EXPECT_EQ(x_.CmdGetLastError(cmd_), DWORD(ERROR_HANDLE_EOF));
    EXPECT_EQ(x_.CmdGetBodyLength(cmd_), 0u) << "the body is closed";
}

TEST_F(BodyTest, UsbFraming) {
    // An XML body.
    x_.CmdAddElement(cmd_, 2, "x");
    ASSERT_TRUE(x_.CmdBuildXmlBody(cmd_));
    // This drains the XML body before the framing, yet the framed request below must still carry
    // it whole.
    std::string xml = Body(1000);
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 0, "/ScanBox.cgi", FALSE));
    std::string framed = Body(3);
    EXPECT_EQ(framed, "POST /ScanBox.cgi USB\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n\r\n" + xml);
    // The two lengths differ on purpose: Content-Length counts the XML alone, while the body
    // length also takes in the request line and headers.
    EXPECT_EQ(x_.CmdGetBodyLength(cmd_), framed.size());

    // With the escape prefix around it.
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 0, "/ScanBox.cgi", TRUE));
    std::string esc = "\x1b%12345X\r\n";
    // The escape text stands both before and after the request and is not counted in
    // Content-Length.
    EXPECT_EQ(Body(), esc + "POST /ScanBox.cgi USB\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n\r\n" + xml + esc);

    // A GET is the request line only.
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 1, "/x", FALSE));
    EXPECT_EQ(Body(), "GET /x USB\r\n");
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 1, "/x", TRUE));
    EXPECT_EQ(Body(), esc + "GET /x USB\r\n" + esc);
    EXPECT_FALSE(x_.CmdBuildUsbRequest(cmd_, 0, "", FALSE));
    EXPECT_FALSE(x_.CmdBuildUsbRequest(cmd_, 0, nullptr, FALSE));

    // Parameters make the framed body a multipart one; its length counts what follows the empty line.
    x_.CmdAddParam(cmd_, "Mode", "1");
    std::string path = MakeFile("up.tif", std::string(300, '\x42'));
    x_.CmdSetUploadFile(cmd_, path.c_str());
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 7, "/ScanBox.cgi", FALSE));
    // Method 7 gets the word POST too, but neither a length header nor the empty line.
    EXPECT_EQ(Body(), "POST /ScanBox.cgi USB\r\n") << "only method 0 carries a body";
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 0, "/ScanBox.cgi", FALSE));
    std::string multi = Body(64);
    size_t end = multi.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string rest = multi.substr(end + 4);
    EXPECT_EQ(multi.substr(0, end), "POST /ScanBox.cgi USB\r\nContent-Length: " + std::to_string(rest.size()));
    std::string parts = Oracle("multipart", rest);
    EXPECT_NE(parts.find("binfile|image/tiff|"), std::string::npos) << parts;
    EXPECT_NE(parts.find("closing-ok"), std::string::npos);

    // A raw file range gets a head stream of its own for the request text.
    x_.CmdReset(cmd_);
    x_.CmdSetUploadFile(cmd_, path.c_str());
    x_.CmdSetUploadRange(cmd_, 290, 0);
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd_, 0, "/p", FALSE));
    // From offset 290 to the end of the 300-byte file leaves 10 bytes. The reset above dropped the
    // parameter and the element, so the file goes out raw and not as a part.
    EXPECT_EQ(Body(), "POST /p USB\r\nContent-Length: 10\r\n\r\n" + std::string(10, '\x42'));
}

TEST_F(BodyTest, CloseResetAndRebuild) {
    x_.CmdAddElement(cmd_, 2, "x");
    ASSERT_TRUE(x_.CmdBuildBody(cmd_));
    EXPECT_GT(x_.CmdGetBodyLength(cmd_), 0u);
    x_.CmdCloseBody(cmd_);
    EXPECT_EQ(x_.CmdGetBodyLength(cmd_), 0u);
    char buf[8];
    // The starting value of 5 makes the 0 below proof that the read wrote its count.
    DWORD got = 5;
    // Reading a closed body succeeds with no bytes, just like reading at the end. Only a null
    // buffer with a nonzero size fails; asking for zero bytes is fine.
    EXPECT_TRUE(x_.CmdReadBody(cmd_, buf, sizeof buf, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(x_.CmdReadBody(cmd_, nullptr, 8, &got));
    EXPECT_TRUE(x_.CmdReadBody(cmd_, buf, 0, &got));
    EXPECT_EQ(got, 0u);
}

}  // namespace
