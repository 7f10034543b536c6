// FormatMessage over the layer's own message tables: the system's (Win32 and Windows Sockets) and
// the internet library's, in English, as their modules hold them (each text ends with CR LF).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/strings.h"

namespace plat::text {
namespace {

// text is UTF-8 without its line break; Source appends the CR LF.
struct Message {
    DWORD id;
    const char* text;
};

// Searched from the front, so the order does not matter as long as an id appears once. The texts
// of 193 and 317 hold inserts: without arguments a request for them fails in Expand, unless
// FORMAT_MESSAGE_IGNORE_INSERTS leaves the %1 in place. A % in a new text is read by the same
// rules.
const Message kSystem[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {160, "One or more arguments are not correct."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {232, "The pipe is being closed."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1332, "No mapping between account names and security IDs was done."},
    {1337, "The security ID structure is invalid."},
    {1400, "Invalid window handle."},
    {1460, "This operation returned because the timeout period expired."},
    {1796, "The specified port is unknown."},
    {1797, "The printer driver is unknown."},
    {1801, "The printer name is invalid."},
    {1802, "The printer already exists."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other network "
            "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the socket "
            "type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation was "
            "in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
            "because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when sending "
            "on a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in that "
            "direction with a previous shutdown call."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10067, "A Windows Sockets implementation may have a limit on the number of applications that may use it "
            "simultaneously."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did not "
            "receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

// Reached only through FORMAT_MESSAGE_FROM_HMODULE with the handle of wininet.dll. A system lookup
// of 12002 finds nothing, since kSystem ends at 11004.
const Message kInternet[] = {
    {12001, "No more handles could be generated at this time."},
    {12002, "The operation timed out"},
    {12003, "An extended error was returned from the server. This is typically a string or buffer containing a "
            "verbose error message. Call InternetGetLastResponseInfo to retrieve the error text."},
    {12004, "An internal error occurred in the Microsoft Internet extensions"},
    {12005, "The URL is invalid"},
    {12006, "The URL does not use a recognized protocol"},
    {12007, "The server name or address could not be resolved"},
    {12008, "A protocol with the required capabilities was not found"},
    {12009, "The option is invalid"},
    {12010, "The length is incorrect for the option type"},
    {12011, "The option value cannot be set"},
    {12012, "Microsoft Internet Extension support has been shut down"},
    {12013, "The user name was not allowed"},
    {12014, "The password was not allowed"},
    {12015, "The login request was denied"},
    {12016, "The requested operation is invalid"},
    {12017, "The operation has been canceled"},
    {12018, "The supplied handle is the wrong type for the requested operation"},
    {12019, "The handle is in the wrong state for the requested operation"},
    {12020, "The request cannot be made on a Proxy session"},
    {12021, "The registry value could not be found"},
    {12022, "The registry parameter is incorrect"},
    {12023, "Direct Internet access is not available"},
    {12024, "No context value was supplied"},
    {12025, "No status callback was supplied"},
    {12026, "There are outstanding requests"},
    {12027, "The information format is incorrect"},
    {12028, "The requested item could not be found"},
    {12029, "A connection with the server could not be established"},
    {12030, "The connection with the server was terminated abnormally"},
    {12031, "The connection with the server was reset"},
    {12032, "The action must be retried"},
    {12033, "The proxy request is invalid"},
    {12034, "User interaction is required to complete the operation"},
    {12036, "The handle already exists"},
    {12037, "The date in the certificate is invalid or has expired"},
    {12038, "The host name in the certificate is invalid or does not match"},
    {12039, "A redirect request will change a non-secure to a secure connection"},
    {12040, "A redirect request will change a secure to a non-secure connection"},
    {12041, "Mixed secure and non-secure connections"},
    {12042, "Changing to non-secure post"},
    {12043, "Data is being posted on a non-secure connection"},
    {12044, "A certificate is required to complete client authentication"},
    {12045, "The certificate authority is invalid or incorrect"},
    {12046, "Client authentication has not been correctly installed"},
    {12047, "An error has occurred in a Wininet asynchronous thread. You may need to restart"},
    {12048, "The protocol scheme has changed during a redirect operation"},
    {12150, "The requested header was not found"},
    {12151, "The server does not support the requested protocol level"},
    {12152, "The server returned an invalid or unrecognized response"},
    {12153, "The supplied HTTP header is invalid"},
    {12154, "The request for a HTTP header is invalid"},
    {12155, "The HTTP header already exists"},
    {12156, "The HTTP redirect request failed"},
    {12157, "An error occurred in the secure channel support"},
    {12158, "The file could not be written to the cache"},
    {12159, "The TCP/IP protocol is not installed properly"},
    {12160, "The HTTP request was not redirected"},
    {12163, "The computer is disconnected from the network"},
    {12164, "The server is unreachable"},
    {12165, "The proxy server is unreachable"},
    {12169, "The SSL certificate is invalid"},
    {12170, "The SSL certificate was revoked"},
    {12175, "Content decoding has failed"},
};

// The table's length is deduced, so entries can be added without keeping a count in step. Null
// means the id is absent.
template <size_t N>
const char* Find(const Message (&table)[N], DWORD id) {
    for (auto& m : table)
        if (m.id == id) return m.text;
    return nullptr;
}

// Splits the language id into the primary language, its low 10 bits, and the sublanguage, the 6
// bits above. 0x0409 gives 9 and 1 and is accepted, as are other kinds of English; 0x0411 gives
// 0x11 and is refused.
bool EnglishOrNeutral(DWORD lang) {
    if (lang == 0) return true;
    WORD primary = lang & 0x3ff;
    WORD sub = (lang >> 10) & 0x3f;
    // Neutral, user default and system default are the sublanguages 0, 1 and 2, so 0x0400 and
    // 0x0800 are accepted and 0x0C00 is not.
    if (primary == LANG_NEUTRAL) return sub <= SUBLANG_SYS_DEFAULT;
    return primary == 0x09;  // LANG_ENGLISH
}

// The message definition: from the caller's text, the internet library's table or the system's.
bool Source(DWORD flags, LPCVOID source, DWORD id, DWORD lang, bool wide, std::u16string& text, DWORD& error) {
    // The caller's text wins if several source flags are set. It needs neither id nor language,
    // and unlike a table text it gets no CR LF added.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        text = wide ? std::u16string(static_cast<LPCWSTR>(source)) : std::u16string();
        if (!wide) {
            const char* s = static_cast<const char*>(source);
            // With length -1 the count includes the terminator, so text gets n - 1 units; the
            // second call writes n, and the last one, a zero, lands on the string's own
            // terminator. A failed conversion (n is 0) and an empty text (n is 1) both leave text
            // empty.
            int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
            text.assign(static_cast<size_t>(n > 0 ? n - 1 : 0), u'\0');
            if (n > 1) MultiByteToWideChar(CP_ACP, 0, s, -1, text.data(), n);
        }
        return true;
    }
    if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (!EnglishOrNeutral(lang)) {
        error = ERROR_RESOURCE_LANG_NOT_FOUND;
        return false;
    }
    const char* found = nullptr;
    // Set in advance for an id that the internet library's table does not hold; the other paths
    // below replace or clear it.
    error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        HMODULE wininet = GetModuleHandleW(u"wininet.dll");
        // source is tested for null first because GetModuleHandleW returns null when the library
        // is not loaded, and a null source would then match it.
        if (source && source == wininet) found = Find(kInternet, id);
        else error = ERROR_RESOURCE_TYPE_NOT_FOUND;  // the layer's modules carry no message tables
        if (found) error = 0;
    }
    // With both flags set the system's table is the fallback, and its outcome replaces the error
    // of the module lookup: an id found here succeeds although the module had no table, and one
    // found nowhere reports ERROR_MR_MID_NOT_FOUND.
    if (!found && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        found = Find(kSystem, id);
        error = found ? 0 : ERROR_MR_MID_NOT_FOUND;
    }
    if (!found) return false;
    text = plat::FromUtf8(found);
    text += u"\r\n";
    return true;
}

// Gives Expand its inserts by number from either kind of argument block. With array set, list is
// really a pointer to an array of DWORD_PTR, and an element is read directly. Otherwise the values
// come from the caller's own va_list, which moves forward as they are read.
struct Args {
    va_list* list;
    bool array;
    std::vector<DWORD_PTR> taken;  // arguments of a va_list, read in order up to the highest insert
    // A va_list cannot be read backwards, so the values passed on the way are kept. For the text
    // "%2 %1", Get(2) reads two values and Get(1) then returns the first from taken. n must be at
    // least 1; Expand ensures it, as its first digit is 1 to 9.
    DWORD_PTR Get(size_t n) {      // 1-based
        if (array) return reinterpret_cast<const DWORD_PTR*>(list)[n - 1];
        while (taken.size() < n) taken.push_back(va_arg(*list, DWORD_PTR));
        return taken[n - 1];
    }
};

// Widens a narrow insert through the ANSI code page, with the same two calls and the same n - 1 as
// in Source. A failed conversion gives empty text.
std::u16string Narrow16(const char* s) {
    if (!s) return u"(null)";
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n - 1 : 0), u'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
    return out;
}

// One insert with its printf-style format (without the '!' marks).
std::u16string FormatInsert(const std::string& conv, DWORD_PTR value, bool wide) {
    // Takes conv apart in printf order: flags, width and precision together, then the size, then
    // one type letter. 08lX splits into 08, l and X.
    std::string flags;
    size_t i = 0;
    while (i < conv.size() && std::string("-+ #0123456789.").find(conv[i]) != std::string::npos) flags += conv[i++];
    std::string size;
    while (i < conv.size() && std::string("hlwIL6432").find(conv[i]) != std::string::npos) size += conv[i++];
    // An empty format, as in %1!!, counts as a string.
    char type = i < conv.size() ? conv[i] : 's';
    // Without a size, s and c follow the calling function and S and C take the other width: s is
    // wide under FormatMessageW and narrow under FormatMessageA, S the reverse. An h makes any of
    // them narrow.
    bool wideText = (type == 's' || type == 'c') ? (size == "l" || size == "w" || (size.empty() && wide))
                                                 : (size != "h" && !wide);
    switch (type) {
        case 's':
        case 'S':
            if (wideText) {
                auto* s = reinterpret_cast<const char16_t*>(value);
                return s ? std::u16string(s) : u"(null)";
            }
            return Narrow16(reinterpret_cast<const char*>(value));
        case 'c':
        case 'C': return std::u16string(1, static_cast<char16_t>(value & (wideText ? 0xffff : 0xff)));
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            char buf[96];
            bool is64 = size == "I64" || size == "ll";
            // The format is rebuilt instead of passing conv on, because the host's snprintf reads
            // Windows' sizes differently: l would mean 64 bits where long has 64, and I64 is no
            // standard size. 08lX with the value 5 becomes %08X and prints 00000005.
            std::string f = "%" + flags + (is64 ? "ll" : "") + type;
            if (f.size() > 40) return u"";
            // The unsigned value also serves d and i, which read the same bits as signed:
            // 0xFFFFFFFF prints -1. Without a 64-bit size the upper half of the value is dropped.
            if (is64) std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned long long>(value));
            else std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned>(value));
            return plat::FromUtf8(buf);
        }
    }
    return u"";
}

