// The PJL job stream: context, spool buffer, job header, page settings, page framing, end of job.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "job_lock.h"
#include "job_records.h"
#include "joblog.h"
#include "kelbrin_job.h"
#include "kelbrin_util.h"
#include "pjlcontext.h"
#include "test_settings.h"

// An exported variable that a second loaded copy of the library may bind to; kept in a section of
// its own, which the address sanitizer leaves alone, so such a copy is not taken for a duplicate.
__attribute__((section("kelbrin_pjl"))) PJLCMD* g_pBkPjlCmd = nullptr;

// Read once, when InitPjlCmd makes the context; a change after that leaves an open job's buffer as
// it is.
DWORD g_cbPjlSpoolSize = PJL_SPOOL_SIZE;

namespace {

// Counts job headers written since the library was loaded. It outlives the context, so a later job
// gets a higher number.
DWORD g_dwJobCounter = 0;

// The tables are indexed by the raw setting value, so the order of entries is the contract and the
// null entry must stay last. Here 1 and 2 give the same text on purpose of the index: the context
// keeps the number, and only 1 leads to the fax lines and the digest.
const LPCWSTR kLanguage[] = {u"GDIP", u"GDIF", u"GDIF", u"GDIX", nullptr};
const LPCWSTR kOffOn[] = {u"OFF", u"ON", nullptr};
// Reverse of kOffOn: index 0 selects ON here, so the two cannot be swapped.
const LPCWSTR kOnOff[] = {u"ON", u"OFF", nullptr};
const LPCWSTR kFaxItem[] = {u"TX", u"PRIVATE", u"PUBLIC", nullptr};
const LPCWSTR kStaple[] = {u"OFF", u"UPPER", u"LOWER", u"LEFT", u"RIGHT", nullptr};
const LPCWSTR kStaplePoint[] = {u"UPPERLEFT", u"MIDDLE", u"UPPERRIGHT", nullptr};
const LPCWSTR kPunch[] = {u"OFF", u"UPPER", u"LOWER", u"LEFT", u"RIGHT", nullptr};
const LPCWSTR kPunchHoles[] = {u"2", u"3", nullptr};
const LPCWSTR kBinding[] = {u"LONGEDGE", u"SHORTEDGE", nullptr};
const LPCWSTR kStack[] = {u"OFF", u"SHIFT", u"ROTATE", nullptr};
const LPCWSTR kOutputOrder[] = {u"NORMAL", u"REVERSE", nullptr};
const LPCWSTR kOutbin[] = {u"UPPER", u"LOWER", nullptr};
const LPCWSTR kImageFormat[] = {u"MH", u"MMR", u"JBIG", u"MR", nullptr};
const LPCWSTR kInTray[] = {u"AUTO", u"TRAY1", u"TRAY2", u"TRAY3", u"TRAY4", u"TRAY5", u"MANUALTRAY", u"LARGETRAY", nullptr};
const LPCWSTR kMediaType[] = {u"PLAIN", u"TRANSPARENCY", u"THICK", u"SPECIAL", u"POST", u"ENVELOPE", nullptr};
const LPCWSTR kOrientation[] = {u"PORTRAIT", u"LANDSCAPE", nullptr};
const LPCWSTR kPaper[] = {u"A4", u"A5", u"A6", u"LETTER", u"LEGAL", u"COM10", u"A3", u"DL", u"JISB4", u"JISB5",
                          u"JPOST", u"LEDGER", u"HALFLETTER", u"EXECUTIVE", u"F4", u"MONARCH", u"CUSTOM",
                          u"JPOSTD", u"GOVERMENTLEGAL", u"C5", u"8K", u"16K", u"CHOU4", u"KAKU2", nullptr};

// Compares characters, not pointers: the same word stands in several tables and equal literals
// need not share an address.
bool SameText(LPCWSTR a, LPCWSTR b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

// The Held functions replace a value outside the accepted set by a fixed one instead of the
// nearest: 1000 copies become 1, an angle of 45 becomes 0 and a resolution of 500 becomes 600.
int HeldCopies(int n) { return (n >= 1 && n <= 999) ? n : 1; }
int HeldAngle(int a) { return (a == 0 || a == 90 || a == 180 || a == 270) ? a : 0; }
int HeldResolution(int r) { return (r == 200 || r == 300 || r == 400 || r == 600) ? r : 600; }

// Each byte becomes one UTF-16 unit of the same value, which is right for ASCII only. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::u16string Widen(const char* ascii) {
    std::u16string w;
    for (const char* p = ascii; *p; ++p) w.push_back((char16_t)(unsigned char)*p);
    return w;
}

// The callback gets the block; it stays the caller's memory.
void SpoolOut(const void* lpData, DWORD dwSize) {
    PJLCMD* c = g_pBkPjlCmd;
    if (!c || !c->lpfnSpool || dwSize == 0) return;
    CallSpoolCallback(c->lpfnSpool, c->PrtDev, const_cast<void*>(lpData), dwSize);
}

// Writes the lines that hold for the whole job. SetPjlCmd calls it while nPagesSent is 0, and the
// language chosen here later decides the digest and the data bracket in SetPjlCmdHeader.
void WriteJobHeader(PJLCMD* c, const PageInfo* pInfo, PageHeader* h, BOOL bGdix) {
    ++g_dwJobCounter;
    // The doubled percent sign is for the formatter; the stream gets ESC%-12345X, the sequence
    // that enters PJL.
    out_text(u"\x1b%%-12345X@PJL \r\n");

    // bGdix is tested first, so it overrides the device id: a fax device with bGdix set gets no
    // fax lines.
    if (bGdix) {
        c->nLanguage = 3;
    } else if (pInfo->DevId == PI_DEVID_FAX) {
        c->nLanguage = 1;
        // A fax job starts its count at 1. That keeps SetPjlCmd from writing this header again and
        // lets SetPjlCmdHeader recognise the first fax page, for which it writes the digest.
        c->nPagesSent = 1;
    } else if (pInfo->DevId == PI_DEVID_TIF) {
        c->nLanguage = 2;
    } else {
        c->nLanguage = 0;
    }
    out_text(u"@PJL ENTER LANGUAGE = %s\r\n", validateArrang(kLanguage, c->nLanguage, 0));

    if (h->IsSupportedPrinter == 1) {
        out_text(u"@PJL SET SECURITY = %s\r\n", validateArrang(kOffOn, h->SecurityPrint, 0));
        std::u16string user = PjlQuotedText(h->FaxUserName, PH_FAXUSERNAME_CHARS);
        if (!user.empty()) out_text(u"@PJL SET USERNAME = \"%s\"\r\n", user.c_str());
    }

    std::u16string job = PjlQuotedText(c->szJobName, PJL_JOBNAME_MAX);
    out_text(u"@PJL JOB NAME = \"%s\"\r\n", job.c_str());

    if (c->nLanguage == 1) {
        c->nFaxBrowser = h->FaxBrowser != 0 ? 1 : 0;
        out_text(u"@PJL SET FAXBROWSER=%s\r\n", validateArrang(kOnOff, c->nFaxBrowser, 1));
        // The item and document list lines are written only when the header's FaxBrowser was 0,
        // and the document list only for item TX.
        if (c->nFaxBrowser == 0) {
            LPCWSTR item = validateArrang(kFaxItem, h->FaxItem, 0);
            out_text(u"@PJL SET FAXITEM=%s\r\n", item);
            if (SameText(item, u"TX"))
                out_text(u"@PJL SET FAXTXDOC=%s\r\n", validateArrang(kOffOn, h->FaxTxDocList, 0));
        }
        if (h->UserPassword[0] != 0) {
            // The copy stops at the first null or at the smaller of both limits, so n is at most
            // PJL_PASSWORD_MAX and the terminator fits in the extra element. It must be kept
            // before the first page's data, since the digest is made from it.
            size_t n = 0;
            while (n < PH_USERPASSWORD_CHARS && n < PJL_PASSWORD_MAX && h->UserPassword[n] != 0) ++n;
            std::memcpy(c->cUserPassword, h->UserPassword, n * sizeof(WCHAR));
            c->cUserPassword[n] = 0;
        }
        out_text(u"@PJL SET FAXSERVERID=%08d\r\n", (int)g_dwJobCounter);
        // A prepared fax block goes out at this point of the header, so it has to be in the
        // context before the first SetPjlCmd. out_binary has copied or passed on the bytes when it
        // returns, so the block can be released; clearing the pointer keeps EndPjlCmd from freeing
        // it twice.
        if (c->fax.lpData && c->fax.cbUsed > 0) {
            out_binary(c->fax.lpData, c->fax.cbUsed);
            GlobalFree(c->fax.lpData);
            c->fax.lpData = nullptr;
            c->fax.cbUsed = 0;
            c->fax.cbSize = 0;
        }
    }

    if (h->Collated)
        out_text(u"@PJL SET QTY = %d\r\n", HeldCopies(h->CopyNum));
    else
        out_text(u"@PJL SET COPIES = %d\r\n", HeldCopies(h->CopyNum));

    LPCWSTR duplex = validateArrang(kOffOn, h->Duplex, 0);
    out_text(u"@PJL SET DUPLEX = %s\r\n", duplex);

    bool corrected = false;
    // The default is entry 3, so a value out of range counts as stapling on: 7 gives LEFT, not
    // OFF. Punching below works the same way.
    LPCWSTR staple = validateArrang(kStaple, h->Staple, 3);
    bool stapleOn = !SameText(staple, u"OFF");
    if (stapleOn) {
        // Gets the header to adjust before Angle is read from it. With both stapling and punching
        // on, corrected makes sure this happens once and both ANGLE lines carry the same value.
        RotateLeftRightAngle(pInfo, h);
        corrected = true;
        out_text(u"@PJL SET ANGLE       = %d\r\n", HeldAngle(h->Angle));
        out_text(u"@PJL SET STAPLE      = %s\r\n", staple);
        out_text(u"@PJL SET STAPLEPOINT = %s\r\n", validateArrang(kStaplePoint, h->StaplePoint, 0));
    }
    LPCWSTR punch = validateArrang(kPunch, h->Punch, 3);
    bool punchOn = !SameText(punch, u"OFF");
    if (punchOn) {
        if (!corrected) RotateLeftRightAngle(pInfo, h);
        out_text(u"@PJL SET ANGLE      = %d\r\n", HeldAngle(h->Angle));
        out_text(u"@PJL SET PUNCH      = %s\r\n", punch);
        out_text(u"@PJL SET PUNCHHOLES = %s\r\n", validateArrang(kPunchHoles, h->PunchHoles, 0));
    }
    out_text(u"@PJL SET FINISH = %s\r\n",
             stapleOn && punchOn ? u"BOTH" : stapleOn ? u"STAPLE" : punchOn ? u"PUNCH" : u"NONE");
    // Binding is written only for a duplex job that is stapled or punched.
    if (SameText(duplex, u"ON") && (stapleOn || punchOn))
        out_text(u"@PJL SET BINDING = %s\r\n", validateArrang(kBinding, h->DuplexBinding, 0));

    out_text(u"@PJL SET STACK       = %s\r\n", validateArrang(kStack, h->Stack, 0));
    out_text(u"@PJL SET RESOLUTION  = %d\r\n", HeldResolution(h->Resolution));
    out_text(u"@PJL SET ECONOMODE   = %s\r\n", validateArrang(kOffOn, h->TonerSaving, 0));
    out_text(u"@PJL SET OUTPUTORDER = %s\r\n", validateArrang(kOutputOrder, h->OutputOder, 0));
    out_text(u"@PJL SET OUTBIN      = %s\r\n", validateArrang(kOutbin, h->Outbin, 0));

    WCHAR pc[15] = {};
    DWORD cch = 15;
    if (GetComputerNameW(pc, &cch)) {
        // The name comes from the system: it must not end the line or carry ESC either.
        std::u16string name = PjlQuotedText(pc, 14);
        out_text(u"@PJL SET OUTPUTPC = %s\r\n", name.c_str());
    }

    CHAR ip[64] = {};
    if (GetIPAdddress(ip)) {
        ip[sizeof(ip) - 1] = 0;
        out_text(u"@PJL SET SENDERIP = %s\r\n", Widen(ip).c_str());
    }

    out_text(u"@PJL SET IMAGEFORMAT = %s\r\n", validateArrang(kImageFormat, h->Coding, 1));
    out_text(u"@PJL SET CRISSCROSS = %s\r\n", validateArrang(kOffOn, h->CRISSCROSS, 0));
}

// Writes only what changed since the page before. The context starts its values at -1, so ordinary
// settings all differ on the first page. The raw value is compared and kept, not the text sent:
// two different values out of range each write a line with the same default.
void WritePageSettings(PJLCMD* c, const PageHeader* h) {
    if (h->Casset != c->sLastCasset) {
        out_text(u"@PJL SET INTRAY = %s\r\n", validateArrang(kInTray, h->Casset, 0));
        c->sLastCasset = h->Casset;
    }
    if (h->PaperType != c->sLastPaperType) {
        out_text(u"@PJL SET MEDIATYPE = %s\r\n", validateArrang(kMediaType, h->PaperType, 0));
        c->sLastPaperType = h->PaperType;
    }
    if (h->Width != c->sLastWidth) {
        // A negative size is sent as a fixed default, while the negative value itself is
        // remembered, so a next page with the same value writes nothing.
        out_text(u"@PJL SET PAPERWIDTH = %d\r\n", h->Width < 0 ? 4992 : (int)h->Width);
        c->sLastWidth = h->Width;
    }
    if (h->Height != c->sLastHeight) {
        out_text(u"@PJL SET PAPERLENGTH = %d\r\n", h->Height < 0 ? 7040 : (int)h->Height);
        c->sLastHeight = h->Height;
    }
    if (h->Orient != c->sLastOrient) {
        out_text(u"@PJL SET ORIENTATION = %s\r\n", validateArrang(kOrientation, h->Orient, 0));
        c->sLastOrient = h->Orient;
    }
    if (h->Paper != c->sLastPaper) {
        out_text(u"@PJL SET PAPER = %s\r\n", validateArrang(kPaper, h->Paper, 0));
        c->sLastPaper = h->Paper;
    }
    // Here 1 means OFF and 2 means ON, hence the minus one; other values write no line. This
    // setting and the slow speed one are not remembered, so they are repeated for each page that
    // has them.
    if (h->LetterHeadPageDuplex == 1 || h->LetterHeadPageDuplex == 2)
        out_text(u"@PJL SET PAGEDUPLEX = %s\r\n", validateArrang(kOffOn, h->LetterHeadPageDuplex - 1, 0));
    if (h->SlowSpeedUI)
        out_text(u"@PJL SET SLOWSPEED = %s\r\n", validateArrang(kOffOn, h->SlowSpeed, 0));
}

}  // namespace

