// The fax command block: PJL lines for the device's fax function, built by a fax-sending program
// and handed to the PJL context before the first page.
#include <cstdarg>
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"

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
    switch (nKind) {
    case 1: case 5:
        if (g_bToPending) {
            total += AppendText(lpFaxpool, u"TO:");
            g_bToPending = false;
        } else {
            total += AppendText(lpFaxpool, u",");
        }
        break;
    case 2: case 6:
        if (g_bCcPending) {
            if (!g_bToPending) total += AppendText(lpFaxpool, u",");
            total += AppendText(lpFaxpool, u"CC:");
            g_bCcPending = false;
        } else {
            total += AppendText(lpFaxpool, u",");
        }
        break;
    case 3: case 7:
        if (g_bBccPending) {
            if (!g_bToPending || !g_bCcPending) total += AppendText(lpFaxpool, u",");
            total += AppendText(lpFaxpool, u"BCC:");
            g_bBccPending = false;
        } else {
            total += AppendText(lpFaxpool, u",");
        }
        break;
    default:
        if (!first) total += AppendText(lpFaxpool, u",");
        break;
    }
    int localIndex = 0;
    int* index = lpIndex ? lpIndex : &localIndex;
    if (lpEntries && *index >= 0) {
        while (*index < nCount) {
            const FaxAddressEntry& e = lpEntries[*index];
            std::u16string text;
            if (nKind >= 4) {
                text = PjlValueText(e.szShortCode, ARRAYSIZE(e.szShortCode));
            } else {
                text = PjlValueText(e.szAddress, ARRAYSIZE(e.szAddress));
                if (bWithNames && (e.szFirstName[0] || e.szSecondName[0])) {
                    text += u":" + PjlValueText(e.szFirstName, ARRAYSIZE(e.szFirstName)) + u"/" +
                            PjlValueText(e.szSecondName, ARRAYSIZE(e.szSecondName));
                }
            }
            if (*index != nCount - 1) text += u",";
            int n = AppendText(lpFaxpool, u"%s", text.c_str());
            if (n == 0 && !text.empty()) break;  // the block is full: the caller sees how far it got
            total += n;
            ++*index;
        }
    }
    if (dwFlags & FAXPARAM_LAST) total += AppendText(lpFaxpool, u"\r\n");
    return total;
}

BOOL WINAPI SetPjlFaxCmd(LPBYTE lpData, DWORD dwSize) {
    DebugLogW(u"SetPjlFaxCmd(%d bytes)\n", static_cast<int>(dwSize));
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
    DebugLogDump("SetPjlFaxCmd", lpData, static_cast<int>(dwSize));
    fax.cbUsed = dwSize;
    fax.cbSize = dwSize;
    return TRUE;
}
