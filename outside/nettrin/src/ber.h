#pragma once
// BER encoding of SNMP v1/v2c GET requests and decoding of their replies. Every read stays
// inside the datagram it is given.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nettrin {

using Oid = std::vector<uint32_t>;

constexpr size_t kMaxOidArcs = 128;

// Dotted OID text (an optional leading dot) into arcs: 2..128 arcs below 2^32, the first 0..2,
// the second below 40 under 0 and 1.
bool ParseOidText(std::u16string_view text, Oid& out);

std::vector<uint8_t> EncodeGetRequest(int version, std::string_view community, int32_t requestId, const Oid& oid);

// What a datagram is to the get that waits for it.
enum class ReplyKind {
    Garbage,  // not a well-formed SNMP message up to its request id
    Foreign,  // a message, but not the reply to this request (version, community, PDU, id)
    Faulty,   // our request id, but malformed after it
    Good,
};

struct Reply {
    int64_t errorStatus = 0;
    int64_t errorIndex = 0;
    Oid name;                    // of the one variable binding
    uint8_t valueTag = 0;
    const uint8_t* value = nullptr;  // inside the datagram
    size_t valueLength = 0;
    size_t bindings = 0;
};

ReplyKind DecodeReply(const uint8_t* data, size_t length, int version, std::string_view community,
                      int32_t requestId, Reply& out);

struct Value {
    WORD type = 0;
    LONGLONG number = 0;
    std::u16string text;
    bool hasText = false;
};

// The reply's value for the requested object: 0, or the Win32 error the get reports.
DWORD ConvertReply(const Reply& reply, const Oid& requested, Value& out);

// OCTET STRING bytes as the device's text (UTF-8, else code page 932): 0 or
// ERROR_NO_UNICODE_TRANSLATION.
DWORD DecodeDeviceText(const uint8_t* bytes, size_t length, std::u16string& out);

}  // namespace nettrin
