// The tokenizer that reads a reply into a command's tree, and the writers of documents.
#include <cstring>

#include "codec.h"
#include "debuglog.h"
#include "ksvcmd.h"

namespace {

const char kSource[] = "memxfile";

// FindTag tells the kinds apart by the byte after the opening bracket, except TAG_EMPTY, which
// ReadTag makes out of TAG_START when the tag text ends in a slash.
enum TagKind { TAG_NONE = 0, TAG_START = 1, TAG_END = 2, TAG_EMPTY = 3, TAG_DECLARATION = 4, TAG_OTHER = 5 };

// Does not return: it logs the caller's line and throws, so the readers below need no error result
// and Parse handles every malformed input in one place, its GuardedCall.
[[noreturn]] void Malformed(const char* message, int line) {
    CString text = CString(message) + "\r\n";
    DebugLogProcessError(line, text.c_str());
    AfxThrowInvalidArgException();
}

inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Plain ASCII without a reference reads the same after decoding and conversion: no codec call.
bool NeedsDecoding(const CString& s) {
    // The bytes are taken as unsigned; as signed chars, values from 0x80 up would be negative and
    // the test would miss them.
    for (unsigned char c : s)
        if (c == '&' || c >= 0x80) return true;
    return false;
}

CString DecodeText(CString raw) {
    if (!NeedsDecoding(raw)) return raw;
    // References are resolved while the text is still in the document's encoding; the conversion
    // to the ANSI code page comes last.
    CString decoded = CodecConvertOrThrow(CODEC_XML_DECODE, raw.data(), raw.size(), kSource, __LINE__);
    return CodecConvertOrThrow(CODEC_UTF8_TO_MBCS, decoded.data(), decoded.size(), kSource, __LINE__);
}

// Moves past everything up to the next opening bracket and names the tag by the byte behind it.
// Text skipped here is dropped, so text that follows a child element or an end tag never reaches
// the tree.
int FindTag(CMemXmlFile& f) {
    for (;;) {
        const char* here = f.Here();
        size_t left = f.Left();
        if (!left) return TAG_NONE;
        const void* lt = memchr(here, '<', left);
        size_t upto = lt ? size_t(static_cast<const char*>(lt) - here) : left;
        // Only the skipped stretch is searched for a null; the readers of tags and text check
        // their own bytes.
        if (memchr(here, 0, upto)) Malformed("Null character was detected.", __LINE__);
        f.Skip(upto);
        if (!lt) return TAG_NONE;
        f.Skip(1);
        break;
    }
    int c = f.Get();
    switch (c) {
    case -1: return TAG_NONE;
    case '!': return TAG_OTHER;
    case '/': return TAG_END;
    case '?': return TAG_DECLARATION;
    default:
        if (IsLetter(c)) {
            // The letter is the first byte of the tag name and goes back for ReadTag. The marks
            // "!", "/" and "?" stay consumed, so ReadTag never sees them at the front.
            f.Back();
            return TAG_START;
        }
        Malformed("Invalid XML tag name.", __LINE__);
    }
}

// Bytes that end a run of plain tag or text bytes.
struct StopTable {
    bool stop[256];
    constexpr StopTable(char extra) : stop() {
        // The null byte stops a run so that the caller's next Get returns it and can reject it.
        stop[0] = true;
        stop[0x20] = stop[0x09] = stop[0x0A] = stop[0x0B] = stop[0x0C] = stop[0x0D] = true;
        stop[static_cast<unsigned char>(extra)] = true;
    }
};
constexpr StopTable kTagStops('>');
constexpr StopTable kTextStops('<');

// The length of the run of plain bytes at the file's position.
size_t PlainRun(const CMemXmlFile& f, const StopTable& stops) {
    // Bytes index the 256-entry table, so they must be unsigned; a signed byte from 0x80 up would
    // index before its start.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.Here());
    size_t n = f.Left(), i = 0;
    while (i < n && !stops.stop[p[i]]) ++i;
    return i;
}

// The raw tag text up to ">"; the kind may turn from start to empty-element.
int ReadTag(int kind, CMemXmlFile& f, CString* text) {
    // Any run of white space becomes one blank, written only when more bytes follow, so blanks
    // before the closing bracket vanish. ReadStartTag relies on this when it splits the name from
    // the attributes at the first blank.
    text->clear();
    bool blank = false;
    for (;;) {
        size_t run = PlainRun(f, kTagStops);
        if (run) {
            // Checked on the first run only. FindTag has already seen a letter for a start tag, so
            // this mostly guards end tags, whose slash was consumed without a look at the next
            // byte.
            if (text->empty() && (kind == TAG_START || kind == TAG_END) && !IsLetter(static_cast<unsigned char>(*f.Here())))
                Malformed("Invalid XML tag name.", __LINE__);
            if (blank) text->push_back(' ');
            blank = false;
            text->append(f.Here(), run);
            f.Skip(run);
        }
        int c = f.Get();
        if (c == -1) Malformed("Unexpected end of data.", __LINE__);
        if (c == 0) Malformed("Null character was detected.", __LINE__);
        if (c == '>') break;
        // White space before any tag text is refused, so a name must follow the opening mark
        // directly.
        if (text->empty()) Malformed("Invalid XML tag format.", __LINE__);
        blank = true;
    }
    if (text->empty()) Malformed("No tag name.", __LINE__);
    if (kind == TAG_DECLARATION) {
        // The opening "?" was consumed by FindTag; the closing one is still the last byte of the
        // text and is removed here.
        if (text->back() != '?') Malformed("Invalid declaration tag.", __LINE__);
        text->pop_back();
    } else if (kind == TAG_START && text->back() == '/') {
        text->pop_back();
        // For an empty element written with a blank before its slash, the text is "item /".
        // Removing the slash leaves "item ", and this removes the blank, so the name comes out as
        // "item" and the attributes as empty.
        if (!text->empty() && text->back() == ' ') text->pop_back();
        kind = TAG_EMPTY;
    }
    return kind;
}

int ReadStartTag(CMemXmlFile& f, CString* name, CString* attributes) {
    name->clear();
    attributes->clear();
    int kind = FindTag(f);
    if (kind == TAG_NONE) return kind;
    CString raw;
    kind = ReadTag(kind, f, &raw);
    // Declarations and other markup are consumed but leave name and attributes empty; Parse passes
    // over them.
    if (kind == TAG_DECLARATION || kind == TAG_OTHER || raw.empty()) return kind;
    CString text = DecodeText(std::move(raw));
    size_t blank = text.find(' ');
    if (blank == CString::npos) {
        *name = text;
    } else {
        name->assign(text, 0, blank);
        attributes->assign(text, blank + 1, CString::npos);
    }
    return kind;
}

// Moves the position only on a full match, so a failed attempt leaves the bytes for the caller to
// read.
bool MatchLiteral(const char* literal, CMemXmlFile& f) {
    size_t n = strlen(literal);
    if (f.Left() < n || memcmp(f.Here(), literal, n) != 0) return false;
    f.Skip(n);
    return true;
}

// Reads the text directly after a start tag and stops in front of the next opening bracket, which
// FindTag needs to see. White space is collapsed as in ReadTag, and leading and trailing blanks
// are dropped.
CString ReadText(CMemXmlFile& f) {
    CString text;
    bool blank = false;
    for (;;) {
        size_t run = PlainRun(f, kTextStops);
        if (run) {
            if (blank) text.push_back(' ');
            blank = false;
            text.append(f.Here(), run);
            f.Skip(run);
        }
        int c = f.Get();
        if (c == -1) break;
        if (c == 0) Malformed("Null character was detected.", __LINE__);
        if (c == '<') {
            f.Back();
            // A CDATA section is taken only when no text came before it. Its bytes are returned as
            // they stand, without collapsing or DecodeText, and whatever follows it up to the next
            // tag is skipped by FindTag.
            if (text.empty() && MatchLiteral("<![CDATA[", f)) {
                for (;;) {
                    int d = f.Get();
                    // Data that ends inside the section is no error here: the element is still
                    // open, so Parse rejects the document after its loop.
                    if (d == -1) return text;
                    if (d == 0) Malformed("Null character was detected.", __LINE__);
                    // On a mismatch only the one bracket is kept and the next is tried again. For
                    // "a]]]>" the first bracket becomes text and the second ends the section,
                    // giving "a]".
                    if (d == ']' && MatchLiteral("]>", f)) return text;
                    text.push_back(char(d));
                }
            }
            break;
        }
        if (!text.empty()) blank = true;
    }
    return DecodeText(std::move(text));
}

void LogNode(const CXmlNode& n) {
    if (!DebugLogIsOn()) return;
    const char* name = n.m_strName.c_str();
    bool attrs = !n.m_strAttributes.empty();
    bool text = !n.m_strText.empty();
    if (attrs && text)
        DebugLogPrint(FALSE, "TAG=%s(%d) ATTR=%s Text=%s\r\n", name, n.m_nTag, n.m_strAttributes.c_str(),
                      n.m_strText.c_str());
    else if (attrs) DebugLogPrint(FALSE, "TAG=%s(%d) ATTR=%s\r\n", name, n.m_nTag, n.m_strAttributes.c_str());
    else if (text) DebugLogPrint(FALSE, "TAG=%s(%d) Text=%s\r\n", name, n.m_nTag, n.m_strText.c_str());
    else DebugLogPrint(FALSE, "TAG=%s(%d)\r\n", name, n.m_nTag);
}

// Names and attributes are held in the ANSI code page; the document is UTF-8.
CString ToUtf8(const CString& s) {
    bool ascii = true;
    for (unsigned char c : s)
        if (c >= 0x80) ascii = false;
    // ASCII bytes are the same in UTF-8, so the codec is called only when some byte is 0x80 or
    // above.
    return ascii ? s : CodecConvertOrThrow(CODEC_MBCS_TO_UTF8, s.data(), s.size(), kSource, __LINE__);
}

void WriteTag(CMemXmlFile& f, const CString& name, const CString& attributes, int kind) {
    CString s = "<";
    if (kind == TAG_END) s += '/';
    else if (kind == TAG_DECLARATION) s += '?';
    s += ToUtf8(name);
    if (kind != TAG_END && !attributes.empty()) {
        s += ' ';
        s += ToUtf8(attributes);
    }
    if (kind == TAG_DECLARATION) s += '?';
    s += '>';
    f.Write(s);
}

void WriteText(CMemXmlFile& f, const CString& text, const CString& keyText) {
    // An empty text is still encrypted and written when there is a key; only empty text without a
    // key writes nothing.
    if (text.empty() && keyText.empty()) return;
    CString utf8 = CodecConvertOrThrow(CODEC_MBCS_TO_UTF8, text.data(), text.size(), kSource, __LINE__);
    // Encryption works on the UTF-8 bytes and its result is XML-encoded afterwards, so whatever it
    // yields can stand between tags.
    if (!keyText.empty()) utf8 = CodecEncryptWithDateOrThrow(utf8, keyText, kSource, __LINE__);
    f.Write(CodecConvertOrThrow(CODEC_XML_ENCODE, utf8.data(), utf8.size(), kSource, __LINE__));
}

void WriteStart(const CXmlNode* n, CMemXmlFile& file, const CString& keyText) {
    // Only a node without a parent opens a document, so writing an inner node gives a bare
    // fragment. The length 40 counts the literal's 38 characters plus the line end and has to
    // change with it.
    if (!n->m_pParent) {
        file.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 40);
    }
    // A nameless node writes neither tags nor text, only its children. WriteEnd tests the same
    // condition, which keeps the tags paired.
    if (!n->m_strName.empty()) {
        WriteTag(file, n->m_strName, n->m_strAttributes, TAG_START);
        // Bit 0 of the flags marks a text to be encrypted. Other nodes are written with an empty
        // key, so their text stays readable even when keyText is set.
        if (n->m_dwFlags & 1) WriteText(file, n->m_strText, keyText);
        else if (!n->m_strText.empty()) WriteText(file, n->m_strText, CString());
    }
}

