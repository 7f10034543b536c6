// Spooler jobs: a document opened on a printer handle, its bytes written into the job's file in
// the machine (<root>/spool/jobs/<id>.spl beside a readable <id>.job record), and its status.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>
#include <algorithm>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_print.h"
#include "plat/testing.h"
#include "spool/jobs.h"

namespace fs = std::filesystem;

namespace plat::spool {
namespace {

// Runs print jobs from opening a document on a printer handle, through page and write calls, to
// ending or aborting it. A map ties each handle to its open job, while the job's facts live in a
// text record on disk that is loaded, changed and saved as the job proceeds. Cancelling changes
// that record, which the next write reads. One lock guards the map and the fault settings that
// tests use to make writes fail or fall short.
struct JobRecord {
    DWORD id = 0;
    std::u16string printer, document, user, machine, datatype = u"RAW", driver, printProcessor = u"winprint";
    DWORD status = 0, pages = 0, priority = 1;
    ULONGLONG size = 0;
    SYSTEMTIME submitted{};
};

struct OpenDoc {
    DWORD jobId = 0;
    bool inPage = false;
    bool broken = false;  // a write failed: later writes fail too
};

// Written counts the bytes accepted since the fault was set, and after is how many may pass before
// it acts. Calls and largest are statistics that run on until the reset hook clears them.
struct Faults {
    DWORD mode = PLAT_WRITE_NORMAL;
    ULONGLONG after = 0;
    DWORD limit = 0;
    ULONGLONG written = 0;
    DWORD calls = 0, largest = 0;
};

std::mutex g_lock;
std::map<HANDLE, OpenDoc> g_docs;
Faults g_faults;

fs::path JobsDir() {
    fs::path p = MachineRoot() / "spool" / "jobs";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}
fs::path RecordPath(DWORD id) { return JobsDir() / (std::to_string(id) + ".job"); }
fs::path DataPath(DWORD id) { return JobsDir() / (std::to_string(id) + ".spl"); }

// Job ids are unique in the machine: a counter file shared by the processes of a test.
DWORD NextJobId() {
    fs::path counter = JobsDir() / "next";
    DWORD id = 1;
    {
        // The braces close the reader before the counter file is rewritten.
        std::ifstream in(counter);
        if (in) in >> id;
        // Keeps 0 from being used as an id, since StartDocPrinterW returns it for failure and
        // OpenJobOf for no open job.
        if (!id) id = 1;
    }
    std::ofstream(counter, std::ios::trunc) << (id + 1) << "\n";
    return id;
}

// Rewrites the whole record as one Key=value line for each member. LoadRecord must know the same
// keys; the print processor is not written and so keeps its default.
void SaveRecord(const JobRecord& r) {
    std::ofstream out(RecordPath(r.id), std::ios::trunc);
    out << "Id=" << r.id << "\nPrinter=" << ToUtf8(r.printer) << "\nDocument=" << ToUtf8(r.document)
        << "\nUser=" << ToUtf8(r.user) << "\nMachine=" << ToUtf8(r.machine) << "\nDatatype=" << ToUtf8(r.datatype)
        << "\nDriver=" << ToUtf8(r.driver) << "\nStatus=" << r.status << "\nPages=" << r.pages
        << "\nSize=" << r.size << "\nPriority=" << r.priority << "\nSubmitted=" << r.submitted.wYear << " "
        << r.submitted.wMonth << " " << r.submitted.wDayOfWeek << " " << r.submitted.wDay << " "
        << r.submitted.wHour << " " << r.submitted.wMinute << " " << r.submitted.wSecond << " "
        << r.submitted.wMilliseconds << "\n";
}

bool LoadRecord(DWORD id, JobRecord& r) {
    std::ifstream in(RecordPath(id));
    if (!in) return false;
    // Starts from defaults so that a key absent from the file does not keep a value the caller had
    // in r.
    r = JobRecord{};
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first equals sign only, so a document called "a=b" comes back whole.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        std::istringstream vs(v);
        if (k == "Id") vs >> r.id;
        else if (k == "Printer") r.printer = FromUtf8(v);
        else if (k == "Document") r.document = FromUtf8(v);
        else if (k == "User") r.user = FromUtf8(v);
        else if (k == "Machine") r.machine = FromUtf8(v);
        else if (k == "Datatype") r.datatype = FromUtf8(v);
        else if (k == "Driver") r.driver = FromUtf8(v);
        else if (k == "Status") vs >> r.status;
        else if (k == "Pages") vs >> r.pages;
        else if (k == "Size") vs >> r.size;
        else if (k == "Priority") vs >> r.priority;
        else if (k == "Submitted") {
            // The fields must be read in the order SaveRecord writes them, with the day of the
            // week between month and day.
            auto& t = r.submitted;
            vs >> t.wYear >> t.wMonth >> t.wDayOfWeek >> t.wDay >> t.wHour >> t.wMinute >> t.wSecond >>
                t.wMilliseconds;
        }
    }
    // A record whose own id is missing or different counts as not found.
    return r.id == id;
}

// The printer behind an open handle, through the handle's own information level.
bool PrinterOf(HANDLE h, std::u16string& name, std::u16string& driver) {
    DWORD needed = 0;
    // Called without a buffer just to learn the size; if that stays 0, the handle has no printer
    // to describe.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    if (!needed) return false;
    std::vector<BYTE> buf(needed);
    if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return false;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    // The names point into buf, so they are copied before it goes away.
    name = pi->pPrinterName ? pi->pPrinterName : u"";
    driver = pi->pDriverName ? pi->pDriverName : u"";
    return true;
}

// The document open on a handle; the end of the map, with the spooler's error, when none is.
std::map<HANDLE, OpenDoc>::iterator FindDoc(HANDLE h) {
    // The caller must hold g_lock, and keep it for as long as the iterator is used.
    auto it = g_docs.find(h);
    if (it == g_docs.end()) SetLastError(ERROR_SPL_NO_STARTDOC);
    return it;
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

void ResetHook() {
    // Forgets open documents and faults in memory only; records and data files stay on disk.
    std::lock_guard<std::mutex> guard(g_lock);
    g_docs.clear();
    g_faults = Faults{};
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

}  // namespace

DWORD OpenJobOf(HANDLE hPrinter) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_docs.find(hPrinter);
    return it == g_docs.end() ? 0 : it->second.jobId;
}

bool JobCancelled(DWORD jobId) {
    JobRecord r;
    // Id 0 is answered without reading the disk. A job without a record counts as not cancelled.
    return jobId && LoadRecord(jobId, r) && (r.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED));
}

}  // namespace plat::spool

