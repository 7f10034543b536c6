// The shipped codec library exports its 23 functions and its entry, no C++ symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules.h"

namespace {

// The expected list is the whole export table, so a missing name fails the test just as an extra
// one does. A newly exported function must be added here too.
TEST(Exports, CodecExportsOnlyItsInterface) {
    std::vector<std::string> want = {
        "DllMain", "KsvBase64Encode", "KsvCodecFree", "KsvIsValidPasswordA", "KsvIsValidPasswordW",
        "KsvMBCSToUTF8", "KsvMBCSToWCS", "KsvMD5Decrypt", "KsvMD5Encrypt", "KsvPasswordDecryptWithDateA",
        "KsvPasswordDecryptWithDateW", "KsvPasswordDecryptWithStringA", "KsvPasswordDecryptWithStringW",
        "KsvPasswordEncryptWithDateA", "KsvPasswordEncryptWithDateW", "KsvPasswordEncryptWithStringA",
        "KsvPasswordEncryptWithStringW", "KsvURLEncode", "KsvUTF8ToMBCS", "KsvUTF8ToWCS", "KsvWCSToMBCS",
        "KsvWCSToUTF8", "KsvXMLDecode", "KsvXMLEncode",
    };
    // The vectors are compared element by element, so the order counts. Sorting lets the names
    // above stand in any order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(plenaro_test::ExportedNames("Hollant.dll"), want);
}

}  // namespace
