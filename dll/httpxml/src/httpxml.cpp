// The library's exports and its entry.
#include <windows.h>
#include <winsock2.h>

#include <cadwick.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "codec.h"
#include "debuglog.h"
#include "ksvcmd.h"
#include "ksvnet.h"

namespace {

// The objects the library handed out and has not deleted yet: the delete exports act on these only.
struct LiveObjects {
    // Guards the map only, not the state of the objects in it.
    std::mutex lock;
    // Maps the address given out as a handle to the same object as a CObject, whose virtual
    // destructor lets commands and connections be deleted in one way.
    std::unordered_map<const void*, CObject*> objects;
};

LiveObjects& Live() {
    static LiveObjects live;
    return live;
}

// Takes ownership of a new object. Either it enters the map and is returned, or it is deleted and
// null comes back, so no handle is given out that the delete exports would not know.
template <class T>
T* Register(T* object) {
    if (!object) return nullptr;
    try {
        std::lock_guard<std::mutex> guard(Live().lock);
        Live().objects.emplace(object, object);
    } catch (...) {
        delete object;
        return nullptr;
    }
    return object;
}

// The pointer is only compared, not read through, so an unknown handle or one that is no longer in
// the map is ignored.
void DeleteLive(LPVOID object) {
    if (!object) return;
    CObject* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(Live().lock);
        auto it = Live().objects.find(object);
        if (it == Live().objects.end()) return;
        found = it->second;
        // Removed under the lock before the delete, so of two concurrent calls only one gets the
        // object. The destructor then runs outside the lock and does not hold up other exports.
        Live().objects.erase(it);
    }
    try {
        delete found;
    } catch (...) {
    }
}

// Handles are plain object addresses. These casts check nothing, so an export must test for null
// before it uses a member.
CKsvCmd* Cmd(HKSVCMD h) { return reinterpret_cast<CKsvCmd*>(h); }
CXmlNode* Node(HXMLNODE h) { return reinterpret_cast<CXmlNode*>(h); }
CKsvNet* Net(HKSVNET h) { return reinterpret_cast<CKsvNet*>(h); }
HXMLNODE Handle(CXmlNode* n) { return reinterpret_cast<HXMLNODE>(n); }