// Counts the entries up to the null, looking at no more than 32, and returns the one at value.
// With kOffOn the count is 2, so 1 gives ON, while 5 or -1 is logged and gives the default.
// defaultIndex is not checked and must lie inside the table.
LPCWSTR validateArrang(const LPCWSTR* table, int value, int defaultIndex) {
    int count = 0;
    while (count < 32 && table[count] != nullptr) ++count;
    bool ended = count < 32 || table[count] == nullptr;
    if (ended && value >= 0 && value < count) return table[value];
    DebugLogW(u"validateArrang: value %d out of range, default %d\n", value, defaultIndex);
    return table[defaultIndex];
}

// Replaces characters one for one, so the result is never longer than maxChars: A"B followed by a
// tab becomes A?B?. A null text gives an empty string.
std::u16string PjlQuotedText(LPCWSTR text, size_t maxChars) {
    std::u16string out;
    if (!text) return out;
    for (size_t i = 0; i < maxChars && text[i] != 0; ++i) {
        char16_t ch = text[i];
        // A quote, a line end or an escape would let the text end the value and add commands.
        if (ch == u'"' || ch < 0x20 || ch == 0x7F) ch = u'?';
        out.push_back(ch);
    }
    return out;
}

// The line is formatted completely before anything is added, so a failed format leaves the buffer
// untouched.
BOOL out_text(LPCWSTR fmt, ...) {
    if (!g_pBkPjlCmd) {
        DebugLogW(u"out_text: no PJL context\n");
        return FALSE;
    }
    std::string utf8;
    va_list args;
    va_start(args, fmt);
    bool ok = FormatPjlTextV(&utf8, fmt, args);
    va_end(args);
    if (!ok) {
        DebugLogW(u"out_text: line not formatted\n");
        return FALSE;
    }
    return out_binary(utf8.data(), (DWORD)utf8.size());
}