void WriteEnd(const CXmlNode* n, CMemXmlFile& file) {
    if (!n->m_strName.empty()) WriteTag(file, n->m_strName, CString(), TAG_END);
}

}  // namespace

// Walks the subtree without recursion: each node's start on the way down, its end once its
// children are done.
void WriteXml(const CXmlNode* node, CMemXmlFile& file, const CString& keyText) {
    WriteStart(node, file, keyText);
    const CXmlNode* n = node->m_children.empty() ? nullptr : node->m_children.front();
    while (n) {
        WriteStart(n, file, keyText);
        if (!n->m_children.empty()) {
            n = n->m_children.front();
            continue;
        }
        for (;;) {
            // Closes nodes upwards until one has a sibling to go on with. For a first child A
            // holding B, followed by C, the order is start A, start B, end B, end A, start C, end
            // C.
            WriteEnd(n, file);
            if (const CXmlNode* s = n->NextSibling()) {
                n = s;
                break;
            }
            n = n->m_pParent;
            // Reaching the starting node ends the walk before its end tag or siblings are looked
            // at; its end tag is written once, after the loop.
            if (n == node) {
                n = nullptr;
                break;
            }
        }
    }
    WriteEnd(node, file);
    if (!node->m_pParent) file.Write("\r\n", 2);
}

