/*
 * Builds the request body of a command and keeps its XML tree. Callers first set parameters,
 * elements or an upload file; BuildBody or BuildUsbRequest then picks the format, and ReadBody
 * hands the result out in pieces. A body has up to three sections, read in this order: m_pHead in
 * memory, the open upload file, m_pTail in memory. The upload is streamed from disk, not copied
 * into memory. The tree is built and searched through one shared cursor, m_pCursor.
 */
#include "ksvcmd.h"

#include <cstring>

#include "codec.h"
#include "debuglog.h"

namespace {

const char kSource[] = "ksvcmd";

struct ContentType {
    int type;
    const char* mime;
    const char* extension;
};

// Row order matters: the first row of a type supplies its MIME text, so type 2 answers
// application/xml. The loops read rows 0 to 14, and row 15 is only the fallback for an unknown
// type. The boundary in the multipart row must stay equal to kMultipartBoundary.
const ContentType kContentTypes[16] = {
    {1, "application/octet-stream", nullptr},
    {2, "application/xml", ".xml"},
    {2, "text/xml", ".xml"},
    {3, "text/html", ".html"},
    {3, "text/html", ".htm"},
    {4, "text/plain", ".txt"},
    {5, "image/tiff", ".tif"},
    {5, "image/tiff", ".tiff"},
    {6, "application/pdf", ".pdf"},
    {7, "image/jpeg", ".jpeg"},
    {7, "image/jpeg", ".jpg"},
    {7, "image/jpeg", ".jpe"},
    {8, "image/png", ".png"},
    {100, "application/x-www-form-urlencoded", nullptr},
    {101, "multipart/form-data; boundary=------Tarnsey", nullptr},
    {0, "application/octet-stream", nullptr},
};

const char kEscapePrefix[] = "\x1b%12345X\r\n";

// A form part's name or value may not end its line or its part.
bool UnsafePartText(const CString& s, bool name) {
    if (s.find_first_of("\r\n") != CString::npos) return true;
    // Only names are written between quotes, so a quote is refused only there.
    if (name && s.find('"') != CString::npos) return true;
    return s.find(CString("--") + kMultipartBoundary) != CString::npos;
}

}  // namespace

const char kMultipartBoundary[] = "------Tarnsey";

const char* MimeTextOfType(int type) {
    for (int i = 0; i < 15; ++i)
        if (kContentTypes[i].type == type) return kContentTypes[i].mime;
    return kContentTypes[15].mime;
}

int TypeOfExtension(const CString& path) {
    CString extension;
    SplitPath(path, nullptr, nullptr, &extension);
    if (extension.empty()) return 0;
    for (int i = 0; i < 15; ++i) {
        const char* e = kContentTypes[i].extension;
        // The table's extensions include the dot, so SplitPath has to return it too. A file
        // scan.tif then gives 5, and an unknown extension gives 0.
        if (e && EqualNoCase(extension.data(), extension.size(), e, strlen(e))) return kContentTypes[i].type;
    }
    return 0;
}

int TypeOfMimeText(const char* text, size_t len) {
    if (!text) return 0;
    for (int i = 0; i < 15; ++i) {
        const char* m = kContentTypes[i].mime;
        // The text is bounded by len and needs no terminator. Both application/xml and text/xml
        // give 2.
        if (EqualNoCase(text, len, m, strlen(m))) return kContentTypes[i].type;
    }
    return 0;
}

CKsvCmd::CKsvCmd(TagTable table)
    : m_pTagTable(table), m_nTagTableSize(TagTableCount(table)), m_pCursor(&m_root) {
    for (int i = 0; i < m_nTagTableSize; ++i) m_tagLengths.push_back(strlen(table[i]));
}

CKsvCmd::~CKsvCmd() { CloseBody(); }

void CKsvCmd::CloseBody() {
    m_pHead.reset();
    m_pTail.reset();
    m_pUploadFile.reset();
}

void CKsvCmd::Reset() {
    CloseBody();
    m_strUploadPath.clear();
    m_dwUploadOffset = 0;
    m_dwUploadLength = 0;
    m_dwLastError = 0;
    m_strKeyText.clear();
    m_names.clear();
    m_values.clear();
    m_root.Clear();
    // The cursor may point at a node that Clear has just removed, so it has to return to the root.
    m_pCursor = &m_root;
}