BOOL out_binary(LPCVOID lpData, DWORD dwSize) {
    PJLCMD* c = g_pBkPjlCmd;
    if (!c || !c->spool.lpData) {
        DebugLogW(u"out_binary: no PJL context\n");
        return FALSE;
    }
    if (dwSize == 0) return TRUE;
    // The sum is made in 64 bits so that a large dwSize cannot wrap round and seem to fit. With a
    // buffer of 100 bytes and 90 used, 10 more still fit; 11 cause a flush first.
    if ((ULONGLONG)c->spool.cbUsed + dwSize <= c->spool.cbSize) {
        std::memcpy(c->spool.lpData + c->spool.cbUsed, lpData, dwSize);
        c->spool.cbUsed += dwSize;
        return TRUE;
    }
    // The older bytes must leave first to keep the stream in order. After that the block starts
    // the empty buffer or, if larger than the whole buffer, goes straight to the callback.
    FlushPjlCmd();
    if (dwSize <= c->spool.cbSize) {
        std::memcpy(c->spool.lpData, lpData, dwSize);
        c->spool.cbUsed = dwSize;
    } else {
        SpoolOut(lpData, dwSize);
    }
    return TRUE;
}

// Without a callback the buffered bytes are dropped. Wiping just cbUsed bytes is enough, since the
// rest of the buffer is already zero.
void FlushPjlCmd() {
    PJLCMD* c = g_pBkPjlCmd;
    if (!c || !c->spool.lpData) return;
    if (c->spool.cbUsed > 0 && c->lpfnSpool) CallSpoolCallback(c->lpfnSpool, c->PrtDev, c->spool.lpData, c->spool.cbUsed);
    std::memset(c->spool.lpData, 0, c->spool.cbUsed);
    c->spool.cbUsed = 0;
}

