/*
 * Declares the library's C interface from one macro list whose rows hold a result type, a name and
 * a parameter list. The list is expanded three times, into exported prototypes, PFN_ pointer types
 * and the members of a function table, so the three always agree. A program can call the exports
 * by name, or pass a table and its size to GetHTTPXML and call through the pointers. Opaque
 * handles tie the calls together, and the order of the rows fixes both the table layout and the
 * ordinals.
 */
#pragma once
// Cadwick.dll, the HTTP/XML device-command library: command objects that build XML, form and
// multipart bodies and parse XML replies into element trees, USB framing of a command, and HTTP
// sessions. Texts are NUL-terminated in the ANSI code page. Handles are opaque; a NULL handle is
// tolerated by every function. Command and session objects are freed with CmdDelete or NetDelete;
// elements belong to their command. A command keeps a reference to its tag table.
#include <windef.h>

// Each handle points to its own incomplete struct, so the compiler rejects a session where a
// command is expected. CmdDelete and NetDelete take LPVOID instead, so there the compiler can't
// tell a wrong handle from a right one.
typedef struct KSVCMD__* HKSVCMD;
typedef struct XMLNODE__* HXMLNODE;
typedef struct KSVNET__* HKSVNET;

// Error codes of the library's objects, besides system and internet codes.
#define HTTPXML_ERROR_GENERAL 13
#define HTTPXML_ERROR_OUT_OF_MEMORY 14
#define HTTPXML_ERROR_BAD_XML 160
// From here on the numbers lie in WinINet's own range; 12002, for one, is also
// ERROR_INTERNET_TIMEOUT. The number alone therefore doesn't tell whether the library or the
// internet API raised it.
#define HTTPXML_ERROR_TIMEOUT 12002
#define HTTPXML_ERROR_CANCELLED 12017
#define HTTPXML_ERROR_NO_DATA 12031
#define HTTPXML_ERROR_HTTP_STATUS 12152

// Content-type codes.
#define HTTPXML_CONTENT_NONE 0
#define HTTPXML_CONTENT_OCTET_STREAM 1
#define HTTPXML_CONTENT_XML 2
#define HTTPXML_CONTENT_HTML 3
#define HTTPXML_CONTENT_TEXT 4
#define HTTPXML_CONTENT_TIFF 5
#define HTTPXML_CONTENT_PDF 6
#define HTTPXML_CONTENT_JPEG 7
#define HTTPXML_CONTENT_PNG 8
#define HTTPXML_CONTENT_FORM 100
#define HTTPXML_CONTENT_MULTIPART 101

// POST is 0, so a zeroed method argument selects POST, not GET.
#define HTTPXML_METHOD_POST 0
#define HTTPXML_METHOD_GET 1

// FormatHex formats of CmdAddElementHex: digit count in bits 0-3, "x" prefix, "0" before it.
#define HTTPXML_HEX_X 0x100
// 0x300 is 0x100 | 0x200, so it already contains the "x" bit. The digit count is or-ed in:
// HTTPXML_HEX_0X | 4 gives 0x304, four digits after "0x". Bits 0-3 can't hold a count above 15.
#define HTTPXML_HEX_0X 0x300

