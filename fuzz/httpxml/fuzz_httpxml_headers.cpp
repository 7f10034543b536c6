// Reply header values and header blocks as a device may send them: the length is taken only from
// a plain decimal number, the type only from a whole known value, and no Authorization line is
// left in what the log receives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ksvnet.h"
#include "xmlnode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t a = in.find('\n');
    size_t b = a == std::string::npos ? std::string::npos : in.find('\n', a + 1);
    std::string length = in.substr(0, a);
    std::string type = a == std::string::npos ? "" : in.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string block = b == std::string::npos ? "" : in.substr(b + 1);
    length = length.c_str();  // header values end at a zero byte
    type = type.c_str();

    ReplyHeaderValues v = ReadReplyHeaders(length, type);
    if (v.hasLength) {
        if (length.empty()) abort();
        for (size_t i = 0; i < length.size(); ++i)
            if (!(length[i] >= '0' && length[i] <= '9') && !(i == 0 && (length[i] == '+' || length[i] == '-'))) abort();
        if (std::strtoll(length.c_str(), nullptr, 10) != (long long)v.length) abort();
    }
    if (v.type != 0 && v.type != 1 && v.type != 2 && v.type != 3 && v.type != 4 && v.type != 5 && v.type != 6 &&
        v.type != 7 && v.type != 8 && v.type != 100 && v.type != 101)
        abort();

    std::string logged = WithoutAuthorization(block);
    if (logged.size() > block.size()) abort();
    for (size_t pos = 0; pos < logged.size();) {
        size_t end = logged.find("\r\n", pos);
        std::string line = logged.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.size() >= 14 && EqualNoCase(line.data(), 14, "Authorization:", 14)) abort();
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    return 0;
}
