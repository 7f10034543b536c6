// The print host's command line, the machine it prepares and the job it prints.
#include <winddiui.h>
#include <winspool.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plat/test_ext.h"
#include "plat/test_print.h"
#include "printhost.h"
#include "settings.h"

namespace printhost {

namespace {

// Turns a command line into Options, sets up the driver and printer on the machine, draws the
// inputs into a printer DC and copies the job's spooled bytes to a file. Print runs the steps in
// order: Prepare, then BuildDevMode, which needs the installed driver and printer, then the
// document itself. Public fields given with --set pass through the driver's merge, while private
// and --raw fields are written into its result. Failing steps leave their reason in one error
// string and Print returns 1.
const char16_t kDriver[] = u"Qov Plenaro R2760";
// The closing backslash is needed: file names are appended directly, and Prepare makes one folder
// for each backslash after the drive.
const char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
// The files Prepare copies into the driver folder. Two of them are also named when the driver is
// added, and Jorrel.dll is loaded again by BuildDevMode.
const char* const kModules[] = {"Lumsey.dll", "Jorrel.dll", "Kelbrin.dll", "Mistlan.dll", "Hollant.dll",
                                "Perrock.dll", "Rendolf.dll", "Nettrin.dll"};

// Returns false in every case, so a caller can store the reason and give up in one expression. A
// null error just drops the text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Has to be called right after the failing call, before another one changes the thread's last
// error.
std::string LastError(const std::string& what) { return what + " failed (" + std::to_string(GetLastError()) + ")"; }

// Public DEVMODE fields by name with the dmFields bit they set.
struct PublicField {
    const char* name;
    size_t offset;
    DWORD bit;
};
// The same table serves KnownField and BuildDevMode, so a new row is accepted on the command line
// and applied without further code.
const PublicField kPublic[] = {
    {"dmOrientation", offsetof(DEVMODEW, dmOrientation), DM_ORIENTATION},
    {"dmPaperSize", offsetof(DEVMODEW, dmPaperSize), DM_PAPERSIZE},
    {"dmScale", offsetof(DEVMODEW, dmScale), DM_SCALE},
    {"dmCopies", offsetof(DEVMODEW, dmCopies), DM_COPIES},
    {"dmDefaultSource", offsetof(DEVMODEW, dmDefaultSource), DM_DEFAULTSOURCE},
    {"dmPrintQuality", offsetof(DEVMODEW, dmPrintQuality), DM_PRINTQUALITY},
    {"dmDuplex", offsetof(DEVMODEW, dmDuplex), DM_DUPLEX},
    {"dmYResolution", offsetof(DEVMODEW, dmYResolution), DM_YRESOLUTION},
    {"dmCollate", offsetof(DEVMODEW, dmCollate), DM_COLLATE},
};

// Private settings by name (32-bit fields of the driver's DEVMODE).
struct PrivateField {
    const char* name;
    size_t offset;
};
// The first argument is the name used on the command line, the second the path of the member
// inside DriverDevMode.
#define PF(name, member) {name, offsetof(DriverDevMode, member)}
// Names here must stay different from those in kPublic, since BuildDevMode looks through both
// tables. Duplex, for instance, is the private setting and dmDuplex the public field.
const PrivateField kPrivate[] = {
    PF("Nup", s.Layout.Nup), PF("PageOrder", s.Layout.PageOrder), PF("Separator", s.Layout.Separator),
    PF("Booklet", s.Layout.Booklet), PF("BindingState", s.Layout.BindingState), PF("Duplex", s.Layout.Duplex),
    PF("BindingPosition", s.Layout.BindingPosition), PF("MarginInch", s.Layout.MarginInch),
    PF("FrontMargin", s.Layout.FrontMargin), PF("BackMargin", s.Layout.BackMargin),
    PF("Rotate180", s.Layout.Rotate180), PF("Zoom", s.Job.Zoom), PF("FitToPage", s.Job.FitToPage),
    PF("OutputSizeDiffers", s.Job.OutputSizeDiffers), PF("OutputSize", s.Job.OutputSize),
    PF("PaintHost", s.Job.PaintHost), PF("GraphicEnhancedMode", s.Job.GraphicEnhancedMode),
    PF("Cover", s.Job.Cover), PF("CoverSource", s.Job.CoverSource), PF("Orientation", s.Job.Orientation),
    PF("SavedOrientation", s.Job.SavedOrientation), PF("OriginalSize", s.Job.OriginalSize),
    PF("SecurityPrint", s.Auth.SecurityPrint), PF("TonerSave", s.Quality.TonerSave),
    PF("Density", s.Quality.Density), PF("MediaType", s.Job.MediaType), PF("OutputTray", s.Job.OutputTray),
    PF("Shift", s.Job.Shift), PF("RotateSort", s.Job.RotateSort), PF("DuplexUnit", s.Options.DuplexUnit),
    PF("FaxItem", s.Fax.Item), PF("Collate", Collate), PF("ReverseOrder", ReverseOrder),
};
#undef PF

// Names must match exactly, with case. The check is made while parsing because BuildDevMode passes
// over a name it does not find without a word.
bool KnownField(const std::string& name) {
    for (const auto& f : kPublic)
        if (name == f.name) return true;
    for (const auto& f : kPrivate)
        if (name == f.name) return true;
    return false;
}

// Base 0 lets the prefix choose the base: 16, 0x10 and 020 all give 16. The text must be used up
// to its end, so 12a is refused, and *v is changed only on success.
bool ParseLong(const std::string& text, long* v) {
    if (text.empty()) return false;
    char* end = nullptr;
    long x = std::strtol(text.c_str(), &end, 0);
    if (*end) return false;
    *v = x;
    return true;
}

bool ParseData(const std::string& item, PrinterDataValue* out, std::string* error) {
    // The first equals sign ends the name and the first colon after it ends the kind, so the value
    // may hold both. Note=text:a:b=c gives the name Note, the kind text and the value a:b=c.
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return Fail(error, "--data NAME=KIND:VALUE");
    out->name = Utf16(item.substr(0, eq));
    std::string v = item.substr(eq + 1);
    size_t colon = v.find(':');
    // Without a colon the kind is empty and the item is refused by the last branch below.
    std::string kind = colon == std::string::npos ? "" : v.substr(0, colon), val = v.substr(colon + 1);
    out->bytes.clear();
    if (kind == "dword") {
        long n;
        if (!ParseLong(val, &n)) return Fail(error, "bad dword " + val);
        DWORD d = static_cast<DWORD>(n);
        out->type = REG_DWORD;
        // The bytes go in memory order, low byte first on x64: 258 becomes 02 01 00 00.
        out->bytes.assign(reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 4);
    } else if (kind == "hex") {
        out->type = REG_BINARY;
        // An odd count would leave the last byte with one digit. No digits at all are accepted and
        // give an empty value.
        if (val.size() % 2) return Fail(error, "odd hex digits");
        for (size_t i = 0; i < val.size(); i += 2) {
            long b;
            // Each pair is read as its own number, so 0aff gives the bytes 0A and FF. A pair such
            // as zz fails because parsing stops at the x of the prefix.
            if (!ParseLong("0x" + val.substr(i, 2), &b)) return Fail(error, "bad hex " + val);
            out->bytes.push_back(static_cast<uint8_t>(b));
        }
    } else if (kind == "file") {
        out->type = REG_BINARY;
        std::ifstream in(val, std::ios::binary);
        if (!in) return Fail(error, "cannot read " + val);
        out->bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else if (kind == "text") {
        out->type = REG_SZ;
        std::u16string t = Utf16(val);
        // The terminating zero belongs to a REG_SZ value, hence the one extra unit: A4 takes three
        // units, six bytes.
        out->bytes.assign(reinterpret_cast<const uint8_t*>(t.c_str()),
                          reinterpret_cast<const uint8_t*>(t.c_str() + t.size() + 1));
    } else {
        return Fail(error, "data kind must be dword, hex, file or text");
    }
    return true;
}

std::u16string OwnFolder() {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string p(path, n);
    size_t slash = p.find_last_of(u"\\/");
    // The slash is kept so that a file name can be appended directly.
    return slash == std::u16string::npos ? u"" : p.substr(0, slash + 1);
}

template <class T>
T Bind(HMODULE m, const char* name) {
    // A missing export gives null, which the caller has to test before the call.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

bool IsPicture(const std::vector<uint8_t>& d) {
    // The sizes are tested first, so short or empty data is not read past its end. A drawing
    // script must not begin with P1 or P4, or it is taken for a PBM picture.
    return (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) ||
           (d.size() >= 2 && d[0] == 'P' && (d[1] == '1' || d[1] == '4'));
}

}  // namespace

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    // The first call only measures. With the length given no terminating zero is counted, and
    // empty text gives 0 and skips the second call.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    out.resize(n);
    if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string Usage() {
    // Option names and defaults stand here as plain text, so a change in ParseCommandLine has to
    // be repeated by hand.
    return "usage: printhost [options] -o STREAM INPUT...\n"
           "  INPUT                 a PBM or PNG page, or a drawing script (one or more pages)\n"
           "  -o STREAM             file that receives the job's spooled bytes\n"
           "  --printer NAME        printer (default \"Qov Plenaro R2760\")\n"
           "  --port NAME           the printer's port (default IP_127.0.0.1)\n"
           "  --raw FIELD=VALUE     a public field written past the driver's merge\n"
           "  --set FIELD=VALUE     a DEVMODE field: dmPaperSize, dmOrientation, dmPrintQuality, ... or a\n"
           "                        private setting such as Nup, PageOrder, Duplex, Booklet, Zoom\n"
           "  --data NAME=KIND:VAL  printer data; KIND dword, hex, file or text\n"
           "  --ini SEC.KEY=VALUE   a value of the driver's Sarvik.ini\n"
           "  --doc NAME            document name\n"
           "  --abort               abort the document after its pages\n"
           "  --no-devmode          open the printer DC without a DEVMODE\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, Options* out, std::string* error) {
    // Everything is gathered in a local object and moved out at the end, so a refused command line
    // leaves *out as it was. Of a repeated single option the last one counts; fields, data, ini
    // values and inputs add up.
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index forward, so the value is not looked at again as an option.
        // The next argument is taken even if it begins with a hyphen.
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) return Fail(error, a + " needs a value");
            *v = args[++i];
            return true;
        };
        std::string v;
        if (a == "-o") {
            if (!value(&o.stream)) return false;
        } else if (a == "--printer") {
            if (!value(&v)) return false;
            o.printer = Utf16(v);
        } else if (a == "--port") {
            if (!value(&v)) return false;
            o.port = Utf16(v);
        } else if (a == "--doc") {
            if (!value(&v)) return false;
            o.docName = Utf16(v);
        } else if (a == "--set" || a == "--raw") {
            if (!value(&v)) return false;
            size_t eq = v.find('=');
            Field f;
            // The number is checked before the name, and an empty name is caught by KnownField.
            if (eq == std::string::npos || !ParseLong(v.substr(eq + 1), &f.value)) return Fail(error, "--set FIELD=NUMBER");
            f.name = v.substr(0, eq);
            if (!KnownField(f.name)) return Fail(error, "unknown field " + f.name);
            f.raw = a == "--raw";
            o.fields.push_back(f);
        } else if (a == "--data") {
            if (!value(&v)) return false;
            PrinterDataValue d;
            if (!ParseData(v, &d, error)) return false;
            o.data.push_back(std::move(d));
        } else if (a == "--ini") {
            if (!value(&v)) return false;
            // The first dot ends the section, so a section name cannot hold one, but a value can.
            // Page.Tray=2.5 has its dot at 4 and its equals sign at 9, which gives Page, Tray and
            // 2.5.
            size_t dot = v.find('.'), eq = v.find('=');
            if (dot == std::string::npos || eq == std::string::npos || eq < dot || dot == 0)
                return Fail(error, "--ini SECTION.KEY=VALUE");
            o.ini.push_back({Utf16(v.substr(0, dot)), Utf16(v.substr(dot + 1, eq - dot - 1)), Utf16(v.substr(eq + 1))});
        } else if (a == "--abort") {
            o.abort = true;
        } else if (a == "--no-devmode") {
            o.noDevMode = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Fail(error, "unknown option " + a);
        } else {
            // Inputs keep their order, which is the order of the pages. A single hyphen also lands
            // here, as options need more than one character.
            o.inputs.push_back(a);
        }
    }
    // The stream is the only thing required; without inputs Print starts and ends a document that
    // has no pages.
    if (o.stream.empty()) return Fail(error, "no -o STREAM");
    *out = std::move(o);
    return true;
}