// Copies the definition to out in one pass and replaces the % sequences. Insert text goes straight
// to out and is not scanned again, so a % inside an argument stays as it is. False means a
// malformed insert format or missing arguments; out may then hold part of the text.
bool Expand(const std::u16string& text, DWORD flags, va_list* arguments, bool wide, std::u16string& out) {
    bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
    DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    Args args{arguments, (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0, {}};
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // Done before the % test, so it applies to breaks in the definition and not to the CR LF
        // that %n writes. CR LF counts as one break: "a", CR LF, "b", CR LF gives "a b".
        if (width && (c == u'\r' || c == u'\n')) {
            // Without regular line breaks; the one that ends the message goes.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (i + 1 < text.size()) out += u' ';
            continue;
        }
        // With inserts ignored the % sequences are copied unchanged, %n and %0 included, so the
        // result can serve later as a definition for FORMAT_MESSAGE_FROM_STRING.
        if (c != u'%' || ignore) {
            out += c;
            continue;
        }
        // A single % at the very end is dropped without an error.
        if (i + 1 >= text.size()) break;
        char16_t d = text[++i];
        if (d == u'0') return true;  // ends the message without its line break
        if (d == u'n') out += u"\r\n";
        else if (d == u'r') out += u'\r';
        else if (d == u't') out += u'\t';
        else if (d == u'b') out += u' ';
        else if (d >= u'1' && d <= u'9') {
            size_t n = d - u'0';
            // At most two digits belong to the number, so inserts run from 1 to 99: %123 is insert
            // 12 followed by the character 3.
            if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') n = n * 10 + (text[++i] - u'0');
            std::string conv = "s";
            if (i + 1 < text.size() && text[i + 1] == u'!') {
                // i stands on the last digit, so the format begins at i + 2. In "%1!08lX!" i is 1
                // and end is 7, which gives the four characters from index 3. A format longer than
                // 30 characters or without its closing mark fails the call.
                size_t end = text.find(u'!', i + 2);
                if (end == std::u16string::npos || end - i > 32) return false;
                conv = plat::ToUtf8(text.substr(i + 2, end - i - 2));
                i = end;
            }
            // Tested only when an insert is met, so a text without inserts needs no arguments.
            if (!arguments) return false;
            out += FormatInsert(conv, args.Get(n), wide);
        } else {
            out += d;  // %% %. %! and the like stand for the character itself
        }
    }
    return true;
}