// The row order is part of the binary interface: moving or inserting a row shifts the table offset
// of those behind it, and their ordinals with it. Each parameter list keeps its own parentheses,
// so its commas stay inside one macro argument. The list stays defined after this header, so other
// code can expand it with a macro of its own.
#define HTTPXML_FUNCTIONS(X)                                                                         \
    X(HKSVCMD, CmdCreate, (const LPCSTR* tagTable))                                                  \
    X(void, CmdDelete, (LPVOID object))                                                              \
    X(void, CmdReset, (HKSVCMD cmd))                                                                 \
    X(DWORD, CmdGetLastError, (HKSVCMD cmd))                                                         \
    X(DWORD, CmdGetBodyLength, (HKSVCMD cmd))                                                        \
    X(BOOL, CmdBuildXmlBody, (HKSVCMD cmd))                                                          \
    X(BOOL, CmdBuildBody, (HKSVCMD cmd))                                                             \
    X(BOOL, CmdBuildUsbRequest, (HKSVCMD cmd, DWORD method, LPCSTR path, BOOL escape))               \
    X(void, CmdCloseBody, (HKSVCMD cmd))                                                             \
    X(BOOL, CmdReadBody, (HKSVCMD cmd, LPVOID buffer, DWORD size, LPDWORD got))                      \
    X(BOOL, CmdParseXml, (HKSVCMD cmd, LPCVOID data, DWORD length))                                  \
    X(void, CmdSetUploadFile, (HKSVCMD cmd, LPCSTR path))                                            \
    X(void, CmdSetUploadRange, (HKSVCMD cmd, DWORD offset, DWORD length))                            \
    X(void, CmdAddParam, (HKSVCMD cmd, LPCSTR name, LPCSTR value))                                   \
    X(HXMLNODE, CmdOpenElement, (HKSVCMD cmd, INT tag))                                              \
    X(HXMLNODE, CmdCloseElement, (HKSVCMD cmd))                                                      \
    X(HXMLNODE, CmdAddElement, (HKSVCMD cmd, INT tag, LPCSTR text))                                  \
    X(HXMLNODE, CmdAddElementInt, (HKSVCMD cmd, INT tag, INT value))                                 \
    X(HXMLNODE, CmdAddElementHex, (HKSVCMD cmd, INT tag, DWORD value, DWORD format))                 \
    X(HXMLNODE, CmdFindFirst, (HKSVCMD cmd, INT tag))                                                \
    X(HXMLNODE, CmdFindNext, (HKSVCMD cmd, INT tag))                                                 \
    X(HXMLNODE, NodeGetParent, (HXMLNODE node))                                                      \
    X(HXMLNODE, NodeGetChild, (HXMLNODE node, DWORD index))                                          \
    X(DWORD, NodeGetChildCount, (HXMLNODE node))                                                     \
    X(INT, NodeGetTag, (HXMLNODE node))                                                              \
    X(void, NodeSetText, (HXMLNODE node, LPCSTR text))                                               \
    X(LPCSTR, NodeGetText, (HXMLNODE node))                                                          \
    X(BOOL, NodeGetTextInt, (HXMLNODE node, INT* value))                                             \
    X(BOOL, NodeGetTextHex, (HXMLNODE node, LPDWORD value))                                          \
    X(void, NodeSetAttributes, (HXMLNODE node, LPCSTR text))                                         \
    X(LPCSTR, NodeGetAttributes, (HXMLNODE node))                                                    \
    X(void, NodeSetEncrypted, (HXMLNODE node, BOOL on))                                              \
    X(void, CmdSetUserValue, (HKSVCMD cmd, DWORD value))                                             \
    X(DWORD, CmdGetUserValue, (HKSVCMD cmd))                                                         \
    X(BOOL, NetStartup, (void))                                                                      \
    X(HKSVNET, NetCreate, (LPCSTR server))                                                           \
    X(void, NetDelete, (LPVOID object))                                                              \
    X(DWORD, NetGetLastError, (HKSVNET net))                                                         \
    X(void, NetReset, (HKSVNET net))                                                                 \
    X(BOOL, NetGetToFile, (HKSVNET net, WORD port, LPCSTR path, HKSVCMD cmd, LPCSTR filePath, BOOL append)) \
    X(BOOL, NetPostCommand, (HKSVNET net, WORD port, LPCSTR path, HKSVCMD cmd))                      \
    X(BOOL, NetOpenSession, (HKSVNET net, WORD port))                                                \
    X(void, NetCloseSession, (HKSVNET net))                                                          \
    X(BOOL, NetSendRequest, (HKSVNET net, DWORD method, LPCSTR path, HKSVCMD cmd))                   \
    X(BOOL, NetRead, (HKSVNET net, LPVOID buffer, DWORD size, LPDWORD got))                          \
    X(BOOL, NetReceiveXml, (HKSVNET net, HKSVCMD cmd))                                               \
    X(BOOL, NetReceiveToFile, (HKSVNET net, LPCSTR filePath))                                        \
    X(DWORD, NetGetStatusCode, (HKSVNET net))                                                        \
    X(DWORD, NetGetContentType, (HKSVNET net))                                                       \
    X(DWORD, NetGetContentLength, (HKSVNET net))                                                     \
    X(void, NetSetUserAgent, (HKSVNET net, LPCSTR text))                                             \
    X(void, NetSetCredentials, (HKSVNET net, LPCSTR user, LPCSTR password))                          \
    X(void, NetSetTimeouts, (HKSVNET net, DWORD connectMs, DWORD retries, DWORD sendMs, DWORD receiveMs)) \
    X(void, NetSetAccessType, (HKSVNET net, DWORD type))                                             \
    X(void, NetSetSecure, (HKSVNET net, BOOL on))                                                    \
    X(void, NetSetProgressDialog, (HKSVNET net, DWORD delayMs, LPCSTR title, LPCSTR message, LPCSTR cancelText))

