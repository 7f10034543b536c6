/*
 * Keeps a tree of element nodes that own their children, and supplies the text, number and path
 * helpers used around it. Append sets the parent link and index that NextSibling, Depth and
 * NextInDocument use to move through the tree without searching or recursion. Tag names are looked
 * up through EqualNoCase, which, like SplitPath, steps over double-byte characters so that a trail
 * byte is not taken for a letter or a separator. The number parsers accept a text only as a whole
 * and leave the caller's value alone on failure.
 */
#include "xmlnode.h"

#include <cstdio>
#include <cstring>

// Subtrees are deleted with a list of their own, so a deep tree never runs the stack out.
CXmlNode::~CXmlNode() { Clear(); }

// m_nIndex keeps its old value, which does no harm while m_pParent is null, since NextSibling
// tests the parent first. The node is not taken out of its parent's list, so clear only a root or
// a detached node.
void CXmlNode::Clear() {
    std::vector<CXmlNode*> pending;
    pending.swap(m_children);
    while (!pending.empty()) {
        CXmlNode* n = pending.back();
        pending.pop_back();
        for (CXmlNode* c : n->m_children) pending.push_back(c);
        // Emptied before the delete; otherwise the destructor's own Clear would delete the
        // children that are now in pending a second time.
        n->m_children.clear();
        delete n;
    }
    m_nTag = -1;
    m_strName.clear();
    m_strAttributes.clear();
    m_strText.clear();
    m_dwFlags = 0;
    m_pParent = nullptr;
}

BOOL CXmlNode::SetName(const CString& name, const CString& attributes) {
    if (name.empty()) return FALSE;
    m_strName = name;
    m_strAttributes = attributes;
    return TRUE;
}

void CXmlNode::Append(CXmlNode* child) {
    child->m_pParent = this;
    // The index is the child's place in m_children. Removing or reordering entries without
    // renumbering would send NextSibling to the wrong node.
    child->m_nIndex = m_children.size();
    m_children.push_back(child);
}

CXmlNode* CXmlNode::NextSibling() const {
    if (!m_pParent) return nullptr;
    size_t next = m_nIndex + 1;
    return next < m_pParent->m_children.size() ? m_pParent->m_children[next] : nullptr;
}

int CXmlNode::Depth() const {
    int d = 0;
    for (const CXmlNode* p = m_pParent; p; p = p->m_pParent) ++d;
    return d;
}

CXmlNode* NextInDocument(const CXmlNode* root, const CXmlNode* node) {
    if (!node->m_children.empty()) return node->m_children.front();
    // Climbs until an ancestor has a sibling and stops at root, so the siblings of root itself are
    // never returned.
    while (node && node != root) {
        if (CXmlNode* s = node->NextSibling()) return s;
        node = node->m_pParent;
    }
    return nullptr;
}

bool EqualNoCase(const char* a, size_t alen, const char* b, size_t blen) {
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // A trail byte can have the value of an ASCII letter, and folding its case would make two
        // different characters equal. A lead byte at the very end has no partner and is compared
        // as a single byte.
        if (IsDBCSLeadByte(x) && i + 1 < alen) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

int TagTableCount(TagTable table) {
    int n = 0;
    if (table)
        while (table[n]) ++n;
    return n;
}

// lengths must run parallel to table and both must hold count entries. The length test spares most
// comparisons, and the first match wins.
int FindTagIndex(const char* name, size_t len, TagTable table, const size_t* lengths, int count) {
    if (!name || !table) return -1;
    for (int i = 0; i < count; ++i)
        if (lengths[i] == len && EqualNoCase(name, len, table[i], len)) return i;
    return -1;
}

int FindTagIndex(const char* name, TagTable table, int count) {
    if (!name || !table) return -1;
    size_t len = strlen(name);
    for (int i = 0; i < count; ++i)
        if (EqualNoCase(name, len, table[i], strlen(table[i]))) return i;
    return -1;
}

BOOL ParseDecimalStrict(const char* text, int* value) {
    if (!text || !*text) return FALSE;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!*p) return FALSE;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return FALSE;
        v = v * 10 + (*p - '0');
        // The loop lets 2147483648 through because it is valid after a minus sign; the check after
        // the loop refuses it without one. Stopping here also keeps v from overflowing on long
        // input.
        if (v > 2147483648LL) return FALSE;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return FALSE;
    if (value) *value = int(v);
    return TRUE;
}

BOOL ParseHexStrict(const char* text, DWORD* value) {
    if (!text) return FALSE;
    DWORD v = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c == 'x') {
            // An "x" discards what came before it: in "0x1F" the leading 0 is dropped and 1F gives
            // 31. "0x" alone fails because no digit is left.
            v = 0;
            digits = 0;
            continue;
        } else return FALSE;
        v = (v << 4) | DWORD(d);
        ++digits;
    }
    if (!digits) return FALSE;
    if (value) *value = v;
    return TRUE;
}

CString FormatDecimal(int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

CString DecimalText(unsigned long long value) {
    char text[24];
    snprintf(text, sizeof text, "%llu", value);
    return text;
}

// The low four bits of format give the minimum width, 0x100 adds an "x" and 0x200 then a "0" in
// front. Value 0x1F with format 0x304 goes from "001F" through "x001F" to "0x001F".
CString FormatHex(DWORD value, DWORD format) {
    char digits[16];
    snprintf(digits, sizeof digits, "%0*X", int(format & 0xF), value);
    CString s = digits;
    if (format & 0x100) s.insert(0, "x");
    if (format & 0x200) s.insert(0, "0");
    return s;
}

void SplitPath(const CString& path, CString* folder, CString* name, CString* extension) {
    // The last separator and the last dot after it, found with double-byte characters skipped.
    size_t lastSep = CString::npos, lastDot = CString::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsDBCSLeadByte(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        // A colon counts only as the second character, after a drive letter, so "C:a.txt" splits
        // into "C:", "a" and ".txt".
        if (c == '\\' || c == '/' || (c == ':' && i == 1)) {
            lastSep = i;
            // A dot before a separator belongs to a folder: "a.b\c" has no extension.
            lastDot = CString::npos;
        } else if (c == '.') {
            lastDot = i;
        }
    }
    size_t nameStart = lastSep == CString::npos ? 0 : lastSep + 1;
    size_t extStart = lastDot == CString::npos ? path.size() : lastDot;
    auto cut = [](CString s) {
        if (s.size() > 255) s.resize(255);
        return s;
    };
    if (folder) *folder = cut(path.substr(0, nameStart));
    if (name) *name = cut(path.substr(nameStart, extStart - nameStart));
    if (extension) *extension = cut(path.substr(extStart));
}

CString GetModulePathPart(HMODULE module, DWORD flags) {
    char own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(module, own, MAX_PATH);
    // A failed call returns 0 and gives an empty path, which then splits into empty parts.
    CString path(own, n <= MAX_PATH ? n : 0);
    if (flags == 0) return path;
    CString folder, name, extension;
    SplitPath(path, &folder, &name, &extension);
    CString out;
    if (flags & 1) out += folder;
    if (flags & 2) out += name;
    if (flags & 4) out += extension;
    return out;
}
