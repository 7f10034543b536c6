// The encoder library exports its nine functions and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules.h"

namespace {

TEST(Exports, EncoderExportsOnlyItsInterface) {
    std::vector<std::string> want = {
        "FaxEncodeFree", "FaxEncodeInit", "FaxEncodeOut", "LeftRotateOut", "RotateInit", "RotateOut",
        "TiffEncodeFree", "TiffEncodeInit", "TiffEncodeOut",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(plenaro_test::ExportedNames("Mistlan.dll"), want);
}

}  // namespace
