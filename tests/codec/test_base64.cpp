// KsvBase64Encode against python3's base64 over random inputs of many lengths.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "calls.h"
#include "machine.h"
#include "oracle.h"

namespace {

using namespace codec_test;

// Compares the encoder with python3's output, with a few fixed pairs, and at the edges of its
// arguments. The python comparison sends the inputs through one framed run and matches results by
// index.
class Base64Test : public plenaro_test::MachineTest {};

TEST_F(Base64Test, MatchesPythonOverManyLengths) {
    // The fixed seed repeats the same bytes on each run.
    std::mt19937 rng(64);
    std::vector<std::string> inputs;
    for (size_t n = 0; n <= 100; ++n) inputs.push_back(RandomBytes(rng, n));
    // These lengths leave remainders 0, 1, 2, 1 and 2 when divided by 3.
    for (size_t n : {1023u, 1024u, 1025u, 65536u, 1000001u}) inputs.push_back(RandomBytes(rng, n));
    inputs.push_back(std::string(3000, '\0'));
    inputs.push_back(std::string(3001, '\xFF'));
    auto expected = Unframe(Python(std::string(kPythonFraming) +
                                       "import base64\n"
                                       "for b in items(): put(base64.b64encode(b))\n",
                                   Frame(inputs)));
    // Must stop here on a mismatch, since a failed python run would make expected[i] read past the
    // end.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto r = Call8(KsvBase64Encode, inputs[i]);
        ASSERT_EQ(r.rc, KSVCODEC_SUCCESS) << inputs[i].size();
        ASSERT_EQ(r.text, expected[i]) << "length " << inputs[i].size();
        // Rounds up to whole groups of three: 1024 bytes give 342 groups, so 1368 characters.
        EXPECT_EQ(size_t(r.len), (inputs[i].size() + 2) / 3 * 4);
        if (!inputs[i].empty()) {
            EXPECT_TRUE(r.terminated) << inputs[i].size();
        }
    }
}

TEST_F(Base64Test, PaddingByRemainder) {
    // The last pair reaches the two symbols: FB FF splits into 62, 63 and 60, giving "+/8" and one
    // pad.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"abcde", "YWJjZGU="}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Call8(KsvBase64Encode, in).text, out) << in;
}

TEST_F(Base64Test, EmptyInputAndBadArguments) {
    // A marker that is only compared, proving that an empty input leaves the pointer untouched.
    LPSTR out = reinterpret_cast<LPSTR>(0x1);
    INT len = 77;
    EXPECT_EQ(KsvBase64Encode("abc", 0, &out, &len), KSVCODEC_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out, reinterpret_cast<LPSTR>(0x1)) << "no buffer for an empty input";

    out = nullptr;
    len = 77;
    EXPECT_EQ(KsvBase64Encode("abc", -1, &out, &len), KSVCODEC_ERROR);
    // A negative length still resets the count from 77 to 0.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KsvBase64Encode("abc", INT_MIN, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvBase64Encode(nullptr, 3, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvBase64Encode("abc", 3, nullptr, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvBase64Encode("abc", 3, &out, nullptr), KSVCODEC_ERROR);
    EXPECT_EQ(out, nullptr);
    // Freeing null must be accepted.
    KsvCodecFree(nullptr);
}

}  // namespace