void Prepend(CMemXmlFile& file, const CString& text) {
    if (text.empty()) return;
    if (file.GetLength() == 0) {
        file.SeekToBegin();
        file.Write(text);
        return;
    }
    // The content is copied out first because the writes below reuse the file from its beginning.
    CString old(file.Data(), file.GetLength());
    file.SetLength(0);
    file.SeekToBegin();
    file.Write(text);
    file.Write(old);
}

// Rebuilds the tree under m_root, with m_pCursor on the innermost open element. On failure the
// nodes read so far stay in m_root, but the cursor returns to the root.
BOOL CKsvCmd::Parse(CMemXmlFile& file) {
    m_root.Clear();
    m_pCursor = &m_root;
    m_dwLastError = 0;
    BOOL ok = GuardedCall(&m_dwLastError, kSource, __LINE__, [&] {
        file.SeekToBegin();
        DebugLogPrint(TRUE, "---- result ----\r\n");
        int depth = 0;
        CString name, attributes;
        for (;;) {
            int kind = ReadStartTag(file, &name, &attributes);
            if (kind == TAG_NONE) break;
            if (kind == TAG_START || kind == TAG_EMPTY) {
                // depth counts the open elements, so 1024 nested levels pass and an element on
                // level 1025 is refused, an empty one too.
                if (depth >= kMaxXmlDepth) Malformed("Nesting is too deep.", __LINE__);
                // The unique_ptr owns the node while ReadText may still throw; after Append the
                // tree owns it.
                std::unique_ptr<CXmlNode> node(new CXmlNode);
                if (name.empty()) Malformed("No tag name.", __LINE__);
                node->m_strName.swap(name);
                node->m_strAttributes.swap(attributes);
                if (kind == TAG_START) node->m_strText = ReadText(file);
                node->m_nTag = FindTagIndex(node->m_strName.data(), node->m_strName.size(), m_pTagTable,
                                            m_tagLengths.data(), m_nTagTableSize);
                CXmlNode* raw = node.release();
                m_pCursor->Append(raw);
                LogNode(*raw);
                if (kind == TAG_START) {
                    m_pCursor = raw;
                    ++depth;
                }
            } else if (kind == TAG_END) {
                if (m_pCursor == &m_root) Malformed("End tag without a start tag.", __LINE__);
                // End tags match without regard to ASCII case, under the same rules as the tag
                // table lookup.
                if (!name.empty() && !EqualNoCase(name.data(), name.size(), m_pCursor->m_strName.data(),
                                                  m_pCursor->m_strName.size()))
                    Malformed("End tag does not match.", __LINE__);
                m_pCursor = m_pCursor->m_pParent ? m_pCursor->m_pParent : &m_root;
                --depth;
            }
        }
        DebugLogPrint(TRUE, "----------------\r\n");
        if (m_pCursor != &m_root) Malformed("Element is not closed.", __LINE__);
        // Input that holds only a declaration or plain text gets this far without a node and is
        // rejected.
        if (m_root.m_children.empty()) Malformed("No element.", __LINE__);
    });
    if (!ok) m_pCursor = &m_root;
    return ok;
}