DWORD CKsvCmd::GetBodyLength() const {
    ULONGLONG n = 0;
    if (m_pHead) n += m_pHead->GetLength();
    // OpenFilePart has set m_dwUploadLength to the bytes to send, and ReadBody counts it down, so
    // the full length is available only before reading starts.
    if (m_pUploadFile && m_pUploadFile->IsOpen()) n += m_dwUploadLength;
    if (m_pTail) n += m_pTail->GetLength();
    // A sum beyond 32 bits is reported as the largest DWORD instead of wrapping to a small number.
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(n);
}

void CKsvCmd::WriteXmlDocument(CMemXmlFile& file) { WriteXml(&m_root, file, m_strKeyText); }

BOOL CKsvCmd::BuildXmlBody() {
    CloseBody();
    BOOL ok = GuardedCall(&m_dwLastError, kSource, __LINE__, [&] {
        m_pHead.reset(new CMemXmlFile);
        WriteXmlDocument(*m_pHead);
        // Writing left the position at the end, where ReadBody would find nothing.
        m_pHead->SeekToBegin();
    });
    if (!ok) CloseBody();
    return ok;
}

CString CKsvCmd::FormText() {
    CString text;
    for (size_t i = 0; i < m_names.size(); ++i) {
        CString encoded[2];
        for (int k = 0; k < 2; ++k) {
            const CString& s = k == 0 ? m_names[i] : m_values[i];
            CString utf8;
            int code = 0;
            // Text is converted to UTF-8 first, so the URL encoding works on UTF-8 bytes.
            if (!CodecConvert(CODEC_MBCS_TO_UTF8, s.data(), s.size(), &utf8, &code)) {
                DebugLogError(CodecFunctionName(CODEC_MBCS_TO_UTF8), __LINE__, DWORD(code), kSource);
                continue;
            }
            if (!CodecConvert(CODEC_URL_ENCODE, utf8.data(), utf8.size(), &encoded[k], &code)) {
                DebugLogError(CodecFunctionName(CODEC_URL_ENCODE), __LINE__, DWORD(code), kSource);
                encoded[k].clear();
            }
        }
        // A pair whose name is empty or failed to convert is dropped, while a failed value is sent
        // as empty. Pairs a, 1 and b with no value give a=1&b=.
        if (encoded[0].empty()) continue;
        if (!text.empty()) text += '&';
        text += encoded[0];
        text += '=';
        text += encoded[1];
    }
    return text;
}

void CKsvCmd::OpenFilePart() {
    m_pUploadFile.reset(new CFile);
    m_pUploadFile->OpenRead(m_strUploadPath);
    ULONGLONG length = m_pUploadFile->GetLength();
    ULONGLONG remaining = length;
    if (m_dwUploadOffset != 0) {
        // The comparison keeps the subtraction from wrapping. In a file of 1000 bytes, offset 100
        // leaves 900, and offset 1000 or more leaves 0.
        if (m_dwUploadOffset < length) {
            m_pUploadFile->Seek(m_dwUploadOffset);
            remaining = length - m_dwUploadOffset;
        } else {
            remaining = 0;
        }
    }
    if (m_dwUploadLength != 0 && m_dwUploadLength < remaining) remaining = m_dwUploadLength;
    // A body is announced with a 32-bit length.
    if (remaining > 0xFFFFFFFFull) AfxThrowFileException(223 /* ERROR_FILE_TOO_LARGE */, m_strUploadPath);
    // Here the field changes its meaning from the requested limit, with 0 for none, to the bytes
    // still to send. With 900 left and a limit of 300 it becomes 300.
    m_dwUploadLength = DWORD(remaining);
}