bool Prepare(const Options& o, std::string* error) {
    HANDLE h = nullptr;
    // A printer that opens is taken as a sign that the driver is installed, and the copying is
    // skipped. Changed modules beside the program therefore do not reach a machine where the
    // printer already exists.
    if (!OpenPrinterW(const_cast<LPWSTR>(o.printer.c_str()), &h, nullptr)) {
        std::u16string own = OwnFolder();
        std::u16string folder = kDriverFolder;
        // The search starts at 3 to pass the backslash of the drive. Each parent is made before
        // its child, and the result is ignored because most folders may exist already.
        for (size_t at = folder.find(u'\\', 3); at != std::u16string::npos; at = folder.find(u'\\', at + 1))
            CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
        for (const char* m : kModules) {
            std::u16string name = Utf16(m);
            std::u16string from = own + name, to = std::u16string(kDriverFolder) + name;
            // A module that is not beside the program is left out without an error.
            if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            // FALSE lets the copy replace a file that is already there.
            if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return Fail(error, LastError("copying " + std::string(m)));
        }
        if (!PlatTestAddDriver(kDriver, u"Lumsey.dll", u"Jorrel.dll", nullptr, nullptr))
            return Fail(error, "cannot install the driver");
    } else {
        ClosePrinter(h);
    }
    if (!PlatTestAddPrinter(o.printer.c_str(), kDriver, nullptr, o.port.c_str()))
        return Fail(error, "cannot install the printer");
    if (!o.data.empty()) {
        // A handle opened without defaults carries only the right to use the printer, and setting
        // its data needs more.
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(const_cast<LPWSTR>(o.printer.c_str()), &h, &def)) return Fail(error, LastError("OpenPrinter"));
        for (const auto& d : o.data) {
            DWORD r = SetPrinterDataW(h, const_cast<LPWSTR>(d.name.c_str()), d.type, const_cast<uint8_t*>(d.bytes.data()),
                                      static_cast<DWORD>(d.bytes.size()));
            // SetPrinterData returns its error code directly, so the message uses r and not
            // GetLastError.
            if (r != ERROR_SUCCESS) {
                ClosePrinter(h);
                return Fail(error, "SetPrinterData failed (" + std::to_string(r) + ")");
            }
        }
        ClosePrinter(h);
    }
    // The full path matters: the profile functions look for a bare file name in the Windows
    // folder.
    std::u16string ini = std::u16string(kDriverFolder) + u"Sarvik.ini";
    for (const auto& v : o.ini)
        if (!WritePrivateProfileStringW(v.section.c_str(), v.key.c_str(), v.value.c_str(), ini.c_str()))
            return Fail(error, LastError("writing Sarvik.ini"));
    return true;
}