// Bytes still waiting in the spool buffer are not sent first, so a caller that needs them ahead of
// this block must call FlushPjlCmd before. Without a context or callback the block and its size
// stay unchanged.
void SendSpool(LPBYTE lpData, DWORD* pdwSize) {
    if (!lpData || !pdwSize || *pdwSize == 0) return;
    if (!g_pBkPjlCmd || !g_pBkPjlCmd->lpfnSpool) return;
    SpoolOut(lpData, *pdwSize);
    std::memset(lpData, 0, *pdwSize);
    *pdwSize = 0;
}

// Makes the context on the first call. If one is already open, its job name, callback, device and
// last-sent values stay and the arguments are ignored; only the buffered bytes are discarded.
// FALSE means that the lock or the memory could not be had.
BOOL WINAPI InitPjlCmd(LPCWSTR lpDocName, SPOOLCALLBACK lpfnSpool, HANDLE PrtDev) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    if (!g_pBkPjlCmd) {
        auto* c = static_cast<PJLCMD*>(std::calloc(1, sizeof(PJLCMD)));
        if (!c) return FALSE;
        LPCWSTR name = (lpDocName && lpDocName[0]) ? lpDocName : u"non document name";
        size_t n = 0;
        while (n < PJL_JOBNAME_MAX && name[n] != 0) ++n;
        std::memcpy(c->szJobName, name, n * sizeof(WCHAR));
        c->szJobName[n] = 0;
        c->spool.cbSize = g_cbPjlSpoolSize;
        c->spool.lpData = static_cast<LPBYTE>(std::calloc(1, c->spool.cbSize));
        if (!c->spool.lpData) {
            DebugLogW(u"InitPjlCmd: no spool buffer\n");
            std::free(c);
            return FALSE;
        }
        c->sLastOrient = c->sLastPaper = c->sLastWidth = c->sLastHeight = c->sLastCasset = c->sLastPaperType = -1;
        c->lpfnSpool = lpfnSpool;
        c->PrtDev = PrtDev;
        // Published only once it is complete, so a failed allocation leaves no half-made context
        // behind.
        g_pBkPjlCmd = c;
        DebugLogW(u"InitPjlCmd: context made\n");
    }
    // ClearPjlCmd takes the job lock again, so the lock has to allow nesting within one thread.
    ClearPjlCmd();
    return TRUE;
}