// The semicolon is part of the macro, so an expansion of the whole list needs no separators.
#define HTTPXML_DECLARE(result, name, args) DECLSPEC_EXPORT result WINAPI name args;
// The CmdDelete row becomes typedef void(WINAPI* PFN_CmdDelete)(LPVOID object). WINAPI must match
// the prototype, because on 32-bit x86 it decides who clears the stack.
#define HTTPXML_TYPEDEF(result, name, args) typedef result(WINAPI* PFN_##name) args;
#define HTTPXML_ENTRY(result, name, args) PFN_##name name;

extern "C" {
// C linkage keeps C++ name mangling out of the exported names.
HTTPXML_FUNCTIONS(HTTPXML_DECLARE)
}
// These types must come before the table, whose members are declared with them.
HTTPXML_FUNCTIONS(HTTPXML_TYPEDEF)

// The 56 entry points of ordinals 2 to 57, in ordinal order: entry k is ordinal k + 2.
struct HttpXmlFunctionTable {
    // One pointer for each row, named like the function it points to: CmdCreate is entry 0,
    // ordinal 2, and CmdDelete is entry 1, ordinal 3.
    HTTPXML_FUNCTIONS(HTTPXML_ENTRY)
};
// Adding or removing a row stops the build here until the count is changed on purpose. Swapping
// two inner rows keeps the size and passes all three assertions, so the order has to be checked by
// hand.
static_assert(sizeof(HttpXmlFunctionTable) == 56 * sizeof(void*), "one pointer per ordinal 2 to 57");
// 56 pointers of 8 bytes make 448. The first condition lets 32-bit builds pass, where the table
// has 224 bytes.
static_assert(sizeof(void*) != 8 || sizeof(HttpXmlFunctionTable) == 448, "64-bit table");
// Entry 55 is ordinal 57, so a row appended behind NetSetProgressDialog gets past this check but
// not the size check.
static_assert(offsetof(HttpXmlFunctionTable, NetSetProgressDialog) == 55 * sizeof(void*), "last entry");

// Ordinal 1: fills the table when size is sizeof(HttpXmlFunctionTable); FALSE otherwise.
extern "C" DECLSPEC_EXPORT BOOL WINAPI GetHTTPXML(HttpXmlFunctionTable* table, DWORD size);
// For callers that look the function up at run time. It is kept out of the list because it is
// ordinal 1 and has no entry in the table it fills.
typedef BOOL(WINAPI* PFN_GetHTTPXML)(HttpXmlFunctionTable* table, DWORD size);

#undef HTTPXML_DECLARE
#undef HTTPXML_TYPEDEF
#undef HTTPXML_ENTRY
