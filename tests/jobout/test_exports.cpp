// The shipped library exports its own interface and nothing else: no test hook, no internal
// function, no C++ symbol of the standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules.h"

namespace {

TEST(Exports, ShippedLibraryExportsOnlyItsInterface) {
    std::vector<std::string> want = {
        "AllDeleteBookFileList", "BookletSend", "CalcPri", "ChkIPv4", "ChkIPv4W", "ClearPjlCmd",
        "ClearPjlCmdFAXBuffer", "CreatePjlCmdFAXBuffer", "DllMain", "EndPjlCmd", "FreePjlCmdFAXBuffer",
        "GetCurrentFolderAndModuleName", "GetDefBrowser", "GetDigest2", "GetDigestA2", "GetExecutable",
        "GetFileDataLength", "GetIPAdddress", "GetIPAdddressW", "GetMD5", "GetMyDocumentFolder",
        "GetPCIPAddressW", "GetServiceNo", "IPtoPCNameW", "InitPjlCmd", "InitializeImage", "LaunchProcess",
        "LaunchProcess_0", "LoadLibraryMyF", "LunchProcessActive", "MakeFolder", "ModSec", "Rotate180",
        "RotateLeftRightAngle", "RotateLeftRightOut", "SJIStoUTF16", "SJIStoUTF8", "SendBookletData",
        "SetForegroundWindow2", "SetLastDelimiterA", "SetLastDelimiterW", "SetPjlCmd", "SetPjlCmdEnd",
        "SetPjlCmdFAX", "SetPjlCmdFAXParam", "SetPjlCmdHeader", "SetPjlFaxCmd", "TerminateImage", "UTF16toSJIS",
        "UTF16toUTF8", "UTF8toUTF16", "XChgImage", "kMemAlloc", "kMemFree", "out_text_calc",
        "pridrvGetPrinterDriverFolder", "pridrvGetPrinterGUID", "pridrvLoadLibrary", "strLeft",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(plenaro_test::ExportedNames("Kelbrin.dll"), want);
    // The hooks live in the test build only.
    auto test = plenaro_test::ExportedNames("testbuild/Kelbrin.dll");
    EXPECT_NE(std::find(test.begin(), test.end(), "JobTestPjlContext"), test.end());
}

}  // namespace
