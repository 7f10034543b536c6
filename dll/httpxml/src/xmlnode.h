#pragma once
// Element nodes, the tag-table convention and the text helpers the library shares.
#include "framework.h"

// A caller's table of element names, ended by a NULL entry.
typedef const char* const* TagTable;

class CXmlNode : public CObject {
public:
    CXmlNode() = default;
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;
    virtual ~CXmlNode();

    // Deletes the children and empties every field.
    void Clear();
    // Name and attributes of a new node; FALSE for an empty name.
    BOOL SetName(const CString& name, const CString& attributes);
    // Appends an owned child.
    void Append(CXmlNode* child);
    CXmlNode* NextSibling() const;
    // Depth below the root (the root is 0).
    int Depth() const;

    int m_nTag = -1;
    CString m_strName;
    CString m_strAttributes;
    CString m_strText;
    DWORD m_dwFlags = 0;
    CXmlNode* m_pParent = nullptr;
    std::vector<CXmlNode*> m_children;
    size_t m_nIndex = 0;  // position in the parent's children, for walking without a search
};

// Deepest nesting of elements a tree may hold.
constexpr int kMaxXmlDepth = 1024;

// Document order: the node after `node` below `root`, or NULL.
CXmlNode* NextInDocument(const CXmlNode* root, const CXmlNode* node);

int FindTagIndex(const char* name, TagTable table, int count);
// The same with the name's length and the table's name lengths known.
int FindTagIndex(const char* name, size_t len, TagTable table, const size_t* lengths, int count);
int TagTableCount(TagTable table);
// Case-insensitive compare in the ANSI code page; double-byte characters compare exactly.
bool EqualNoCase(const char* a, size_t alen, const char* b, size_t blen);

BOOL ParseDecimalStrict(const char* text, int* value);
BOOL ParseHexStrict(const char* text, DWORD* value);
CString FormatDecimal(int value);
// "%u" of an unsigned value.
CString DecimalText(unsigned long long value);
CString FormatHex(DWORD value, DWORD format);

// Path parts (drive and folder, name, extension with its dot), each at most 255 characters.
void SplitPath(const CString& path, CString* folder, CString* name, CString* extension);
// The module's path or, by bits 0 to 2 of flags, its folder, name and extension.
CString GetModulePathPart(HMODULE module, DWORD flags);