// Returns the length without the terminator, or 0 with the last error set. size counts units of C:
// bytes for FormatMessageA, UTF-16 units for FormatMessageW. Text is not cut to fit: "Access is
// denied." with its CR LF has 19 characters, so a size of 19 fails and 20 is enough.
template <class C>
DWORD Deliver(const std::basic_string<C>& s, DWORD flags, C* buffer, DWORD size) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // In this mode buffer is really the address of a pointer, and size is a minimum for the
        // allocation instead of a limit, so 0 is accepted. The block passes to the caller, who
        // releases it with LocalFree.
        size_t n = std::max<size_t>(s.size() + 1, size);
        auto* p = static_cast<C*>(LocalAlloc(LMEM_FIXED, n * sizeof(C)));
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::copy(s.begin(), s.end(), p);
        p[s.size()] = 0;
        *reinterpret_cast<C**>(buffer) = p;
        return static_cast<DWORD>(s.size());
    }
    if (s.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(s.begin(), s.end(), buffer);
    buffer[s.size()] = 0;
    return static_cast<DWORD>(s.size());
}

// Runs the two stages, finding the definition and expanding it, and turns a failure of either into
// the thread's last error. Whatever stops the expansion is reported as ERROR_INVALID_PARAMETER.
bool Format(DWORD flags, LPCVOID source, DWORD id, DWORD lang, va_list* arguments, bool wide, std::u16string& out) {
    std::u16string text;
    DWORD error = 0;
    if (!Source(flags, source, id, lang, wide, text, error)) {
        SetLastError(error);
        return false;
    }
    if (!Expand(text, flags, arguments, wide, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace plat::text

extern "C" {

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
    std::u16string out;
    if (!plat::text::Format(dwFlags, lpSource, dwMessageId, dwLanguageId, Arguments, true, out)) return 0;
    return plat::text::Deliver(out, dwFlags, lpBuffer, nSize);
}

// Builds the message in UTF-16 with the same code as FormatMessageW and converts it once at the
// end. Passing false for wide makes a caller's definition and plain s inserts be read as narrow
// text.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
    std::u16string out;
    if (!plat::text::Format(dwFlags, lpSource, dwMessageId, dwLanguageId, Arguments, false, out)) return 0;
    std::string narrow;
    // WideCharToMultiByte fails on a length of 0, so an empty text skips it. With an explicit
    // length no terminator is counted, so n is used whole here, unlike the n - 1 in Narrow16;
    // Deliver adds the terminator.
    if (!out.empty()) {
        int n = WideCharToMultiByte(CP_ACP, 0, out.data(), static_cast<int>(out.size()), nullptr, 0, nullptr, nullptr);
        narrow.assign(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, out.data(), static_cast<int>(out.size()), narrow.data(), n, nullptr, nullptr);
    }
    return plat::text::Deliver(narrow, dwFlags, lpBuffer, nSize);
}

}  // extern "C"