// The driver's defaults are taken first, the public fields written over them, the result merged by
// the driver, and the remaining fields written last. *dm is set only on success.
bool BuildDevMode(const Options& o, std::vector<uint8_t>* dm, std::string* error) {
    std::u16string path = std::u16string(kDriverFolder) + u"Jorrel.dll";
    // Loads the installed copy in the driver folder, which is why Prepare has to run first.
    HMODULE ui = LoadLibraryW(path.c_str());
    if (!ui) return Fail(error, LastError("loading Jorrel.dll"));
    auto convert = Bind<PFN_DrvConvertDevMode>(ui, "DrvConvertDevMode");
    auto sheets = Bind<PFN_DrvDocumentPropertySheets>(ui, "DrvDocumentPropertySheets");
    bool ok = false;
    std::vector<uint8_t> def(DRIVER_DEVMODE_SIZE), out(DRIVER_DEVMODE_SIZE);
    LONG size = DRIVER_DEVMODE_SIZE;
    if (convert && sheets &&
        convert(const_cast<LPWSTR>(o.printer.c_str()), nullptr, reinterpret_cast<PDEVMODEW>(def.data()), &size,
                CDM_DRIVER_DEFAULT)) {
        auto* in = reinterpret_cast<DEVMODEW*>(def.data());
        // Cleared so that the bits name only the fields written below and not everything in the
        // defaults.
        in->dmFields = 0;
        // An A4 portrait page at 600 dpi unless the options say otherwise.
        std::vector<Field> fields = {{"dmPaperSize", DMPAPER_A4}, {"dmOrientation", DMORIENT_PORTRAIT},
                                     {"dmPrintQuality", 600}};
        // The options come after the defaults and a later write wins, so with --set
        // dmPrintQuality=300 the field gets 600 and then 300.
        fields.insert(fields.end(), o.fields.begin(), o.fields.end());
        for (const auto& f : fields)
            for (const auto& p : kPublic)
                if (f.name == p.name && !f.raw) {
                    short v = static_cast<short>(f.value);
                    std::memcpy(def.data() + p.offset, &v, 2);
                    in->dmFields |= p.bit;
                }
        HANDLE h = nullptr;
        if (OpenPrinterW(const_cast<LPWSTR>(o.printer.c_str()), &h, nullptr)) {
            // The missing DM_IN_PROMPT and the null first argument below ask for the merge without
            // showing any sheet.
            DOCUMENTPROPERTYHEADER hdr{sizeof hdr, 0, h, const_cast<LPWSTR>(o.printer.c_str()), in,
                                       reinterpret_cast<PDEVMODEW>(out.data()), DRIVER_DEVMODE_SIZE,
                                       DM_IN_BUFFER | DM_OUT_BUFFER};
            ok = sheets(nullptr, reinterpret_cast<LPARAM>(&hdr)) > 0;
            ClosePrinter(h);
        }
    }
    // The two function pointers are dead after this, so both calls must come before it. Every path
    // after the load passes here.
    FreeLibrary(ui);
    if (!ok) return Fail(error, "the driver gave no DEVMODE");
    // Written after the merge, so the driver has no chance to correct these values. For a private
    // name --set and --raw do the same.
    for (const auto& f : o.fields) {
        for (const auto& p : kPrivate)
            if (f.name == p.name) {
                LONG v = static_cast<LONG>(f.value);
                std::memcpy(out.data() + p.offset, &v, 4);
            }
        for (const auto& p : kPublic)
            if (f.name == p.name && f.raw) {
                // The bit is set as well, so the field counts as given in the final DEVMODE.
                short v = static_cast<short>(f.value);
                std::memcpy(out.data() + p.offset, &v, 2);
                reinterpret_cast<DEVMODEW*>(out.data())->dmFields |= p.bit;
            }
    }
    *dm = std::move(out);
    return true;
}