void CKsvCmd::WriteMultipart() {
    const CString delimiter = CString("--") + kMultipartBoundary;
    const CString disposition = "Content-Disposition: form-data; name=";
    // All parts are checked before anything is written, so a refused text leaves no half-built
    // body.
    for (size_t i = 0; i < m_names.size(); ++i)
        if (UnsafePartText(m_names[i], true) || UnsafePartText(m_values[i], false)) {
            DebugLogProcessError(__LINE__, "Form part text cannot be sent.\r\n");
            AfxThrowInvalidArgException();
        }
    m_pHead.reset(new CMemXmlFile);
    CMemXmlFile& head = *m_pHead;
    for (size_t i = 0; i < m_names.size(); ++i) {
        head.Write(delimiter + "\r\n" + disposition + "\"" + m_names[i] + "\"\r\n\r\n" + m_values[i] + "\r\n");
    }
    if (HasElements()) {
        head.Write(delimiter + "\r\n" + disposition + "\"datafile\"\r\nContent-Type: application/xml\r\n\r\n");
        WriteXmlDocument(head);
    }
    if (HasUploadPath()) {
        head.Write(delimiter + "\r\n" + disposition + "\"binfile\"\r\nContent-Type: " +
                   MimeTextOfType(TypeOfExtension(m_strUploadPath)) + "\r\n\r\n");
        // Has to come last: the file's bytes follow the whole head when the body is read, so its
        // part header must be the final text there.
        OpenFilePart();
    }
    m_pTail.reset(new CMemXmlFile);
    m_pTail->Write("\r\n" + delimiter + "--");
}

void CKsvCmd::BuildByKind() {
    bool p = HasParams(), c = HasElements(), f = HasUploadPath();
    // True when at least two of the three kinds are present. A single kind goes out plain:
    // elements as XML, a file as its raw bytes, parameters as form text. With none of them the
    // form text is empty.
    if ((p && (c || f)) || (!p && c && f)) {
        WriteMultipart();
    } else if (c) {
        m_pHead.reset(new CMemXmlFile);
        WriteXmlDocument(*m_pHead);
    } else if (f) {
        OpenFilePart();
    } else {
        m_pHead.reset(new CMemXmlFile);
        m_pHead->Write(FormText());
    }
    if (m_pHead) m_pHead->SeekToBegin();
    if (m_pTail) m_pTail->SeekToBegin();
}

BOOL CKsvCmd::BuildBody() {
    CloseBody();
    BOOL ok = GuardedCall(&m_dwLastError, kSource, __LINE__, [&] { BuildByKind(); });
    if (!ok) CloseBody();
    return ok;
}

BOOL CKsvCmd::BuildUsbRequest(DWORD method, const char* path, BOOL escape) {
    m_dwLastError = 0;
    CloseBody();
    if (!path || !*path) {
        m_dwLastError = 160;
        return FALSE;
    }
    BOOL ok = GuardedCall(&m_dwLastError, kSource, __LINE__, [&] {
        DWORD length = 0;
        if (method == 0) {
            BuildByKind();
            // Measured before the request line and the closing escape text are added, so
            // Content-Length covers the body alone.
            length = GetBodyLength();
        }
        CString request;
        if (escape) request += kEscapePrefix;
        // Method 0 is a POST with a body, 1 a GET, and other values a POST line without body or
        // length. For path /a and form text a=1, method 0 gives POST /a USB, then Content-Length:
        // 3, an empty line and a=1.
        request += method == 1 ? "GET" : "POST";
        request += ' ';
        request += path;
        request += " USB\r\n";
        if (method == 0) request += "Content-Length: " + DecimalText(length) + "\r\n\r\n";
        if (!m_pHead) m_pHead.reset(new CMemXmlFile);
        Prepend(*m_pHead, request);
        if (escape) {
            if (!m_pTail) m_pTail.reset(new CMemXmlFile);
            // BuildByKind rewound the tail, so writing without this seek would overwrite the
            // closing multipart delimiter.
            m_pTail->Seek(m_pTail->GetLength());
            m_pTail->Write(kEscapePrefix, sizeof kEscapePrefix - 1);
        }
        m_pHead->SeekToBegin();
        if (m_pTail) m_pTail->SeekToBegin();
    });
    if (!ok) CloseBody();
    return ok;
}