using namespace plat::spool;

extern "C" {

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    std::u16string printer, driver;
    // Done before g_lock is taken, so the lock is not held during GetPrinterW.
    if (!PrinterOf(hPrinter, printer, driver)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if ((Level != 1 && Level != 2 && Level != 3) || !pDocInfo) {
        SetLastError(Level < 1 || Level > 3 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_docs.count(hPrinter)) {
        SetLastError(ERROR_INVALID_PRINTER_STATE);  // one document at a time on a handle
        return 0;
    }
    // Levels 2 and 3 begin with the members of level 1, so this view serves all three.
    auto* di = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
    JobRecord r;
    r.id = NextJobId();
    r.printer = printer;
    r.driver = driver;
    r.document = Text(di->pDocName);
    // A null or empty data type leaves the record's default, RAW.
    if (di->pDatatype && *di->pDatatype) r.datatype = di->pDatatype;
    WCHAR name[256];
    DWORD n = 256;
    if (GetUserNameW(name, &n)) r.user = name;
    n = 256;
    if (GetComputerNameW(name, &n)) r.machine = name;
    r.status = JOB_STATUS_SPOOLING;
    GetSystemTime(&r.submitted);
    // Creates the data file at once, so a job that never gets a byte still has one.
    std::ofstream(DataPath(r.id), std::ios::binary | std::ios::trunc);
    std::error_code ec;
    // Narrows access to the owner before any document bytes are written.
    fs::permissions(DataPath(r.id), fs::perms::owner_read | fs::perms::owner_write, ec);
    SaveRecord(r);
    g_docs[hPrinter] = OpenDoc{r.id};
    return r.id;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = FindDoc(hPrinter);
    if (it == g_docs.end()) return FALSE;
    it->second.inPage = true;
    return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = FindDoc(hPrinter);
    if (it == g_docs.end()) return FALSE;
    JobRecord r;
    // A page counts only if it was started: an end without a start succeeds and changes nothing,
    // and two starts in a row make one page.
    if (it->second.inPage && LoadRecord(it->second.jobId, r)) {
        ++r.pages;
        SaveRecord(r);
    }
    it->second.inPage = false;
    return TRUE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    // Cleared before any check, so a failed call reports 0 bytes.
    if (pcWritten) *pcWritten = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = FindDoc(hPrinter);
    if (it == g_docs.end()) return FALSE;
    // A null buffer is allowed when the length is 0.
    if (!pcWritten || (!pBuf && cbBuf)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ++g_faults.calls;
    g_faults.largest = std::max(g_faults.largest, cbBuf);
    JobRecord r;
    // Read again on each write, which is how a cancellation reaches a document that is still open.
    if (!LoadRecord(it->second.jobId, r)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (r.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    DWORD take = cbBuf;
    // With after 100, 80 bytes written and a write of 50, room is 20. A short write with limit 8
    // takes those 20 and then 8 of the next write; the zero mode takes 20 and then none, still
    // returning TRUE. A write that ends exactly at 100 is not affected.
    if (g_faults.mode != PLAT_WRITE_NORMAL && g_faults.written + cbBuf > g_faults.after) {
        DWORD room = g_faults.written >= g_faults.after ? 0 : static_cast<DWORD>(g_faults.after - g_faults.written);
        switch (g_faults.mode) {
            case PLAT_WRITE_FAIL:
                it->second.broken = true;
                SetLastError(ERROR_WRITE_FAULT);
                return FALSE;
            case PLAT_WRITE_SHORT: take = std::min(cbBuf, std::max(room, g_faults.limit)); break;
            case PLAT_WRITE_ZERO: take = room; break;
        }
    }
    // The mark belongs to the document, so its writes keep failing even after the fault mode is
    // set back to normal.
    if (it->second.broken) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    // When nothing is taken, neither the data file nor the record is touched.
    if (take) {
        std::ofstream out(DataPath(r.id), std::ios::binary | std::ios::app);
        out.write(static_cast<const char*>(pBuf), take);
        if (!out) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        r.size += take;
        SaveRecord(r);
    }
    g_faults.written += take;
    *pcWritten = take;
    return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = FindDoc(hPrinter);
    if (it == g_docs.end()) return FALSE;
    JobRecord r;
    // The document is closed even when its record cannot be loaded. A page still open counts as a
    // page, and a cancelled job keeps its status.
    if (LoadRecord(it->second.jobId, r)) {
        if (it->second.inPage) ++r.pages;
        // Printed jobs stay in the machine so that their bytes can be read back.
        if (!(r.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)))
            r.status = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
        SaveRecord(r);
    }
    g_docs.erase(it);
    return TRUE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = FindDoc(hPrinter);
    if (it == g_docs.end()) return FALSE;
    JobRecord r;
    if (LoadRecord(it->second.jobId, r)) {
        // The record stays behind with this status, so JobCancelled answers true for the job after
        // its data file is removed.
        r.status = JOB_STATUS_DELETED;
        r.size = 0;
        SaveRecord(r);
        std::error_code ec;
        fs::remove(DataPath(r.id), ec);
    }
    g_docs.erase(it);
    return TRUE;
}

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
    std::u16string printer, driver;
    if (!PrinterOf(hPrinter, printer, driver)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobRecord r;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // A job of another printer is answered like an unknown id.
        if (!LoadRecord(JobId, r) || !plat::NamesEqual(r.printer, printer)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // This list serves only to compute the size and must match the put calls below text for text,
    // or they would write past what was checked. The user appears twice at level 2, the second
    // time as the name to notify. "RAW" takes 8 bytes with its terminator.
    std::vector<std::u16string> texts = {r.printer, r.machine, r.user, r.document, r.datatype};
    if (Level == 2) texts.insert(texts.end(), {r.user, r.printProcessor, u"", r.driver});
    size_t fixed = Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
    size_t need = fixed;
    for (auto& t : texts) need += (t.size() + 1) * sizeof(WCHAR);
    *pcbNeeded = static_cast<DWORD>(need);
    if (!pJob || cbBuf < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    LPBYTE at = pJob + fixed;
    // Appends a text behind the fixed record and returns its place in the caller's buffer, which
    // becomes the pointer member.
    auto put = [&](const std::u16string& s) {
        auto* p = reinterpret_cast<LPWSTR>(at);
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p[s.size()] = 0;
        at += (s.size() + 1) * sizeof(WCHAR);
        return p;
    };
    if (Level == 1) {
        JOB_INFO_1W j{};
        j.JobId = r.id;
        j.pPrinterName = put(r.printer);
        j.pMachineName = put(r.machine);
        j.pUserName = put(r.user);
        j.pDocument = put(r.document);
        j.pDatatype = put(r.datatype);
        j.Status = r.status;
        j.Priority = r.priority;
        j.Position = 1;
        j.TotalPages = r.pages;
        j.PagesPrinted = (r.status & JOB_STATUS_PRINTED) ? r.pages : 0;
        j.Submitted = r.submitted;
        std::memcpy(pJob, &j, sizeof j);
    } else {
        // Zeroed first, so members that are not set below reach the caller as null or 0.
        JOB_INFO_2W j{};
        j.JobId = r.id;
        j.pPrinterName = put(r.printer);
        j.pMachineName = put(r.machine);
        j.pUserName = put(r.user);
        j.pDocument = put(r.document);
        j.pDatatype = put(r.datatype);
        j.pNotifyName = put(r.user);
        j.pPrintProcessor = put(r.printProcessor);
        j.pParameters = put(u"");
        j.pDriverName = put(r.driver);
        j.Status = r.status;
        j.Priority = r.priority;
        j.Position = 1;
        j.TotalPages = r.pages;
        // The record keeps 64 bits, so a larger job is reported as 0xFFFFFFFF instead of wrapping
        // round.
        j.Size = static_cast<DWORD>(std::min<ULONGLONG>(r.size, 0xFFFFFFFF));
        j.Submitted = r.submitted;
        j.PagesPrinted = (r.status & JOB_STATUS_PRINTED) ? r.pages : 0;
        std::memcpy(pJob, &j, sizeof j);
    }
    return TRUE;
}

void PlatTestSetWritePrinterFault(DWORD mode, ULONGLONG afterBytes, DWORD limit) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_faults.mode = mode;
    g_faults.after = afterBytes;
    // A limit of 0 becomes 1, so a short write of a non-empty buffer takes at least one byte.
    g_faults.limit = limit ? limit : 1;
    // Counting starts afresh, so afterBytes is measured from this call.
    g_faults.written = 0;
}

BOOL PlatTestCancelJob(DWORD jobId) {
    std::lock_guard<std::mutex> guard(g_lock);
    JobRecord r;
    if (!LoadRecord(jobId, r)) return FALSE;
    // Added to the other status bits; the next WritePrinter then fails with ERROR_PRINT_CANCELLED.
    r.status |= JOB_STATUS_DELETING;
    SaveRecord(r);
    return TRUE;
}

BOOL PlatTestJobDataPath(DWORD jobId, char* path, DWORD size) {
    std::lock_guard<std::mutex> guard(g_lock);
    JobRecord r;
    if (!path || !LoadRecord(jobId, r)) return FALSE;
    std::string p = DataPath(jobId).string();
    // The size must cover the terminator, and path is left untouched when it does not.
    if (p.size() + 1 > size) return FALSE;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return TRUE;
}

void PlatTestWritePrinterStats(DWORD* calls, DWORD* largest) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (calls) *calls = g_faults.calls;
    if (largest) *largest = g_faults.largest;
}

}  // extern "C"
