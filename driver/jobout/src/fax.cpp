// The fax command block: PJL lines for the device's fax function, built by a fax-sending program
// and handed to the PJL context before the first page.
#include <cstdarg>
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"

#include "job_lock.h"
#include "pjlcontext.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Destination group marks, set pending at the start of every destination command.
bool g_bToPending = true;
bool g_bCcPending = true;
bool g_bBccPending = true;

// A text from outside goes into a PJL value: it must not end the value or the line, nor carry
// ESC (a universal exit), so quotes and control characters become blanks.
std::u16string PjlValueText(LPCWSTR text, size_t maxChars) {
    std::u16string out;
    if (!text) return out;
    for (size_t i = 0; i < maxChars && text[i]; ++i) {
        WCHAR c = text[i];
        if (c < 0x20 || c == 0x7F || c == u'"') c = u' ';
        out.push_back(c);
    }
    return out;
}

// A destination field: besides the rule above, the characters that separate destinations (",")
// and the fields of one (":" before the names, "/" between them) become blanks, so a field can
// add neither a recipient nor a field.
std::u16string PjlFieldText(LPCWSTR text, size_t maxChars, bool nameField) {
    std::u16string out = PjlValueText(text, maxChars);
    for (auto& c : out)
        if (c == u',' || c == u':' || (nameField && c == u'/')) c = u' ';
    return out;
}

bool IsBlank(const std::u16string& s) { return s.find_first_not_of(u' ') == std::u16string::npos; }

// Destination groups of a command block, for the log: a fax number command counts one, a mail
// command one per TO, CC or BCC mark. Nothing of the destinations themselves is looked at further.
int CountDestinationGroups(const BYTE* data, DWORD size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int groups = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (line.rfind("@PJL SET FAXNUMBER=", 0) == 0 || line.rfind("@PJL SET AFAXNUMBER=", 0) == 0) {
            ++groups;
        } else if (line.rfind("@PJL SET MAILADDRESS=", 0) == 0 || line.rfind("@PJL SET AMAILADDRESS=", 0) == 0) {
            size_t f = line.find('=') + 1;
            while (f < line.size()) {
                for (const char* mark : {"TO:", "CC:", "BCC:"})
                    if (line.compare(f, std::strlen(mark), mark) == 0) ++groups;
                size_t comma = line.find(',', f);
                if (comma == std::string::npos) break;
                f = comma + 1;
            }
        }
        pos = end + 1;
    }
    return groups;
}

int AppendUtf8(FAXPOOL* pool, const std::string& bytes) {
    if (!pool || !pool->lpData) return 0;
    if (bytes.size() > pool->cbSize || pool->cbUsed > pool->cbSize - bytes.size()) {
        DebugLogW(u"fax block: %d bytes do not fit (%d of %d used)\n", static_cast<int>(bytes.size()),
                  static_cast<int>(pool->cbUsed), static_cast<int>(pool->cbSize));
        return 0;
    }
    memcpy(pool->lpData + pool->cbUsed, bytes.data(), bytes.size());
    pool->cbUsed += static_cast<DWORD>(bytes.size());
    return static_cast<int>(bytes.size());
}

int AppendText(FAXPOOL* pool, LPCWSTR fmt, ...) {
    std::string utf8;
    va_list args;
    va_start(args, fmt);
    bool ok = FormatPjlTextV(&utf8, fmt, args);
    va_end(args);
    return ok ? AppendUtf8(pool, utf8) : 0;
}

}  // namespace

BOOL WINAPI CreatePjlCmdFAXBuffer(FAXPOOL* lpFaxpool, DWORD dwSize) {
    DebugLogW(u"CreatePjlCmdFAXBuffer(%d)\n", static_cast<int>(dwSize));
    if (!lpFaxpool) return FALSE;
    if (lpFaxpool->lpData) KelbrinMemFree(reinterpret_cast<LPVOID*>(&lpFaxpool->lpData));
    lpFaxpool->cbUsed = 0;
    lpFaxpool->cbSize = 0;
    lpFaxpool->lpData = static_cast<LPBYTE>(KelbrinMemAlloc(dwSize ? dwSize : 1));
    if (!lpFaxpool->lpData) {
        DebugLogW(u"CreatePjlCmdFAXBuffer: no memory\n");
        return FALSE;
    }
    lpFaxpool->cbSize = dwSize;
    return TRUE;
}

