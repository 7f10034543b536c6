/*
 * Holds what a request to a device is made from and turns it into a body that can be read in
 * pieces. A sender sets the key text, calls BuildBody, asks GetBodyLength for the size, calls
 * ReadBody until that many bytes are out and ends with CloseBody. The same object also takes the
 * reply: Reset empties it and Parse fills it from a memory file. Failing calls return FALSE and
 * leave their reason in m_dwLastError.
 */
#pragma once
// A device command: element tree, form parameters and upload file; builds and serves its body.
#include <memory>

#include "framework.h"
#include "xmlnode.h"

// Content-type codes.
enum {
    KSV_CONTENT_NONE = 0,
    KSV_CONTENT_OCTET = 1,
    KSV_CONTENT_XML = 2,
    KSV_CONTENT_HTML = 3,
    KSV_CONTENT_TEXT = 4,
    KSV_CONTENT_TIFF = 5,
    KSV_CONTENT_PDF = 6,
    KSV_CONTENT_JPEG = 7,
    KSV_CONTENT_PNG = 8,
    KSV_CONTENT_FORM = 100,
    KSV_CONTENT_MULTIPART = 101,
};

extern const char kMultipartBoundary[];

const char* MimeTextOfType(int type);
int TypeOfExtension(const CString& path);
int TypeOfMimeText(const char* text, size_t len);

class CKsvCmd : public CObject {
public:
    explicit CKsvCmd(TagTable table);
    CKsvCmd(const CKsvCmd&) = delete;
    CKsvCmd& operator=(const CKsvCmd&) = delete;
    virtual ~CKsvCmd();

    void Reset();
    void CloseBody();
    DWORD GetBodyLength() const;
    BOOL BuildXmlBody();
    BOOL BuildBody();
    BOOL BuildUsbRequest(DWORD method, const char* path, BOOL escape);
    BOOL ReadBody(void* buffer, DWORD size, DWORD* got);
    BOOL ParseReply(const void* data, DWORD length);
    BOOL Parse(CMemXmlFile& file);
    void SetUploadFile(const char* path);
    void SetUploadRange(DWORD offset, DWORD length);
    void AddParam(const char* name, const char* value);
    CString FormText();

    CXmlNode* CreateElement(int tag, const char* text);
    CXmlNode* OpenElement(int tag);
    CXmlNode* CloseElement();
    CXmlNode* FindFirst(int tag);
    CXmlNode* FindNext(int tag);

    bool HasParams() const { return !m_names.empty(); }
    bool HasElements() const { return !m_root.m_children.empty(); }
    bool HasUploadPath() const { return !m_strUploadPath.empty(); }
    const CString& UploadPath() const { return m_strUploadPath; }
    void SetKeyText(const CString& key) { m_strKeyText = key; }

    TagTable m_pTagTable;
    int m_nTagTableSize;
    std::vector<size_t> m_tagLengths;
    std::unique_ptr<CMemXmlFile> m_pHead;
    std::unique_ptr<CMemXmlFile> m_pTail;
    std::unique_ptr<CFile> m_pUploadFile;
    CString m_strUploadPath;
    DWORD m_dwUploadOffset = 0;
    DWORD m_dwUploadLength = 0;
    CString m_strKeyText;
    CStringArray m_names;
    CStringArray m_values;
    CXmlNode m_root;
    CXmlNode* m_pCursor;
    // CKsvNet::ReceiveXml saves this value and puts it back around Reset, so it outlives the
    // change from request to reply.
    DWORD m_dwUserValue = 0;
    // Can be 0 even after a failure; CKsvNet then reports a nonzero code of its own, so the
    // failure is not taken for success.
    DWORD m_dwLastError = 0;

private:
    void BuildByKind();
    void WriteXmlDocument(CMemXmlFile& file);
    void WriteMultipart();
    void OpenFilePart();
};

// Writers and the tokenizer over memory files.
void WriteXml(const CXmlNode* node, CMemXmlFile& file, const CString& keyText);
void Prepend(CMemXmlFile& file, const CString& text);