// Frees without flushing: whatever is still buffered, including the end of job line, is lost
// unless FlushPjlCmd ran before.
void WINAPI EndPjlCmd() {
    JobLock lock;
    if (!lock.Held()) return;
    PJLCMD* c = g_pBkPjlCmd;
    if (!c) {
        DebugLogW(u"EndPjlCmd: no PJL context\n");
        return;
    }
    std::free(c->spool.lpData);
    if (c->fax.lpData) GlobalFree(c->fax.lpData);
    // The password is the digest's input: leave nothing of it in freed memory.
    std::memset(c->cUserPassword, 0, sizeof(c->cUserPassword));
    std::free(c);
    g_pBkPjlCmd = nullptr;
}

void WINAPI ClearPjlCmd() {
    JobLock lock;
    if (!lock.Held()) return;
    PJLCMD* c = g_pBkPjlCmd;
    if (!c || !c->spool.lpData) return;
    std::memset(c->spool.lpData, 0, c->spool.cbUsed);
    c->spool.cbUsed = 0;
}

void WINAPI SetPjlCmd(const PageInfo* pInfo, PageHeader* pHeader, BOOL bGdix) {
    JobLock lock;
    if (!lock.Held()) return;
    PJLCMD* c = g_pBkPjlCmd;
    if (!c || !pInfo || !pHeader) {
        DebugLogW(u"SetPjlCmd: no PJL context\n");
        return;
    }
    // nPagesSent grows only when page data is added, so the job header comes ahead of the first
    // page's settings.
    if (c->nPagesSent == 0) WriteJobHeader(c, pInfo, pHeader, bGdix);
    WritePageSettings(c, pHeader);
}