// Runs an export's body; nothing escapes the module.
template <class R, class F>
R Safe(R failed, F&& body) {
    // A C++ exception must not cross the C interface, so it ends here as the failure value that
    // the export chose. No error code is stored on this path.
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <class F>
void SafeVoid(F&& body) {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

DECLSPEC_EXPORT HKSVCMD WINAPI CmdCreate(const LPCSTR* tagTable) {
    return Safe<HKSVCMD>(nullptr, [&] {
        // The result is ignored, because the command is created whether or not a log is open.
        DebugLogOpen();
        // If the constructor throws, Register is not reached and Safe returns null.
        return reinterpret_cast<HKSVCMD>(Register(new CKsvCmd(tagTable)));
    });
}

// Both delete exports use the same map, so either one accepts either kind of handle. Node handles
// are not in the map and are ignored.
DECLSPEC_EXPORT void WINAPI CmdDelete(LPVOID object) { DeleteLive(object); }

DECLSPEC_EXPORT void WINAPI CmdReset(HKSVCMD cmd) {
    if (cmd) SafeVoid([&] { Cmd(cmd)->Reset(); });
}

// A null command answers 6, so it cannot be mistaken for success.
DECLSPEC_EXPORT DWORD WINAPI CmdGetLastError(HKSVCMD cmd) { return cmd ? Cmd(cmd)->m_dwLastError : 6; }

DECLSPEC_EXPORT DWORD WINAPI CmdGetBodyLength(HKSVCMD cmd) {
    return cmd ? Safe<DWORD>(0, [&] { return Cmd(cmd)->GetBodyLength(); }) : 0;
}

DECLSPEC_EXPORT BOOL WINAPI CmdBuildXmlBody(HKSVCMD cmd) {
    return cmd ? Safe<BOOL>(FALSE, [&] { return Cmd(cmd)->BuildXmlBody(); }) : FALSE;
}

DECLSPEC_EXPORT BOOL WINAPI CmdBuildBody(HKSVCMD cmd) {
    return cmd ? Safe<BOOL>(FALSE, [&] { return Cmd(cmd)->BuildBody(); }) : FALSE;
}

DECLSPEC_EXPORT BOOL WINAPI CmdBuildUsbRequest(HKSVCMD cmd, DWORD method, LPCSTR path, BOOL escape) {
    return cmd ? Safe<BOOL>(FALSE, [&] { return Cmd(cmd)->BuildUsbRequest(method, path, escape); }) : FALSE;
}

DECLSPEC_EXPORT void WINAPI CmdCloseBody(HKSVCMD cmd) {
    if (cmd) SafeVoid([&] { Cmd(cmd)->CloseBody(); });
}

DECLSPEC_EXPORT BOOL WINAPI CmdReadBody(HKSVCMD cmd, LPVOID buffer, DWORD size, LPDWORD got) {
    // Set before the checks, so a refused call also reports 0 bytes.
    if (got) *got = 0;
    if (!cmd || !buffer) return FALSE;
    return Safe<BOOL>(FALSE, [&] { return Cmd(cmd)->ReadBody(buffer, size, got); });
}

DECLSPEC_EXPORT BOOL WINAPI CmdParseXml(HKSVCMD cmd, LPCVOID data, DWORD length) {
    // Null data is refused even when the length is 0.
    if (!cmd || !data) return FALSE;
    return Safe<BOOL>(FALSE, [&] { return Cmd(cmd)->ParseReply(data, length); });
}

DECLSPEC_EXPORT void WINAPI CmdSetUploadFile(HKSVCMD cmd, LPCSTR path) {
    if (cmd) SafeVoid([&] { Cmd(cmd)->SetUploadFile(path); });
}

DECLSPEC_EXPORT void WINAPI CmdSetUploadRange(HKSVCMD cmd, DWORD offset, DWORD length) {
    // Runs without Safe because the method only assigns two numbers and cannot throw.
    if (cmd) Cmd(cmd)->SetUploadRange(offset, length);
}

DECLSPEC_EXPORT void WINAPI CmdAddParam(HKSVCMD cmd, LPCSTR name, LPCSTR value) {
    if (cmd) SafeVoid([&] { Cmd(cmd)->AddParam(name, value); });
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdOpenElement(HKSVCMD cmd, INT tag) {
    // The new element becomes the cursor, so elements added next go inside it until
    // CmdCloseElement. After a null result nothing was opened, and the matching close must be left
    // out or it would close the outer element.
    return cmd ? Safe<HXMLNODE>(nullptr, [&] { return Handle(Cmd(cmd)->OpenElement(tag)); }) : nullptr;
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdCloseElement(HKSVCMD cmd) {
    // Returns the element just closed, or null when the cursor is already at the root.
    return cmd ? Handle(Cmd(cmd)->CloseElement()) : nullptr;
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdAddElement(HKSVCMD cmd, INT tag, LPCSTR text) {
    return cmd ? Safe<HXMLNODE>(nullptr, [&] { return Handle(Cmd(cmd)->CreateElement(tag, text)); }) : nullptr;
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdAddElementInt(HKSVCMD cmd, INT tag, INT value) {
    if (!cmd) return nullptr;
    // The formatted text is a temporary that lives until the whole expression ends, which is long
    // enough for CreateElement to copy it into the node.
    return Safe<HXMLNODE>(nullptr, [&] { return Handle(Cmd(cmd)->CreateElement(tag, FormatDecimal(value).c_str())); });
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdAddElementHex(HKSVCMD cmd, INT tag, DWORD value, DWORD format) {
    if (!cmd) return nullptr;
    return Safe<HXMLNODE>(nullptr,
                          [&] { return Handle(Cmd(cmd)->CreateElement(tag, FormatHex(value, format).c_str())); });
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdFindFirst(HKSVCMD cmd, INT tag) {
    // A search moves the same cursor at which elements are added, so an element added after a hit
    // goes under the node that was found.
    return cmd ? Handle(Cmd(cmd)->FindFirst(tag)) : nullptr;
}

DECLSPEC_EXPORT HXMLNODE WINAPI CmdFindNext(HKSVCMD cmd, INT tag) {
    return cmd ? Handle(Cmd(cmd)->FindNext(tag)) : nullptr;
}

DECLSPEC_EXPORT HXMLNODE WINAPI NodeGetParent(HXMLNODE node) { return node ? Handle(Node(node)->m_pParent) : nullptr; }

DECLSPEC_EXPORT HXMLNODE WINAPI NodeGetChild(HXMLNODE node, DWORD index) {
    // Valid indexes run from 0 to the count minus 1; with 3 children, index 3 gives null.
    if (!node || index >= Node(node)->m_children.size()) return nullptr;
    return Handle(Node(node)->m_children[index]);
}

DECLSPEC_EXPORT DWORD WINAPI NodeGetChildCount(HXMLNODE node) {
    return node ? DWORD(Node(node)->m_children.size()) : 0;
}

DECLSPEC_EXPORT INT WINAPI NodeGetTag(HXMLNODE node) { return node ? Node(node)->m_nTag : -1; }

DECLSPEC_EXPORT void WINAPI NodeSetText(HXMLNODE node, LPCSTR text) {
    // A null text empties the node and does not leave the old text in place.
    if (node) SafeVoid([&] { Node(node)->m_strText = text ? text : ""; });
}

// The pointer leads into the node's own string. It holds only until the text is set again or the
// node is destroyed, and the caller must not free it.
DECLSPEC_EXPORT LPCSTR WINAPI NodeGetText(HXMLNODE node) { return node ? Node(node)->m_strText.c_str() : nullptr; }

DECLSPEC_EXPORT BOOL WINAPI NodeGetTextInt(HXMLNODE node, INT* value) {
    return node ? ParseDecimalStrict(Node(node)->m_strText.c_str(), value) : FALSE;
}

DECLSPEC_EXPORT BOOL WINAPI NodeGetTextHex(HXMLNODE node, LPDWORD value) {
    return node ? ParseHexStrict(Node(node)->m_strText.c_str(), value) : FALSE;
}

DECLSPEC_EXPORT void WINAPI NodeSetAttributes(HXMLNODE node, LPCSTR text) {
    if (node) SafeVoid([&] { Node(node)->m_strAttributes = text ? text : ""; });
}

DECLSPEC_EXPORT LPCSTR WINAPI NodeGetAttributes(HXMLNODE node) {
    return node ? Node(node)->m_strAttributes.c_str() : nullptr;
}

DECLSPEC_EXPORT void WINAPI NodeSetEncrypted(HXMLNODE node, BOOL on) {
    if (!node) return;
    // Only the lowest bit changes, so other flags of the node are kept.
    if (on) Node(node)->m_dwFlags |= 1u;
    else Node(node)->m_dwFlags &= ~1u;
}

DECLSPEC_EXPORT void WINAPI CmdSetUserValue(HKSVCMD cmd, DWORD value) {
    if (cmd) Cmd(cmd)->m_dwUserValue = value;
}

DECLSPEC_EXPORT DWORD WINAPI CmdGetUserValue(HKSVCMD cmd) { return cmd ? Cmd(cmd)->m_dwUserValue : 0; }

DECLSPEC_EXPORT BOOL WINAPI NetStartup(void) {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? TRUE : FALSE;
}

DECLSPEC_EXPORT HKSVNET WINAPI NetCreate(LPCSTR server) {
    // A null or empty server name is refused before an object is created.
    if (!server || !*server) return nullptr;
    return Safe<HKSVNET>(nullptr, [&] {
        DebugLogOpen();
        return reinterpret_cast<HKSVNET>(Register(new CKsvNet(server)));
    });
}

DECLSPEC_EXPORT void WINAPI NetDelete(LPVOID object) { DeleteLive(object); }

// The value is loaded atomically, so it can be polled while another thread is working with the
// connection. A null handle answers 6.
DECLSPEC_EXPORT DWORD WINAPI NetGetLastError(HKSVNET net) { return net ? Net(net)->m_dwLastError.load() : 6; }

DECLSPEC_EXPORT void WINAPI NetReset(HKSVNET net) {
    if (net) SafeVoid([&] { Net(net)->Reset(); });
}

DECLSPEC_EXPORT BOOL WINAPI NetGetToFile(HKSVNET net, WORD port, LPCSTR path, HKSVCMD cmd, LPCSTR filePath,
                                         BOOL append) {
    if (!net) return FALSE;
    // A null command is not refused here; it reaches GetToFile as a null pointer.
    return Safe<BOOL>(FALSE, [&] { return Net(net)->GetToFile(port, path, Cmd(cmd), filePath, append); });
}

DECLSPEC_EXPORT BOOL WINAPI NetPostCommand(HKSVNET net, WORD port, LPCSTR path, HKSVCMD cmd) {
    if (!net) return FALSE;
    return Safe<BOOL>(FALSE, [&] { return Net(net)->PostCommand(port, path, Cmd(cmd)); });
}

DECLSPEC_EXPORT BOOL WINAPI NetOpenSession(HKSVNET net, WORD port) {
    return net ? Safe<BOOL>(FALSE, [&] { return Net(net)->OpenSession(port); }) : FALSE;
}

DECLSPEC_EXPORT void WINAPI NetCloseSession(HKSVNET net) {
    if (net) SafeVoid([&] { Net(net)->CloseSession(); });
}

DECLSPEC_EXPORT BOOL WINAPI NetSendRequest(HKSVNET net, DWORD method, LPCSTR path, HKSVCMD cmd) {
    return net ? Safe<BOOL>(FALSE, [&] { return Net(net)->SendRequest(method, path, Cmd(cmd)); }) : FALSE;
}

DECLSPEC_EXPORT BOOL WINAPI NetRead(HKSVNET net, LPVOID buffer, DWORD size, LPDWORD got) {
    if (got) *got = 0;
    if (!net || !buffer) return FALSE;
    return Safe<BOOL>(FALSE, [&] { return Net(net)->Read(buffer, size, got); });
}

DECLSPEC_EXPORT BOOL WINAPI NetReceiveXml(HKSVNET net, HKSVCMD cmd) {
    if (!net || !cmd) return FALSE;
    return Safe<BOOL>(FALSE, [&] { return Net(net)->ReceiveXml(Cmd(cmd)); });
}

DECLSPEC_EXPORT BOOL WINAPI NetReceiveToFile(HKSVNET net, LPCSTR filePath) {
    return net ? Safe<BOOL>(FALSE, [&] { return Net(net)->ReceiveToFile(filePath, FALSE); }) : FALSE;
}

// A null handle answers 404, so a caller that tests for a successful status sees a failure.
DECLSPEC_EXPORT DWORD WINAPI NetGetStatusCode(HKSVNET net) { return net ? Net(net)->m_nStatus : 404; }

DECLSPEC_EXPORT DWORD WINAPI NetGetContentType(HKSVNET net) { return net ? Net(net)->m_nContentType : 0; }

DECLSPEC_EXPORT DWORD WINAPI NetGetContentLength(HKSVNET net) { return net ? Net(net)->m_nContentLength : 0; }

DECLSPEC_EXPORT void WINAPI NetSetUserAgent(HKSVNET net, LPCSTR text) {
    // Null and empty text both bring back the default, so this call cannot leave the name empty.
    if (net) SafeVoid([&] { Net(net)->m_strUserAgent = text && *text ? text : "KSVClient"; });
}

DECLSPEC_EXPORT void WINAPI NetSetCredentials(HKSVNET net, LPCSTR user, LPCSTR password) {
    if (!net) return;
    SafeVoid([&] {
        // Null clears a field, so passing two nulls removes credentials set earlier.
        Net(net)->m_strUser = user ? user : "";
        Net(net)->m_strPassword = password ? password : "";
    });
}

DECLSPEC_EXPORT void WINAPI NetSetTimeouts(HKSVNET net, DWORD connectMs, DWORD retries, DWORD sendMs,
                                           DWORD receiveMs) {
    if (!net) return;
    CKsvNet* n = Net(net);
    // For the three times, 0 selects a default: 10000 for connecting, 60000 for sending and
    // receiving. The retry count is stored as given, so 0 stays 0.
    n->m_dwConnectTimeout = connectMs ? connectMs : 10000;
    n->m_dwConnectRetries = retries;
    n->m_dwSendTimeout = sendMs ? sendMs : 60000;
    n->m_dwReceiveTimeout = receiveMs ? receiveMs : 60000;
}

DECLSPEC_EXPORT void WINAPI NetSetAccessType(HKSVNET net, DWORD type) {
    // Only 0 and 1 are accepted; a larger value leaves the setting unchanged and reports nothing.
    if (net && type <= 1) Net(net)->m_dwAccessType = type;
}

DECLSPEC_EXPORT void WINAPI NetSetSecure(HKSVNET net, BOOL on) {
    if (net) Net(net)->m_bSecure = on ? TRUE : FALSE;
}

DECLSPEC_EXPORT void WINAPI NetSetProgressDialog(HKSVNET net, DWORD delayMs, LPCSTR title, LPCSTR message,
                                                 LPCSTR cancelText) {
    if (!net) return;
    SafeVoid([&] {
        // Each call replaces all four settings, and a null text becomes an empty one instead of
        // keeping the previous text.
        CKsvNet* n = Net(net);
        n->m_dwDialogDelay = delayMs;
        n->m_strDialogTitle = title ? title : "";
        n->m_strDialogMessage = message ? message : "";
        n->m_strDialogCancel = cancelText ? cancelText : "";
    });
}

DECLSPEC_EXPORT BOOL WINAPI GetHTTPXML(HttpXmlFunctionTable* table, DWORD size) {
    // The size must match exactly, so a caller built with a table of another size gets FALSE and
    // its table stays untouched.
    if (!table || size != sizeof(HttpXmlFunctionTable)) return FALSE;
    memset(table, 0, sizeof *table);
// Expands once for each entry of HTTPXML_FUNCTIONS and stores the export in the field of the same
// name. An entry therefore needs both a field and an export called the same; the result and args
// columns are not used here.
#define HTTPXML_FILL(result, name, args) table->name = name;
    HTTPXML_FUNCTIONS(HTTPXML_FILL)
#undef HTTPXML_FILL
    return TRUE;
}

DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Nothing is set up per thread, so the thread notices are switched off.
        DisableThreadLibraryCalls(instance);
        // FALSE makes the load of the DLL fail, so the host does not get exports without a bound
        // codec. When the load came from LoadLibrary, Windows then sends the detach notice, and
        // ExitInstance releases what had been loaded.
        return Safe<BOOL>(FALSE, [&] { return TheApp().InitInstance(instance); });
    }
    if (reason == DLL_PROCESS_DETACH) SafeVoid([&] { TheApp().ExitInstance(); });
    return TRUE;
}

}  // extern "C"
