/*
 * Puts a built copy of the module where a driver would have it, resolves its entry points by name,
 * and runs the python script that plays the SNMP agent. A test fills a Nettrin table first, then
 * starts a Responder, whose port is known only from the first line the process prints, and hands
 * its address to the open call. The two converters carry text between UTF-8 on the test side and
 * UTF-16 at the module's interface.
 */
#include "nettrin_test.h"

#include "modules.h"

namespace nettrin_test {

using plenaro_test::Proc;

bool LoadNettrin(const std::filesystem::path& driveC, const std::filesystem::path& built, Nettrin& out) {
    auto folder = driveC / "Windows/System32/spool/drivers/x64/3";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(built, folder / "Nettrin.dll", std::filesystem::copy_options::overwrite_existing);
    out.module = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Nettrin.dll");
    if (!out.module) return false;
    out.open = Proc<PFN_SNMPOpenW>(out.module, "SNMPOpenW");
    out.get = Proc<PFN_SNMPGetW>(out.module, "SNMPGetW");
    out.release = Proc<PFN_SNMPReleaseValueW>(out.module, "SNMPReleaseValueW");
    out.close = Proc<PFN_SNMPClose>(out.module, "SNMPClose");
    out.setRetries = Proc<PFN_SNMPSetRetryCount>(out.module, "SNMPSetRetryCount");
    out.setTimeout = Proc<PFN_SNMPSetTimeOut>(out.module, "SNMPSetTimeOut");
    out.setWait = Proc<PFN_SNMPSetResponseWaitTime>(out.module, "SNMPSetResponseWaitTime");
    // setWait is left out of this check: a module without that export still loads and leaves the
    // pointer null. A false result here can still leave out.module set, and NettrinTest::TearDown
    // frees it.
    return out.open && out.get && out.release && out.close && out.setRetries && out.setTimeout;
}

bool Responder::Start(const std::filesystem::path& scratch, const std::string& mode, const std::string& args) {
    std::vector<std::string> argv = {"python3", std::string(PLENARO_SOURCE_DIR) + "/tests/nettrin/snmp_responder.py",
                                     mode};
    size_t pos = 0;
    while (pos < args.size()) {
        size_t sp = args.find(' ', pos);
        if (sp == std::string::npos) sp = args.size();
        if (sp > pos) argv.push_back(args.substr(pos, sp - pos));
        pos = sp + 1;
    }
    if (!process_.Start(argv, scratch / ("responder-" + mode + ".log"))) return false;
    if (!process_.WaitForOutput("\n", 10000)) return false;
    std::string out = process_.Output();
    // The first line has to read like "port 40123"; stoi then starts at the digits and stops at
    // the line break, giving 40123.
    if (out.rfind("port ", 0) != 0) return false;
    port_ = std::stoi(out.substr(5));
    return port_ > 0;
}

std::u16string Responder::Address() const { return Utf16("127.0.0.1:" + std::to_string(port_)); }

std::u16string Utf16(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so n counts no terminating zero and the string gets exactly
    // n units.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::u16string& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace nettrin_test
