// SetupOpenInfFile and the line and field readers over the layer's INF reader.
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include "core/core.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "setup/inf.h"
#include "setupapi.h"
#include "windows.h"

using plat::setup::FoldInf;
using plat::setup::InfFile;
using plat::setup::InfLine;
using plat::setup::InfSection;

namespace {

// Guards the set of open handles, not the InfFile objects. Those are filled before they enter the
// set and are only read afterwards.
std::mutex g_lock;
std::set<const InfFile*>& Open() {
    static std::set<const InfFile*> open;
    return open;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The handle is the InfFile's address. It is looked up as a mere value before anything is read
// through it, so null, INVALID_HANDLE_VALUE or a closed handle gives nullptr. The lock ends on
// return, so the pointer holds only until SetupCloseInfFile is called for it.
const InfFile* FileOf(HINF h) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto* f = static_cast<const InfFile*>(h);
    return Open().count(f) ? f : nullptr;
}

// Turns a caller's context back into a line. The context is plain caller memory, so the handle and
// both indexes are checked again on each call. fileOut is written only on success.
const InfLine* LineOf(const INFCONTEXT* ctx, const InfFile** fileOut = nullptr) {
    if (!ctx) return nullptr;
    const InfFile* f = FileOf(ctx->CurrentInf ? ctx->CurrentInf : ctx->Inf);
    if (!f || ctx->Section >= f->sections.size() || ctx->Line >= f->sections[ctx->Section].lines.size()) return nullptr;
    if (fileOut) *fileOut = f;
    return &f->sections[ctx->Section].lines[ctx->Line];
}

// The key a line is found by: its key, or its one value when it has no key.
bool LineKeyIs(const InfLine& l, std::u16string_view key) {
    if (l.hasKey) return FoldInf(l.key) == FoldInf(key);
    // A keyless line with several fields matches no key: a.sys is found by a.sys, but a.sys,b.sys
    // is not.
    return l.fields.size() == 1 && FoldInf(l.fields[0]) == FoldInf(key);
}

// Stores indexes instead of pointers, which LineOf can check against the file later. Both handles
// name the same file.
void SetContext(PINFCONTEXT ctx, const InfFile* f, size_t section, size_t line) {
    ctx->Inf = const_cast<InfFile*>(f);
    ctx->CurrentInf = const_cast<InfFile*>(f);
    ctx->Section = static_cast<UINT>(section);
    ctx->Line = static_cast<UINT>(line);
}

// Valid only when s points into f->sections, as the result of f->Find does.
size_t SectionIndex(const InfFile* f, const InfSection* s) { return static_cast<size_t>(s - f->sections.data()); }

// The text of field i: 0 the key (or the one value of a keyless line).
bool FieldText(const InfLine& l, DWORD index, std::u16string& out) {
    // Index 0 succeeds even without a key; a keyless line with no field or several then gives
    // empty text.
    if (index == 0) {
        out = l.hasKey ? l.key : (l.fields.size() == 1 ? l.fields[0] : std::u16string());
        return true;
    }
    // Fields count from 1, so for two fields index 2 is the last good one and 3 fails.
    if (index > l.fields.size()) return false;
    out = l.fields[index - 1];
    return true;
}

// Joins the parsed fields again, without the key and without restoring quotes: x = "a,b" , c reads
// as a,b,c.
std::u16string LineText(const InfLine& l) {
    std::u16string t;
    for (size_t i = 0; i < l.fields.size(); ++i) {
        if (i) t += u',';
        t += l.fields[i];
    }
    return t;
}

// Null and "" both come out empty, so the ANSI entry points test the original pointer to tell them
// apart.
std::u16string FromA(PCSTR s) { return s ? plat::core::FromAnsi(s) : std::u16string(); }

// Finds, reads, parses and checks the file, and registers it only once all of that has succeeded.
// Failure gives INVALID_HANDLE_VALUE, not null. errorLine stays 0 unless the parser found the
// fault, so a caller can tell a syntax error from a missing file.
HINF OpenInf(PCWSTR fileName, PCWSTR infClass, DWORD style, PUINT errorLine) {
    if (errorLine) *errorLine = 0;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string name(fileName), full;
    // A plain name is looked for in the INF folder, as Windows does.
    if (name.find_first_of(u"\\/:") == std::u16string::npos) name = u"C:\\Windows\\INF\\" + name;
    if (!plat::FullWinPath(name, full)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::filesystem::path host;
    if (DWORD e = plat::MapPath(full, host)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    std::ifstream in(host, std::ios::binary);
    std::error_code ec;
    // On POSIX hosts a stream may open on a directory without an error, hence the separate test. A
    // directory exists, so it is reported as ERROR_ACCESS_DENIED.
    if (!in || std::filesystem::is_directory(host, ec)) {
        SetLastError(std::filesystem::exists(host, ec) ? ERROR_ACCESS_DENIED : plat::MissingError(host));
        return INVALID_HANDLE_VALUE;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unique_ptr frees the file on the failure returns below, up to the release at the end.
    auto file = std::make_unique<InfFile>();
    file->path = full;
    // The folder for %01%: C:\drv\x.inf gives C:\drv.
    std::u16string folder = full.substr(0, full.find_last_of(u'\\'));
    DWORD error = 0;
    UINT line = 0;
    if (!plat::setup::ParseInfText(plat::setup::DecodeInfBytes(bytes), folder, *file, error, line)) {
        if (errorLine) *errorLine = line;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // A Windows 4 INF names itself in [Version] Signature; a class asked for must match.
    auto versionValue = [&](std::u16string_view key) -> const std::u16string* {
        const InfSection* v = file->Find(u"Version");
        if (!v) return nullptr;
        for (const auto& l : v->lines)
            if (l.hasKey && FoldInf(l.key) == FoldInf(key) && !l.fields.empty()) return &l.fields[0];
        return nullptr;
    };
    // Without this style flag the signature is not looked at. The parser has already removed the
    // quotes and replaced %strkey%, and folding makes "$Chicago$" match. A missing [Version] or
    // Signature leaves s empty, which fails the test.
    if (style & INF_STYLE_WIN4) {
        const std::u16string* sig = versionValue(u"Signature");
        std::u16string s = sig ? FoldInf(*sig) : std::u16string();
        if (s != u"$CHICAGO$" && s != u"$WINDOWS NT$" && s != u"$WINDOWS 95$") {
            SetLastError(ERROR_WRONG_INF_STYLE);
            return INVALID_HANDLE_VALUE;
        }
    }
    // A null or empty class skips the check; otherwise an INF without a Class value counts as a
    // mismatch.
    if (infClass && *infClass) {
        const std::u16string* cls = versionValue(u"Class");
        if (!cls || FoldInf(*cls) != FoldInf(infClass)) {
            SetLastError(ERROR_CLASS_MISMATCH);
            return INVALID_HANDLE_VALUE;
        }
    }
    // From here the open set stands for ownership: SetupCloseInfFile is what deletes the object.
    InfFile* h = file.release();
    std::lock_guard<std::mutex> guard(g_lock);
    Open().insert(h);
    return h;
}

// A null key accepts any line, so the first one is found. A section that exists but has no lines
// gives ERROR_LINE_NOT_FOUND, not ERROR_SECTION_NOT_FOUND. The context is written only on a hit.
BOOL FindFirst(HINF h, const std::u16string& section, const std::u16string* key, PINFCONTEXT ctx) {
    const InfFile* f = FileOf(h);
    if (!f || !ctx) return Fail(ERROR_INVALID_HANDLE);
    const InfSection* s = f->Find(section);
    if (!s) return Fail(ERROR_SECTION_NOT_FOUND);
    for (size_t i = 0; i < s->lines.size(); ++i) {
        if (key && !LineKeyIs(s->lines[i], *key)) continue;
        SetContext(ctx, f, SectionIndex(f, s), i);
        SetLastError(NO_ERROR);
        return TRUE;
    }
    return Fail(ERROR_LINE_NOT_FOUND);
}

BOOL FindNextMatch(PINFCONTEXT in, const std::u16string* key, PINFCONTEXT out) {
    const InfFile* f = nullptr;
    if (!LineOf(in, &f) || !out) return Fail(ERROR_INVALID_PARAMETER);
    const InfSection& s = f->sections[in->Section];
    for (size_t i = in->Line + 1; i < s.lines.size(); ++i) {
        if (key && !LineKeyIs(s.lines[i], *key)) continue;
        // in->Section is read before out is written, so a caller may pass one context as both and
        // step through a section with it.
        SetContext(out, f, in->Section, i);
        SetLastError(NO_ERROR);
        return TRUE;
    }
    return Fail(ERROR_LINE_NOT_FOUND);
}

// The index counts from 0 over the lines the parser kept, so blank and comment lines do not take a
// number.
BOOL ByIndex(HINF h, const std::u16string& section, DWORD index, PINFCONTEXT ctx) {
    const InfFile* f = FileOf(h);
    if (!f || !ctx) return Fail(ERROR_INVALID_HANDLE);
    const InfSection* s = f->Find(section);
    if (!s) return Fail(ERROR_SECTION_NOT_FOUND);
    if (index >= s->lines.size()) return Fail(ERROR_LINE_NOT_FOUND);
    SetContext(ctx, f, SectionIndex(f, s), index);
    return TRUE;
}

// An existing section without lines gives 0; -1 is kept for failure, with the reason in the last
// error.
LONG LineCount(HINF h, const std::u16string& section) {
    const InfFile* f = FileOf(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    const InfSection* s = f->Find(section);
    if (!s) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return -1;
    }
    SetLastError(NO_ERROR);
    return static_cast<LONG>(s->lines.size());
}

// The line SetupGetLineText reads: the context's, or the first with the key in the section.
const InfLine* TextLine(PINFCONTEXT ctx, HINF h, const std::u16string* section, const std::u16string* key) {
    // A context wins: when it is given, the handle, section and key are ignored, and a bad context
    // does not fall back to them.
    if (ctx) {
        const InfLine* l = LineOf(ctx);
        if (!l) Fail(ERROR_INVALID_PARAMETER);
        return l;
    }
    INFCONTEXT found;
    if (!section || !key) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // FindFirst has already set the last error, so nothing is added here.
    if (!FindFirst(h, *section, key, &found)) return nullptr;
    return LineOf(&found);
}

// The target folder of a section by [DestinationDirs]; false with the error.
bool TargetPath(HINF h, PINFCONTEXT ctx, const std::u16string* section, std::u16string& out) {
    // With a context the file comes from LineOf below, and h is not looked at.
    const InfFile* f = ctx ? nullptr : FileOf(h);
    std::u16string name;
    if (ctx) {
        if (!LineOf(ctx, &f)) return Fail(ERROR_INVALID_PARAMETER);
        name = f->sections[ctx->Section].name;
    } else if (!f) {
        return Fail(ERROR_INVALID_HANDLE);
    } else if (section) {
        name = *section;
    }
    const InfLine* entry = nullptr;
    if (const InfSection* dirs = f->Find(u"DestinationDirs")) {
        // The section's own entry goes before DefaultDestDir, wherever each stands in
        // [DestinationDirs]. With neither context nor section the name is empty and only the
        // default is tried.
        for (const char16_t* key : {name.c_str(), u"DefaultDestDir"}) {
            if (!*key) continue;
            // The !entry test keeps the first line when a key is repeated.
            for (const auto& l : dirs->lines)
                if (!entry && l.hasKey && FoldInf(l.key) == FoldInf(key)) entry = &l;
            if (entry) break;
        }
    }
    // No entry, or no [DestinationDirs] at all, is not an error: the target is then System32.
    if (!entry) {
        out = u"C:\\Windows\\System32";
        return true;
    }
    std::u16string id = entry->fields.empty() ? std::u16string() : entry->fields[0];
    // Nine digits at most, so std::stoul below can neither throw on the text nor overflow.
    bool digits = !id.empty() && id.size() <= 9;
    for (char16_t c : id) digits = digits && c >= u'0' && c <= u'9';
    std::u16string folder = f->path.substr(0, f->path.find_last_of(u'\\'));
    out = digits ? plat::setup::DirectoryOfId(std::stoul(plat::ToUtf8(id)), folder) : std::u16string();
    // Empty means that the id was missing, not a number or unknown to DirectoryOfId.
    if (out.empty()) return Fail(ERROR_INVALID_DATA);
    // The second field is a subfolder: Files = 12,sub gives C:\Windows\System32\drivers\sub.
    if (entry->fields.size() > 1 && !entry->fields[1].empty()) out += u"\\" + entry->fields[1];
    return true;
}

}  // namespace

namespace plat::setup {

// The size is counted in characters. *required is set before the buffer is judged, so a caller
// learns the size even from a failed call. For "abc" the need is 4; a size of 3 fails and leaves
// the buffer untouched.
BOOL CopyTextOut(std::u16string_view text, PWSTR buffer, DWORD size, PDWORD required) {
    DWORD need = static_cast<DWORD>(text.size() + 1);
    if (required) *required = need;
    if (!buffer) return TRUE;
    if (size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return TRUE;
}

BOOL CopyTextOut(std::u16string_view text, PSTR buffer, DWORD size, PDWORD required) {
    // Converted before measuring, since a character may take more than one byte and the wide
    // length would then be too small.
    std::string a = plat::core::ToAnsi(text);
    DWORD need = static_cast<DWORD>(a.size() + 1);
    if (required) *required = need;
    if (!buffer) return TRUE;
    if (size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(a.begin(), a.end(), buffer);
    buffer[a.size()] = 0;
    return TRUE;
}

}  // namespace plat::setup

using plat::setup::CopyTextOut;

namespace {

// The name of a file's section by its index, wide or ANSI.
template <class Char>
BOOL EnumSection(HINF inf, UINT index, Char* buffer, UINT size, UINT* sizeNeeded) {
    const InfFile* f = FileOf(inf);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    // Lets a caller count the index up from 0 until ERROR_NO_MORE_ITEMS. Sections come in the
    // order of their first appearance.
    if (index >= f->sections.size()) return Fail(ERROR_NO_MORE_ITEMS);
    // A local takes the size first, so it reaches the caller for a short buffer as well.
    DWORD need = 0;
    BOOL ok = CopyTextOut(f->sections[index].name, buffer, size, &need);
    if (sizeNeeded) *sizeNeeded = need;
    return ok;
}

}  // namespace

extern "C" {

HINF WINAPI SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
    return OpenInf(FileName, InfClass, InfStyle, ErrorLine);
}

HINF WINAPI SetupOpenInfFileA(PCSTR FileName, PCSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
    // These locals own the converted text and live through the call, as OpenInf takes bare
    // pointers. Null is passed on as null, so a missing class still means no check.
    std::u16string name = FromA(FileName), cls = FromA(InfClass);
    return OpenInf(FileName ? name.c_str() : nullptr, InfClass ? cls.c_str() : nullptr, InfStyle, ErrorLine);
}

// Unknown and already closed handles are ignored. Lines and files obtained from the handle earlier
// are gone after this.
void WINAPI SetupCloseInfFile(HINF InfHandle) {
    InfFile* f = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Open().find(static_cast<const InfFile*>(InfHandle));
        if (it == Open().end()) return;
        f = const_cast<InfFile*>(*it);
        // Taken out of the set under the lock, before the delete: of two closes of one handle only
        // one finds it, and it is freed once.
        Open().erase(it);
    }
    delete f;
}

BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context) {
    // Must come before the call, because building a std::u16string from null is undefined.
    if (!Section) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string key = Key ? std::u16string(Key) : std::u16string();
    // The key goes as a pointer so that null (any line) stays distinct from an empty key, which
    // has to match.
    return FindFirst(InfHandle, Section, Key ? &key : nullptr, Context);
}

BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, PCSTR Section, PCSTR Key, PINFCONTEXT Context) {
    if (!Section) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string key = FromA(Key);
    return FindFirst(InfHandle, FromA(Section), Key ? &key : nullptr, Context);
}

BOOL WINAPI SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut) {
    // A null key matches any line, which makes this a plain step forward.
    return FindNextMatch(ContextIn, nullptr, ContextOut);
}

BOOL WINAPI SetupFindNextMatchLineW(PINFCONTEXT ContextIn, PCWSTR Key, PINFCONTEXT ContextOut) {
    std::u16string key = Key ? std::u16string(Key) : std::u16string();
    return FindNextMatch(ContextIn, Key ? &key : nullptr, ContextOut);
}

BOOL WINAPI SetupFindNextMatchLineA(PINFCONTEXT ContextIn, PCSTR Key, PINFCONTEXT ContextOut) {
    std::u16string key = FromA(Key);
    // The test is on Key, not on the converted text, since FromA gives an empty string for null
    // too.
    return FindNextMatch(ContextIn, Key ? &key : nullptr, ContextOut);
}

BOOL WINAPI SetupGetLineByIndexW(HINF InfHandle, PCWSTR Section, DWORD Index, PINFCONTEXT Context) {
    // Rejected here because ByIndex takes the name as a string and cannot see a null.
    if (!Section) return Fail(ERROR_INVALID_PARAMETER);
    return ByIndex(InfHandle, Section, Index, Context);
}

BOOL WINAPI SetupGetLineByIndexA(HINF InfHandle, PCSTR Section, DWORD Index, PINFCONTEXT Context) {
    if (!Section) return Fail(ERROR_INVALID_PARAMETER);
    return ByIndex(InfHandle, FromA(Section), Index, Context);
}

LONG WINAPI SetupGetLineCountW(HINF InfHandle, PCWSTR Section) {
    // Failure is -1 here as in LineCount, since 0 is a valid count.
    if (!Section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return LineCount(InfHandle, Section);
}

LONG WINAPI SetupGetLineCountA(HINF InfHandle, PCSTR Section) {
    if (!Section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return LineCount(InfHandle, FromA(Section));
}

// The key is not counted, so a bare key= gives 0 without setting an error; 0 for a bad context
// comes with ERROR_INVALID_PARAMETER.
DWORD WINAPI SetupGetFieldCount(PINFCONTEXT Context) {
    const InfLine* l = LineOf(Context);
    if (!l) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<DWORD>(l->fields.size());
}

BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, PWSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize) {
    const InfLine* l = LineOf(Context);
    std::u16string text;
    // A bad context and a field beyond the last give the same error. Field 0 is the key and passes
    // on a valid line.
    if (!l || !FieldText(*l, FieldIndex, text)) return Fail(ERROR_INVALID_PARAMETER);
    return CopyTextOut(text, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetStringFieldA(PINFCONTEXT Context, DWORD FieldIndex, PSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize) {
    const InfLine* l = LineOf(Context);
    std::u16string text;
    if (!l || !FieldText(*l, FieldIndex, text)) return Fail(ERROR_INVALID_PARAMETER);
    // The char buffer picks the ANSI overload, so the sizes here are bytes.
    return CopyTextOut(text, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue) {
    const InfLine* l = LineOf(Context);
    std::u16string text;
    if (!l || !IntegerValue || !FieldText(*l, FieldIndex, text)) return Fail(ERROR_INVALID_PARAMETER);
    std::string a = plat::ToUtf8(text);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8 and 10 is 10.
    long long v = std::strtoll(a.c_str(), &end, 0);
    // The whole field has to be a number: empty text, 12x and values beyond long long are refused,
    // and *IntegerValue is left alone.
    if (a.empty() || !end || *end || errno) return Fail(ERROR_INVALID_DATA);
    *IntegerValue = static_cast<INT>(v);
    return TRUE;
}

BOOL WINAPI SetupGetLineTextW(PINFCONTEXT Context, HINF InfHandle, PCWSTR Section, PCWSTR Key, PWSTR ReturnBuffer,
                              DWORD ReturnBufferSize, PDWORD RequiredSize) {
    std::u16string section = Section ? std::u16string(Section) : std::u16string();
    std::u16string key = Key ? std::u16string(Key) : std::u16string();
    const InfLine* l = TextLine(Context, InfHandle, Section ? &section : nullptr, Key ? &key : nullptr);
    // TextLine or the FindFirst it calls has already set the last error.
    if (!l) return FALSE;
    return CopyTextOut(LineText(*l), ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetLineTextA(PINFCONTEXT Context, HINF InfHandle, PCSTR Section, PCSTR Key, PSTR ReturnBuffer,
                              DWORD ReturnBufferSize, PDWORD RequiredSize) {
    std::u16string section = FromA(Section), key = FromA(Key);
    // Without a context both names are required; passing null for a missing one lets TextLine
    // refuse it instead of searching for an empty name.
    const InfLine* l = TextLine(Context, InfHandle, Section ? &section : nullptr, Key ? &key : nullptr);
    if (!l) return FALSE;
    return CopyTextOut(LineText(*l), ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupEnumInfSectionsW(HINF InfHandle, UINT Index, PWSTR Buffer, UINT Size, UINT* SizeNeeded) {
    return EnumSection(InfHandle, Index, Buffer, Size, SizeNeeded);
}

BOOL WINAPI SetupEnumInfSectionsA(HINF InfHandle, UINT Index, PSTR Buffer, UINT Size, UINT* SizeNeeded) {
    return EnumSection(InfHandle, Index, Buffer, Size, SizeNeeded);
}

}  // extern "C"

extern "C" {

BOOL WINAPI SetupGetTargetPathW(HINF InfHandle, PINFCONTEXT InfContext, PCWSTR Section, PWSTR ReturnBuffer,
                                DWORD ReturnBufferSize, PDWORD RequiredSize) {
    std::u16string section = Section ? std::u16string(Section) : std::u16string(), path;
    // A null section is allowed: the answer is then the DefaultDestDir folder, or System32 without
    // one.
    if (!TargetPath(InfHandle, InfContext, Section ? &section : nullptr, path)) return FALSE;
    return CopyTextOut(path, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetTargetPathA(HINF InfHandle, PINFCONTEXT InfContext, PCSTR Section, PSTR ReturnBuffer,
                                DWORD ReturnBufferSize, PDWORD RequiredSize) {
    std::u16string section = FromA(Section), path;
    // On failure the error comes from TargetPath, and neither the buffer nor RequiredSize is
    // written.
    if (!TargetPath(InfHandle, InfContext, Section ? &section : nullptr, path)) return FALSE;
    return CopyTextOut(path, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

}  // extern "C"