int Print(const Options& o, std::string* error) {
    if (!Prepare(o, error)) return 1;
    std::vector<uint8_t> dm;
    if (!o.noDevMode && !BuildDevMode(o, &dm, error)) return 1;
    // With --no-devmode the vector is still empty and CreateDC gets null, which leaves the choice
    // to the printer's defaults.
    HDC dc = CreateDCW(nullptr, o.printer.c_str(), nullptr, dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()));
    if (!dc) return Fail(error, LastError("CreateDC")), 1;
    DOCINFOW di{sizeof di, o.docName.c_str(), nullptr, nullptr, 0};
    // The result is the job number, needed again below to find the spooled bytes.
    int job = StartDocW(dc, &di);
    bool ok = job > 0;
    if (!ok) Fail(error, LastError("StartDoc"));
    for (size_t i = 0; ok && i < o.inputs.size(); ++i) {
        const std::string& input = o.inputs[i];
        std::ifstream in(input, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        // The iterators read past the stream object and do not set its state, so this is true when
        // the file could not be opened. An empty file that opens goes on as a script.
        if (!in && data.empty()) {
            ok = Fail(error, "cannot read " + input);
            break;
        }
        if (StartPage(dc) <= 0) {
            ok = Fail(error, LastError("StartPage"));
            break;
        }
        if (IsPicture(data)) {
            Image img;
            // Drawn 1:1 from the printable area's origin; GDI cuts it to the area.
            ok = ReadImage(data.data(), data.size(), &img, error) &&
                 DrawImage(dc, img, 0, 0, img.width, img.height, SRCCOPY, error);
        } else {
            Script script;
            // A bare file name has no parent folder, so a dot is passed for it; pages/a.txt gives
            // pages.
            std::string base = std::filesystem::path(input).parent_path().string();
            ok = ParseScript(std::string(data.begin(), data.end()), &script, error) &&
                 DrawScript(dc, script, base.empty() ? "." : base, error,
                            dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()));
        }
        // A page whose drawing failed is not ended, since the whole document is aborted below.
        if (ok && EndPage(dc) <= 0) ok = Fail(error, LastError("EndPage"));
    }
    if (job > 0) {
        // A failed document is aborted just as with --abort. A failing AbortDoc is reported only
        // if nothing failed before, so the first reason is kept.
        if (o.abort || !ok) {
            if (AbortDoc(dc) <= 0 && ok) ok = Fail(error, LastError("AbortDoc"));
        } else if (EndDoc(dc) <= 0) {
            ok = Fail(error, LastError("EndDoc"));
        }
    }
    DeleteDC(dc);
    // The job's spooled bytes (an aborted job has none).
    std::ofstream stream(o.stream, std::ios::binary | std::ios::trunc);
    char path[4096];
    if (job > 0 && PlatTestJobDataPath(static_cast<DWORD>(job), path, sizeof path)) {
        std::ifstream spooled(path, std::ios::binary);
        if (spooled) stream << spooled.rdbuf();
    }
    stream.close();
    // Tested after closing, because buffered bytes may fail to reach the disk only then.
    if (!stream) ok = Fail(error, "cannot write " + o.stream);
    return ok ? 0 : 1;
}

}  // namespace printhost
