#pragma once
// Calls the codec's exports the way its users do and collects result code, output and terminator.
#include <gtest/gtest.h>

#include <string>

#include <ksvcodec.h>

#include "machine.h"
#include "plat/test_crypto.h"

namespace codec_test {

template <class Unit>
struct Out {
    INT rc = -1;
    std::basic_string<Unit> text;  // the counted result
    INT len = -1;
    bool terminated = false;       // a zero unit right behind the counted result
    bool buffer = false;           // a buffer was handed out
};

// A fresh machine; each test ends with no more crypto handles open than it began with.
class CryptoHandlesTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        baseline_ = PlatTestCryptoOpenHandles();
    }
    void TearDown() override {
        EXPECT_EQ(PlatTestCryptoOpenHandles(), baseline_) << "crypto handles left open";
        MachineTest::TearDown();
    }
    DWORD baseline_ = 0;
};

// fn(in, inLen, &out, &outLen) with 8-bit or UTF-16 input and output.
template <class OutUnit, class InUnit, class Fn>
Out<OutUnit> Call(Fn fn, const std::basic_string<InUnit>& in, INT inLen = -2) {
    Out<OutUnit> r;
    OutUnit* out = nullptr;
    r.rc = fn(in.data(), inLen == -2 ? INT(in.size()) : inLen, &out, &r.len);
    r.buffer = out != nullptr;
    if (r.rc == KSVCODEC_SUCCESS && out && r.len >= 0) {
        r.text.assign(out, size_t(r.len));
        r.terminated = out[r.len] == 0;
    }
    KsvCodecFree(out);
    return r;
}

template <class Fn>
Out<char> Call8(Fn fn, const std::string& in, INT inLen = -2) {
    return Call<char, char>(fn, in, inLen);
}

// A password export: fn(text, len, key, keyLen, &out, &outLen).
template <class Unit, class Fn>
Out<Unit> CallCipher(Fn fn, const std::basic_string<Unit>& text, const std::basic_string<Unit>& key) {
    Out<Unit> r;
    Unit* out = nullptr;
    r.rc = fn(text.data(), INT(text.size()), key.data(), INT(key.size()), &out, &r.len);
    r.buffer = out != nullptr;
    if (r.rc == KSVCODEC_SUCCESS && out && r.len >= 0) {
        r.text.assign(out, size_t(r.len));
        r.terminated = out[r.len] == 0;
    }
    KsvCodecFree(out);
    return r;
}

}  // namespace codec_test