void WINAPI FreePjlCmdFAXBuffer(FAXPOOL* lpFaxpool) {
    if (!lpFaxpool) {
        DebugLogW(u"FreePjlCmdFAXBuffer: no block\n");
        return;
    }
    if (lpFaxpool->lpData) KelbrinMemFree(reinterpret_cast<LPVOID*>(&lpFaxpool->lpData));
    lpFaxpool->lpData = nullptr;
    lpFaxpool->cbUsed = 0;
    lpFaxpool->cbSize = 0;
}

void WINAPI ClearPjlCmdFAXBuffer(FAXPOOL* lpFaxpool) {
    if (!lpFaxpool || !lpFaxpool->lpData) {
        DebugLogW(u"ClearPjlCmdFAXBuffer: no block\n");
        return;
    }
    memset(lpFaxpool->lpData, 0, lpFaxpool->cbSize);
    lpFaxpool->cbUsed = 0;
}

int WINAPIV out_text_calc(FAXPOOL* lpFaxpool, LPCWSTR fmt, ...) {
    if (!lpFaxpool || !fmt) return 0;
    std::string utf8;
    va_list args;
    va_start(args, fmt);
    bool ok = FormatPjlTextV(&utf8, fmt, args);
    va_end(args);
    return ok ? AppendUtf8(lpFaxpool, utf8) : 0;
}

int WINAPI SetPjlCmdFAX(FAXPOOL* lpFaxpool, int nReport, int nFileFormat, int nCoverPage, int nCoverPageNo,
                        LPCWSTR lpszSubject, LPCWSTR lpszComment) {
    static const LPCWSTR kReport[] = {u"ON", u"OFF"};
    static const LPCWSTR kFormat[] = {u"TIFF", u"TIFF-S", u"PDF"};
    DebugLogW(u"SetPjlCmdFAX(report %d, format %d, cover %d, number %d)\n", nReport, nFileFormat, nCoverPage,
              nCoverPageNo);
    if (!lpFaxpool) return 0;
    if (nReport < 0 || nReport > 1) {
        DebugLogW(u"SetPjlCmdFAX: report %d out of range, ON\n", nReport);
        nReport = 0;
    }
    if (nFileFormat < 0 || nFileFormat > 2) {
        DebugLogW(u"SetPjlCmdFAX: file format %d out of range, TIFF\n", nFileFormat);
        nFileFormat = 0;
    }
    int total = 0;
    total += AppendText(lpFaxpool, u"@PJL SET FAXTXREPORT = %s\r\n", kReport[nReport]);
    total += AppendText(lpFaxpool, u"@PJL SET FAXFILEFORMAT = %s\r\n", kFormat[nFileFormat]);
    if (nCoverPage == 0) {
        total += AppendText(lpFaxpool, u"@PJL SET COVERPAGE = OFF\r\n");
        return total;
    }
    total += AppendText(lpFaxpool, u"@PJL SET COVERPAGE = ON\r\n");
    WORD number = static_cast<WORD>(nCoverPageNo);
    int coverNo = (nCoverPageNo >= 0 && number < 1000) ? number : 0;
    total += AppendText(lpFaxpool, u"@PJL SET COVERPAGENO = %d\r\n", coverNo);
    std::u16string subject = PjlValueText(lpszSubject, 80);
    total += AppendText(lpFaxpool, u"@PJL SET COVERSUBJECT = %s\r\n", subject.c_str());
    std::u16string comment = PjlValueText(lpszComment, 1024);
    total += AppendText(lpFaxpool, u"@PJL SET COVERCOMMENT = %s\r\n", comment.c_str());
    return total;
}