// Opens the data of one page; SetPjlCmdData adds the bytes and the closing bracket. For 1234 bytes
// of a print job it writes "@PJL SET GDILENGTH = 1234", a line end and "PICDATA[".
BOOL WINAPI SetPjlCmdHeader(DWORD dwLength) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    PJLCMD* c = g_pBkPjlCmd;
    if (!c) {
        DebugLogW(u"SetPjlCmdHeader: no PJL context\n");
        return FALSE;
    }
    // True for the first fax page alone, as SetPjlCmdData then raises the count to 2. If no digest
    // can be made, the page goes out without that line.
    if (c->nLanguage == 1 && c->nPagesSent == 1) {
        CHAR digest[65] = {};
        if (GetDigestA2(digest, 64, (int)dwLength)) {
            digest[64] = 0;
            out_text(u"@PJL SET DIGEST=%s\r\n", Widen(digest).c_str());
        }
    }
    if (!out_text(u"@PJL SET GDILENGTH = %d\r\n", (int)dwLength)) return FALSE;
    LPCWSTR open = (c->nLanguage == 1 || c->nLanguage == 2) ? u"TIFDATA[" : u"PICDATA[";
    return out_text(u"%s", open);
}

DWORD SetPjlCmdData(const BYTE* lpData, DWORD dwSize) {
    PJLCMD* c = g_pBkPjlCmd;
    if (!c) return 0;
    SetPjlCmdHeader(dwSize);
    out_binary(lpData, dwSize);
    out_text(u"]\r\n");
    ++c->nPagesSent;
    return dwSize;
}

// An empty file counts as not read. In both cases nothing is added to the stream and the page
// count stays, so 0 tells the caller that the page is missing.
DWORD ReadFileSetPjlCmd(LPCWSTR lpFileName) {
    if (!g_pBkPjlCmd) {
        DebugLogW(u"ReadFileSetPjlCmd: no PJL context\n");
        return 0;
    }
    LPBYTE data = nullptr;
    DWORD size = 0;
    if (!LoadJobFile(lpFileName, &data, &size) || size == 0) {
        std::free(data);
        DebugLogW(u"ReadFileSetPjlCmd: page file not read\n");
        return 0;
    }
    DWORD sent = SetPjlCmdData(data, size);
    std::free(data);
    return sent;
}

// Only appends to the buffer; the closing sequence reaches the callback with the next flush.
BOOL WINAPI SetPjlCmdEnd() {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    if (!g_pBkPjlCmd) {
        DebugLogW(u"SetPjlCmdEnd: no PJL context\n");
        return FALSE;
    }
    return out_text(u"@PJL EOJ\r\n\x1b%%-12345X");
}

// The number of the latest job header, the same one a fax job sends as FAXSERVERID: 3 here is
// 00000003 there. It is 0 before the first header.
DWORD WINAPI GetServiceNo() { return g_dwJobCounter; }
