// SetupCopyOEMInf and SetupUninstallOEMInf over the driver store of the machine.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/core.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "setup/inf.h"
#include "setup/store.h"
#include "spool/store.h"
#include "setupapi.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace plat::setup {

namespace {

// Stages INF files in the store folder under the lowest free oemNN number and removes them again,
// behind exported W and A entry points that share the workers CopyOemInf and UninstallOemInf. A
// copy resolves, reads and parses its source before it takes StoreLock, then looks for a
// byte-identical staged file, and picks a new number only when there is none. Both workers hold
// the lock across listing and change, so what the listing showed still holds among users of the
// lock when they act on it. Errors travel in the last-error value, with FALSE as the result.
bool ReadAll(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "oemNN.inf" (any case) -> NN; false for other names.
bool OemNumber(const std::string& name, const char* ext, unsigned& n) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t extLen = strlen(ext);
    // The length test demands at least one character between "oem" and the extension, and keeps
    // the subtraction in the second compare from wrapping.
    if (lower.size() <= 3 + extLen || lower.compare(0, 3, "oem") != 0 ||
        lower.compare(lower.size() - extLen, extLen, ext) != 0)
        return false;
    std::string digits = lower.substr(3, lower.size() - 3 - extLen);
    // Five digits at most keep stoul in range and limit the table of taken numbers in CopyOemInf
    // to 100000 entries.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    n = static_cast<unsigned>(std::stoul(digits));
    // Converting back refuses leading zeros: "oem07.inf" yields 7, and "7" differs from "07". So
    // each number has one digit spelling.
    return std::to_string(n) == digits;
}

// The folder is created on demand. An error here is dropped and shows later, when the folder is
// listed or written to.
fs::path InfHostFolder() {
    fs::path dir = HostPath(kInfFolder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The profile call takes a Windows path, so the host path is converted back first. A missing
// record or key gives an empty text, and a value is cut at 1023 characters.
std::u16string RecordValue(const fs::path& record, const char16_t* key) {
    WCHAR buf[1024];
    std::u16string win = WinPath(record);
    GetPrivateProfileStringW(u"Package", key, u"", buf, 1024, win.c_str());
    return buf;
}

bool WriteRecord(const fs::path& record, const std::u16string& originalName, const std::u16string& originalPath,
                 DWORD mediaType, const std::u16string& location) {
    std::u16string text = u"[Package]\r\nOriginalInfName=" + originalName + u"\r\nOriginalPath=" + originalPath +
                          u"\r\nSourceMediaType=" + FromUtf8(std::to_string(mediaType)) +
                          u"\r\nSourceMediaLocation=" + location + u"\r\n";
    // The byte order mark for UTF-16LE. The loop then writes each unit low byte first whatever the
    // host's byte order: u'A' (0x0041) becomes 41 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a write error into the result; left to the destructor it would go
    // unnoticed.
    return static_cast<bool>(out.flush());
}

BOOL Fail(DWORD e) {
    SetLastError(e);
    return FALSE;
}

}  // namespace

// The lock is advisory and binds only code that also creates a StoreLock. Each object opens the
// file anew, so a second one in the same process waits for the first: never nest them.
StoreLock::StoreLock() {
    fs::path p = MachineRoot() / "setup.lock";
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the lock beyond this object's life.
    fd_ = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A signal can interrupt the wait, so flock is tried again on EINTR.
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

StoreLock::~StoreLock() {
    // Closing the descriptor releases the lock, so no separate unlock is needed.
    if (fd_ >= 0) close(fd_);
}

// Takes no lock itself, because both workers call it while holding one. The published name is
// rebuilt from the number and so is lower case, while host keeps the spelling on disk.
std::vector<StagedInf> StagedInfs() {
    std::vector<StagedInf> out;
    fs::path dir = InfHostFolder();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        unsigned n = 0;
        std::string name = it->path().filename().string();
        if (!OemNumber(name, ".inf", n) || !it->is_regular_file(ec)) continue;
        StagedInf s;
        s.number = n;
        s.publishedName = u"oem" + FromUtf8(std::to_string(n)) + u".inf";
        s.host = it->path();
        fs::path record = it->path();
        record.replace_extension(".pnf");
        s.originalName = RecordValue(record, u"OriginalInfName");
        s.originalPath = RecordValue(record, u"OriginalPath");
        out.push_back(std::move(s));
    }
    // Directory order is unspecified. Sorting by number puts oem2 before oem10, which sorting by
    // name would not.
    std::sort(out.begin(), out.end(), [](const StagedInf& a, const StagedInf& b) { return a.number < b.number; });
    return out;
}

bool StagedInfInUse(const std::u16string& publishedName) {
    // Drivers carry the full Windows path of their INF, so the folder is put in front before
    // comparing.
    std::u16string path = std::u16string(kInfFolder) + u"\\" + publishedName;
    for (const auto& d : plat::spool::LoadDrivers())
        if (NamesEqual(d.infPath, path)) return true;
    return false;
}

namespace {

template <class Char>
BOOL OutputName(const std::u16string& full, Char* buffer, DWORD size, PDWORD required, Char** component) {
    if (!CopyTextOut(full, buffer, size, required)) return FALSE;
    if (buffer && component) {
        std::basic_string_view<Char> text(buffer);
        size_t cut = 0;
        // In a double-byte ANSI code page the second byte of a character can equal a backslash, so
        // narrow text goes through a helper. In UTF-16 a plain search is enough.
        if constexpr (sizeof(Char) == 1) {
            size_t after = plat::core::AfterLastBackslashA(text);
            cut = after == std::string_view::npos ? 0 : after;
        } else {
            size_t k = text.find_last_of(u'\\');
            // For "C:\Windows\INF\oem3.inf" the last backslash is at 14, so the component starts
            // at 15.
            cut = k == std::u16string_view::npos ? 0 : k + 1;
        }
        *component = buffer + cut;
    }
    return TRUE;
}

// Does the work of both forms; the name written out is full (a Windows path).
BOOL CopyOemInf(PCWSTR source, PCWSTR location, DWORD mediaType, DWORD style, std::u16string& full) {
    // On return, full is empty unless a staged package was found or made; the exported functions
    // rely on that to decide whether there is a name to report.
    if (!source || !*source || mediaType > SPOST_URL) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string sourceFull;
    if (!FullWinPath(source, sourceFull)) return Fail(ERROR_INVALID_NAME);
    fs::path host;
    if (DWORD e = MapPath(sourceFull, host)) return Fail(e);
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return Fail(MissingError(host));
    std::string bytes;
    // The same bytes are parsed, compared and written, so a later change to the source cannot slip
    // an unparsed text into the store.
    if (!ReadAll(host, bytes)) return Fail(ERROR_ACCESS_DENIED);
    {
        // Parsing serves only as a check and its result is dropped at the end of the block. An INF
        // that does not parse is refused before the store is touched.
        InfFile inf;
        DWORD error = 0;
        UINT line = 0;
        if (!ParseInfText(DecodeInfBytes(bytes), std::u16string(), inf, error, line)) return Fail(error);
    }
    size_t slash = sourceFull.find_last_of(u'\\');
    std::u16string originalName = sourceFull.substr(slash + 1), originalPath = sourceFull.substr(0, slash);
    // "C:\a.inf" leaves "C:", which would mean the current folder of that drive, so the backslash
    // of the root is put back. "C:\drv\a.inf" gives "C:\drv" and needs nothing.
    if (originalPath.size() == 2) originalPath += u'\\';
    // With SPOST_NONE a location passed by the caller is ignored. For the other media types a null
    // location falls back to the source folder.
    std::u16string where = mediaType == SPOST_NONE ? std::u16string()
                           : location                ? std::u16string(location)
                                                     : originalPath;

    // Taken after the source is read and parsed, so others do not wait for that, but before the
    // listing, so two copies cannot choose the same number.
    StoreLock lock;
    // An identical package is the same package: binary comparison with each staged INF.
    for (const auto& s : StagedInfs()) {
        std::string staged;
        if (!ReadAll(s.host, staged) || staged != bytes) continue;
        // Set before the overwrite test, so that the caller learns the existing name even when the
        // copy is refused.
        full = std::u16string(kInfFolder) + u"\\" + s.publishedName;
        if (style & SP_COPY_NOOVERWRITE) return Fail(ERROR_FILE_EXISTS);
        fs::path record = s.host;
        record.replace_extension(".pnf");
        // The package keeps its number, but its record now tells of the latest source.
        WriteRecord(record, originalName, originalPath, mediaType, where);
        if (style & SP_COPY_DELETESOURCE) fs::remove(host, ec);
        SetLastError(NO_ERROR);
        return TRUE;
    }
    if (style & SP_COPY_REPLACEONLY) return Fail(ERROR_FILE_NOT_FOUND);

    fs::path dir = InfHostFolder();
    std::vector<bool> taken;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        unsigned k = 0;
        std::string name = it->path().filename().string();
        // A leftover record also takes its number, so a new INF is never paired with an old .pnf.
        if (!OemNumber(name, ".inf", k) && !OemNumber(name, ".pnf", k)) continue;
        if (taken.size() <= k) taken.resize(k + 1);
        taken[k] = true;
    }
    // With 0, 1 and 3 taken the table has four entries and 2 is chosen; with 0, 1 and 2 the search
    // runs off the end and gives 3.
    unsigned n = 0;
    while (n < taken.size() && taken[n]) ++n;
    // OemNumber reads five digits at most, so a file numbered 100000 would never be listed again.
    if (n >= 100000) return Fail(ERROR_FILE_EXISTS);
    std::string base = "oem" + std::to_string(n);
    fs::path target = dir / (base + ".inf"), record = dir / (base + ".pnf");
    // OemNumber rejects this name, so a half-written copy is not listed. Being in the same folder
    // lets the rename stay within one file system.
    fs::path temp = dir / ("." + base + ".inf.tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) {
            out.close();
            fs::remove(temp, ec);
            return Fail(ERROR_DISK_FULL);
        }
    }
    // The record is written before the INF gets its final name, so a listed package already has
    // one.
    if (!WriteRecord(record, originalName, originalPath, mediaType, where)) {
        fs::remove(temp, ec);
        fs::remove(record, ec);
        return Fail(ERROR_DISK_FULL);
    }
    // This step makes the package visible. If it fails, both files are removed and the number
    // becomes free again.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        fs::remove(record, ec);
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (style & SP_COPY_DELETESOURCE) fs::remove(host, ec);
    full = std::u16string(kInfFolder) + u"\\" + FromUtf8(base + ".inf");
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL UninstallOemInf(PCWSTR name, DWORD flags) {
    if (!name || !*name || (flags & ~SUOI_FORCEDELETE)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string file(name);
    // Only a staged package, named by its file name alone.
    unsigned n = 0;
    // A path is refused, while "OEM3.INF" passes because OemNumber ignores case. The search below
    // then compares numbers, not texts.
    if (file.find_first_of(u"\\/:") != std::u16string::npos || !OemNumber(ToUtf8(file), ".inf", n))
        return Fail(ERROR_INVALID_PARAMETER);
    StoreLock lock;
    for (const auto& s : StagedInfs()) {
        if (s.number != n) continue;
        if (!(flags & SUOI_FORCEDELETE) && StagedInfInUse(s.publishedName)) return Fail(ERROR_INF_IN_USE_BY_DEVICES);
        std::error_code ec;
        fs::path record = s.host;
        record.replace_extension(".pnf");
        // The INF goes first, since it alone makes the package listed. A record left behind would
        // merely keep the number taken.
        if (!fs::remove(s.host, ec) || ec) return Fail(ERROR_ACCESS_DENIED);
        fs::remove(record, ec);
        SetLastError(NO_ERROR);
        return TRUE;
    }
    return Fail(ERROR_FILE_NOT_FOUND);
}

}  // namespace

}  // namespace plat::setup

extern "C" {

BOOL WINAPI SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, PWSTR* DestinationInfFileNameComponent) {
    std::u16string full;
    BOOL ok = plat::setup::CopyOemInf(SourceInfFileName, OEMSourceMediaLocation, OEMSourceMediaType, CopyStyle, full);
    // Kept because writing the name out may change the last error; it is put back once that has
    // succeeded.
    DWORD error = GetLastError();
    if (full.empty()) return ok;
    // The existing package's name is reported also when NOOVERWRITE refused the copy.
    BOOL out = plat::setup::OutputName<char16_t>(full, DestinationInfFileName, DestinationInfFileNameSize,
                                                  RequiredSize, DestinationInfFileNameComponent);
    // A failure to deliver the name overrides the result of the copy, yet a package staged by then
    // stays staged.
    if (!out) return FALSE;
    SetLastError(error);
    return ok;
}

BOOL WINAPI SetupCopyOEMInfA(PCSTR SourceInfFileName, PCSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, PSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, PSTR* DestinationInfFileNameComponent) {
    std::u16string source = plat::core::FromAnsi(SourceInfFileName);
    std::u16string location = plat::core::FromAnsi(OEMSourceMediaLocation);
    std::u16string full;
    // Null must stay null: an empty location would be recorded as such instead of falling back to
    // the source folder.
    BOOL ok = plat::setup::CopyOemInf(SourceInfFileName ? source.c_str() : nullptr,
                                      OEMSourceMediaLocation ? location.c_str() : nullptr, OEMSourceMediaType,
                                      CopyStyle, full);
    DWORD error = GetLastError();
    if (full.empty()) return ok;
    BOOL out = plat::setup::OutputName<char>(full, DestinationInfFileName, DestinationInfFileNameSize, RequiredSize,
                                              DestinationInfFileNameComponent);
    if (!out) return FALSE;
    SetLastError(error);
    return ok;
}

BOOL WINAPI SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved) {
    if (Reserved) return plat::setup::Fail(ERROR_INVALID_PARAMETER);
    return plat::setup::UninstallOemInf(InfFileName, Flags);
}

BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved) {
    if (Reserved) return plat::setup::Fail(ERROR_INVALID_PARAMETER);
    std::u16string name = plat::core::FromAnsi(InfFileName);
    return plat::setup::UninstallOemInf(InfFileName ? name.c_str() : nullptr, Flags);
}

}  // extern "C"