int WINAPI SetPjlCmdFAXParam(FAXPOOL* lpFaxpool, int nKind, const FaxAddressEntry* lpEntries, int nCount,
                             int* lpIndex, DWORD dwFlags, BOOL bWithNames) {
    DebugLogW(u"SetPjlCmdFAXParam(kind %d, count %d, flags %x)\n", nKind, nCount, static_cast<int>(dwFlags));
    if (!lpFaxpool || nKind < 0 || nKind > 7) return 0;
    if (nCount <= 0) return 0;
    int total = 0;
    bool first = (dwFlags & FAXPARAM_FIRST) != 0;
    if (first) {
        static const LPCWSTR kCommand[] = {u"@PJL SET FAXNUMBER=", u"@PJL SET MAILADDRESS=",
                                           u"@PJL SET AFAXNUMBER=", u"@PJL SET AMAILADDRESS="};
        int cmd = nKind == 0 ? 0 : nKind <= 3 ? 1 : nKind == 4 ? 2 : 3;
        total += AppendText(lpFaxpool, u"%s", kCommand[cmd]);
        g_bToPending = g_bCcPending = g_bBccPending = true;
    }
    std::u16string mark;
    bool* pending = nullptr;
    switch (nKind) {
    case 1: case 5:
        pending = &g_bToPending;
        mark = g_bToPending ? u"TO:" : u",";
        break;
    case 2: case 6:
        pending = &g_bCcPending;
        mark = g_bCcPending ? std::u16string(!g_bToPending ? u"," : u"") + u"CC:" : u",";
        break;
    case 3: case 7:
        pending = &g_bBccPending;
        mark = g_bBccPending ? std::u16string(!g_bToPending || !g_bCcPending ? u"," : u"") + u"BCC:" : u",";
        break;
    default:
        if (!first) mark = u",";
        break;
    }
    auto markSent = [&] {
        if (pending) *pending = false;
    };
    int localIndex = 0;
    int* index = lpIndex ? lpIndex : &localIndex;
    // The group mark (or separator) goes out with the first destination this call adds, so that
    // a call whose destinations are all refused adds no empty recipient.
    std::u16string lead = mark;
    if (lpEntries && *index >= 0) {
        while (*index < nCount) {
            const FaxAddressEntry& e = lpEntries[*index];
            std::u16string text;
            if (nKind >= 4) {
                text = PjlFieldText(e.szShortCode, ARRAYSIZE(e.szShortCode), true);
            } else {
                text = PjlFieldText(e.szAddress, ARRAYSIZE(e.szAddress), false);
                if (!IsBlank(text) && bWithNames && (e.szFirstName[0] || e.szSecondName[0])) {
                    text += u":" + PjlFieldText(e.szFirstName, ARRAYSIZE(e.szFirstName), true) + u"/" +
                            PjlFieldText(e.szSecondName, ARRAYSIZE(e.szSecondName), true);
                }
            }
            if (IsBlank(text)) {
                DebugLogW(u"SetPjlCmdFAXParam: entry %d has no destination, left out\n", *index);
                ++*index;
                continue;
            }
            text = lead + text;
            int n = AppendText(lpFaxpool, u"%s", text.c_str());
            if (n == 0) break;  // the block is full: the caller sees how far it got
            total += n;
            if (!lead.empty() && lead != u",") markSent();
            lead = u",";
            ++*index;
        }
    }
    if (dwFlags & FAXPARAM_LAST) total += AppendText(lpFaxpool, u"\r\n");
    return total;
}

BOOL WINAPI SetPjlFaxCmd(LPBYTE lpData, DWORD dwSize) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    PJLCMD* ctx = KelbrinPjlContext();
    if (!ctx) {
        DebugLogW(u"SetPjlFaxCmd: no PJL context\n");
        return FALSE;
    }
    FAXPOOL& fax = ctx->fax;
    if (fax.lpData) KelbrinMemFree(reinterpret_cast<LPVOID*>(&fax.lpData));
    fax.cbUsed = 0;
    fax.cbSize = 0;
    if (!lpData || dwSize == 0) return TRUE;
    fax.lpData = static_cast<LPBYTE>(KelbrinMemAlloc(dwSize));
    if (!fax.lpData) {
        DebugLogW(u"SetPjlFaxCmd: no memory\n");
        return FALSE;
    }
    memcpy(fax.lpData, lpData, dwSize);
    // Destinations, names and cover texts are personal: the log gets the block's size and shape only.
    DebugLogW(u"SetPjlFaxCmd: %d bytes, %d destination groups\n", static_cast<int>(dwSize),
              CountDestinationGroups(lpData, dwSize));
    fax.cbUsed = dwSize;
    fax.cbSize = dwSize;
    return TRUE;
}