BOOL CKsvCmd::ReadBody(void* buffer, DWORD size, DWORD* got) {
    DWORD n = 0;
    if (got) *got = 0;
    m_dwLastError = 0;
    // The buffer is not touched for size 0. The end of the body is likewise TRUE with a count of
    // 0.
    if (size == 0) return TRUE;
    char* out = static_cast<char*>(buffer);
    BOOL ok = GuardedCall(&m_dwLastError, kSource, __LINE__, [&] {
        if (m_pHead) n += DWORD(m_pHead->Read(out, size));
        if (n < size && m_pUploadFile && m_pUploadFile->IsOpen() && m_dwUploadLength != 0) {
            // One call can span sections: with 10 bytes left in the head, 100 in the file and a
            // size of 64, it returns 10 plus 54 and leaves 46.
            DWORD want = size - n < m_dwUploadLength ? size - n : m_dwUploadLength;
            DWORD read = m_pUploadFile->Read(out + n, want);
            // A file that got shorter since the body was built cannot deliver what was announced.
            if (read != want) AfxThrowFileException(ERROR_HANDLE_EOF, m_strUploadPath);
            n += read;
            m_dwUploadLength -= read;
        }
        if (n < size && m_pTail) n += DWORD(m_pTail->Read(out + n, size - n));
    });
    if (!ok) {
        // A body that failed midway cannot be resumed, so it is dropped and the bytes already
        // copied are not counted.
        CloseBody();
        n = 0;
    }
    if (got) *got = n;
    return ok;
}

BOOL CKsvCmd::ParseReply(const void* data, DWORD length) {
    CMemXmlFile file;
    DWORD error = 0;
    if (!GuardedCall(&error, kSource, __LINE__, [&] { file.Write(data, length); })) {
        // The local code replaces an older error, which GuardedCall would have kept. A reply above
        // the memory file's 64 MiB limit gives 14.
        m_dwLastError = error;
        return FALSE;
    }
    return Parse(file);
}

void CKsvCmd::SetUploadFile(const char* path) {
    // Null or empty leaves the earlier path in place; Reset is what clears it.
    if (path && *path) m_strUploadPath = path;
}

void CKsvCmd::SetUploadRange(DWORD offset, DWORD length) {
    // A zero leaves the stored value as it is, so it does not undo an earlier range.
    if (offset) m_dwUploadOffset = offset;
    if (length) m_dwUploadLength = length;
}

void CKsvCmd::AddParam(const char* name, const char* value) {
    // Entries with the same index in the two lists form one pair, so both must grow together.
    m_names.push_back(name ? name : "");
    m_values.push_back(value ? value : "");
}

CXmlNode* CKsvCmd::CreateElement(int tag, const char* text) {
    if (tag < 0 || tag >= m_nTagTableSize) return nullptr;
    // New elements go under the cursor, so its depth limits how far the tree can nest.
    if (m_pCursor->Depth() >= kMaxXmlDepth) return nullptr;
    // Held by a unique_ptr so that the node is freed if SetName refuses the name or copying the
    // text throws.
    std::unique_ptr<CXmlNode> node(new CXmlNode);
    if (!node->SetName(m_pTagTable[tag], CString())) return nullptr;
    node->m_nTag = tag;
    if (text) node->m_strText = text;
    CXmlNode* raw = node.release();
    m_pCursor->Append(raw);
    return raw;
}

CXmlNode* CKsvCmd::OpenElement(int tag) {
    CXmlNode* n = CreateElement(tag, nullptr);
    // The cursor moves only on success, so a refused tag leaves later elements at the current
    // level.
    if (n) m_pCursor = n;
    return n;
}

CXmlNode* CKsvCmd::CloseElement() {
    if (m_pCursor == &m_root) return nullptr;
    CXmlNode* n = m_pCursor;
    m_pCursor = n->m_pParent ? n->m_pParent : &m_root;
    return n;
}

namespace {
// Nodes without a name are passed over, even for tag -1, which otherwise matches every node.
bool Matches(const CXmlNode* n, int tag) { return !n->m_strName.empty() && (tag == -1 || n->m_nTag == tag); }
}  // namespace

CXmlNode* CKsvCmd::FindFirst(int tag) {
    // The search starts at the root wherever the cursor was, and a miss leaves it there.
    m_pCursor = &m_root;
    for (CXmlNode* n = NextInDocument(&m_root, &m_root); n; n = NextInDocument(&m_root, n))
        if (Matches(n, tag)) return m_pCursor = n;
    return nullptr;
}

CXmlNode* CKsvCmd::FindNext(int tag) {
    // A cursor at the root means that no search is in progress. FindNext returns it there after
    // the last hit, so further calls keep giving null until FindFirst finds something again.
    if (m_pCursor == &m_root) return nullptr;
    for (CXmlNode* n = NextInDocument(&m_root, m_pCursor); n; n = NextInDocument(&m_root, n))
        if (Matches(n, tag)) return m_pCursor = n;
    m_pCursor = &m_root;
    return nullptr;
}
