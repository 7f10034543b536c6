/*
 * Turns an SNMP GET into BER bytes and a reply datagram back into a typed value, working purely on
 * memory with no socket calls. A request is built from the inside out, since each length prefix
 * needs its finished content. A reply takes two steps: DecodeReply checks the framing and decides
 * whether the datagram answers this request, then ConvertReply turns the raw binding into a
 * number, text or a Windows error code. Between the two, the Reply points into the datagram, so
 * that buffer must stay alive and unchanged until the conversion is done.
 */
#include "ber.h"

#include "nettrin.h"

namespace nettrin {
namespace {

constexpr uint8_t kInteger = 0x02, kOctets = 0x04, kNull = 0x05, kOidTag = 0x06, kSequence = 0x30;
constexpr uint8_t kGetRequest = 0xA0, kResponse = 0xA2;
constexpr uint8_t kIpAddress = 0x40, kCounter32 = 0x41, kGauge32 = 0x42, kTimeTicks = 0x43, kOpaque = 0x44,
                  kNsap = 0x45, kCounter64 = 0x46, kUInteger32 = 0x47;
// A v2c agent sends these in place of a value while the error status stays 0, so ConvertReply has
// to recognise them by tag.
constexpr uint8_t kNoSuchObject = 0x80, kNoSuchInstance = 0x81, kEndOfMibView = 0x82;

// A bounded view of the datagram; every element read is checked against what is left.
struct Reader {
    const uint8_t* p;
    size_t left;

    // One element: single-byte tag, definite length (short or long form up to 4 bytes).
    bool Element(uint8_t& tag, Reader& content) {
        // The shortest element is two bytes; this check also keeps left - i from wrapping below.
        // On false the reader has not moved, though tag may already be written.
        if (left < 2) return false;
        tag = p[0];
        if ((tag & 0x1F) == 0x1F) return false;  // high tag numbers are not used by SNMP
        size_t i = 1, len = p[i++];
        if (len & 0x80) {
            size_t n = len & 0x7F;
            // The count is checked before any length byte is read. For 82 01 2C, n is 2 and the
            // loop yields 0x012C = 300.
            if (n == 0 || n > 4 || n > left - i) return false;  // indefinite or oversized length
            len = 0;
            for (size_t k = 0; k < n; ++k) len = (len << 8) | p[i++];
        }
        if (len > left - i) return false;
        content = Reader{p + i, len};
        p += i + len;
        left -= i + len;
        return true;
    }

    // An element with the wrong tag is still consumed, so callers give up on false rather than try
    // another tag.
    bool Expect(uint8_t want, Reader& content) {
        uint8_t tag;
        return Element(tag, content) && tag == want;
    }
};

// Two's complement content of 1..8 bytes.
bool SignedOf(const Reader& r, int64_t& out) {
    if (r.left == 0 || r.left > 8) return false;
    // Starting from all ones extends the sign of short content: FF 7F gives -129, while 00 80
    // gives 128.
    uint64_t v = (r.p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < r.left; ++i) v = (v << 8) | r.p[i];
    out = static_cast<int64_t>(v);
    return true;
}

// Non-negative content up to `max`; a leading zero byte may make room for the top bit.
bool UnsignedOf(const Reader& r, uint64_t max, uint64_t& out) {
    // A set top bit would mean a negative number, so 4294967295 has to arrive as 00 FF FF FF FF,
    // not as four bytes.
    if (r.left == 0 || r.left > 9 || (r.p[0] & 0x80)) return false;
    // Nine bytes fit in 64 bits only when the first is zero; otherwise the shifts would drop its
    // bits.
    if (r.left == 9 && r.p[0] != 0) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < r.left; ++i) v = (v << 8) | r.p[i];
    if (v > max) return false;
    out = v;
    return true;
}

bool Int32Element(Reader& r, int64_t& out) {
    Reader c;
    return r.Expect(kInteger, c) && SignedOf(c, out) && out >= INT32_MIN && out <= INT32_MAX;
}

// Decodes base-128 sub-identifiers, seven bits per byte, with the top bit set on all but the last
// byte. On false, out may hold the arcs read so far.
bool OidOf(const Reader& r, Oid& out) {
    out.clear();
    if (r.left == 0) return false;
    uint64_t v = 0;
    bool first = true, started = false;
    for (size_t i = 0; i < r.left; ++i) {
        uint8_t b = r.p[i];
        if (!started && b == 0x80) return false;  // non-minimal sub-identifier
        started = true;
        v = (v << 7) | (b & 0x7F);
        // The first sub-identifier packs two arcs and may reach 80 + 0xFFFFFFFF. Testing after
        // each byte also keeps v far from overflowing; later arcs get the tighter limit below.
        if (v > 0xFFFFFFFFull + 80) return false;
        if (b & 0x80) continue;
        if (first) {
            // Undoes 40 * first + second: 43 gives 1.3 and 1079 gives 2.999. Anything from 80 up
            // belongs to first arc 2, whose second arc may exceed 39.
            uint32_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            uint64_t rest = v - 40ull * a;
            if (rest > 0xFFFFFFFFull) return false;
            out.push_back(a);
            out.push_back(static_cast<uint32_t>(rest));
            first = false;
        } else {
            if (v > 0xFFFFFFFFull) return false;
            out.push_back(static_cast<uint32_t>(v));
        }
        if (out.size() > kMaxOidArcs) return false;
        v = 0;
        started = false;
    }
    return !started;  // the last byte must end a sub-identifier
}

void PutLength(std::vector<uint8_t>& out, size_t len) {
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
        return;
    }
    // Room for lengths below 2^32. Bytes are gathered lowest first and written in reverse, so 300
    // becomes 82 01 2C.
    uint8_t bytes[4];
    int n = 0;
    for (size_t v = len; v; v >>= 8) bytes[n++] = static_cast<uint8_t>(v);
    out.push_back(static_cast<uint8_t>(0x80 | n));
    while (n) out.push_back(bytes[--n]);
}

std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out{tag};
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<uint8_t> IntegerTlv(int64_t v) {
    std::vector<uint8_t> c;
    int n = 8;
    // Drop leading bytes that only repeat the sign.
    while (n > 1) {
        uint8_t top = static_cast<uint8_t>(v >> (8 * (n - 1)));
        uint8_t next = static_cast<uint8_t>(v >> (8 * (n - 2)));
        // The sign must survive in the top bit of what is left: 128 keeps its zero byte (00 80),
        // while -128 shrinks to 80.
        if ((top == 0 && !(next & 0x80)) || (top == 0xFF && (next & 0x80))) --n;
        else break;
    }
    for (int i = n - 1; i >= 0; --i) c.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return Tlv(kInteger, c);
}

// Groups come out lowest first and are written in reverse: 8072 = 63 * 128 + 8 becomes BF 08. Zero
// still yields one byte.
void PutBase128(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n > 1) out.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

char16_t HexDigit(unsigned v) { return static_cast<char16_t>(v < 10 ? u'0' + v : u'A' + v - 10); }

void AppendDecimal(std::u16string& s, uint64_t v) {
    char16_t tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    while (n) s.push_back(tmp[--n]);
}

}  // namespace

// Accepts one optional leading dot. When it returns false, out may hold a partial list.
bool ParseOidText(std::u16string_view text, Oid& out) {
    out.clear();
    if (!text.empty() && text[0] == u'.') text.remove_prefix(1);
    if (text.empty()) return false;
    uint64_t v = 0;
    bool digits = false;
    // The extra pass at text.size() closes the last arc as a dot would. An arc without digits
    // fails there, so "1..3" and "1.3." are refused.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            if (!digits || out.size() == kMaxOidArcs) return false;
            out.push_back(static_cast<uint32_t>(v));
            v = 0;
            digits = false;
            continue;
        }
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i] - u'0');
        // Checked per digit, so the next multiplication by 10 cannot overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
        digits = true;
    }
    // Under first arc 0 or 1 the second must stay below 40, or the packed form is ambiguous: 1.40
    // would encode as 80, which reads back as 2.0.
    return out.size() >= 2 && out[0] <= 2 && (out[0] == 2 || out[1] < 40);
}

// The oid needs at least two arcs, as ParseOidText ensures; oid[0] and oid[1] are read unchecked.
std::vector<uint8_t> EncodeGetRequest(int version, std::string_view community, int32_t requestId, const Oid& oid) {
    std::vector<uint8_t> oidBytes;
    PutBase128(oidBytes, 40ull * oid[0] + oid[1]);
    for (size_t i = 2; i < oid.size(); ++i) PutBase128(oidBytes, oid[i]);
    std::vector<uint8_t> binding = Tlv(kOidTag, oidBytes);
    Append(binding, Tlv(kNull, {}));
    std::vector<uint8_t> pdu = IntegerTlv(requestId);
    // Error status and error index, both zero in a request.
    Append(pdu, IntegerTlv(0));
    Append(pdu, IntegerTlv(0));
    // The inner sequence is the single name/NULL binding, the outer one the list of bindings.
    Append(pdu, Tlv(kSequence, Tlv(kSequence, binding)));
    std::vector<uint8_t> msg = IntegerTlv(version);
    Append(msg, Tlv(kOctets, std::vector<uint8_t>(community.begin(), community.end())));
    Append(msg, Tlv(kGetRequest, pdu));
    return Tlv(kSequence, msg);
}

// Garbage means the message frame cannot be read, Foreign that it is well framed but does not
// match this request, and Faulty that it matches but its remaining content is malformed.
ReplyKind DecodeReply(const uint8_t* data, size_t length, int version, std::string_view community,
                      int32_t requestId, Reply& out) {
    out = Reply{};
    Reader whole{data, length}, msg, comm, pdu;
    if (!data || !whole.Expect(kSequence, msg) || whole.left != 0) return ReplyKind::Garbage;
    int64_t ver, id;
    uint8_t pduTag;
    if (!Int32Element(msg, ver) || !msg.Expect(kOctets, comm) || !msg.Element(pduTag, pdu) || msg.left != 0)
        return ReplyKind::Garbage;
    if ((pduTag & 0xE0) != 0xA0 || !Int32Element(pdu, id)) return ReplyKind::Garbage;
    // Identity is settled before the rest of the PDU is parsed, so damage further in counts
    // against our own reply and not against a stranger's.
    if (ver != version || pduTag != kResponse || id != requestId ||
        std::string_view(reinterpret_cast<const char*>(comm.p), comm.left) != community)
        return ReplyKind::Foreign;

    Reader list, binding, name, value;
    if (!Int32Element(pdu, out.errorStatus) || !Int32Element(pdu, out.errorIndex) || !pdu.Expect(kSequence, list) ||
        pdu.left != 0)
        return ReplyKind::Faulty;
    while (list.left) {
        if (!list.Expect(kSequence, binding)) return ReplyKind::Faulty;
        if (++out.bindings > 1) continue;  // only the first binding is ours; the count tells
        if (!binding.Expect(kOidTag, name) || !OidOf(name, out.name)) return ReplyKind::Faulty;
        if (!binding.Element(out.valueTag, value) || binding.left != 0) return ReplyKind::Faulty;
        // Points into data; nothing is copied.
        out.value = value.p;
        out.valueLength = value.left;
    }
    return ReplyKind::Good;
}

DWORD DecodeDeviceText(const uint8_t* bytes, size_t length, std::u16string& out) {
    out.clear();
    while (length && bytes[length - 1] == 0) --length;
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] == 0) return ERROR_NO_UNICODE_TRANSLATION;  // would cut the text short
    // MultiByteToWideChar fails on a zero length, so empty text has to succeed here.
    if (length == 0) return 0;
    const char* src = reinterpret_cast<const char*>(bytes);
    int n = static_cast<int>(length);
    // The order matters, as some bytes are valid in both: C3 A9 becomes one character as UTF-8,
    // but two half-width katakana in 932.
    for (UINT page : {static_cast<UINT>(CP_UTF8), 932u}) {
        int need = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, src, n, nullptr, 0);
        if (need <= 0) continue;
        out.assign(static_cast<size_t>(need), u'\0');
        if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, src, n, out.data(), need) == need) return 0;
    }
    out.clear();
    return ERROR_NO_UNICODE_TRANSLATION;
}

// Returns 0 on success. The error status is tested before the binding, so an error reply with an
// empty binding list still reports its status.
DWORD ConvertReply(const Reply& reply, const Oid& requested, Value& out) {
    out = Value{};
    if (reply.errorStatus == 2) return ERROR_NOT_FOUND;  // noSuchName (v1)
    if (reply.errorStatus != 0) return ERROR_GEN_FAILURE;
    // A second binding, or a different object's name, is refused even if the value itself is
    // sound.
    if (reply.bindings != 1 || reply.name != requested) return ERROR_INVALID_DATA;
    Reader v{reply.value, reply.valueLength};
    uint64_t u = 0;
    int64_t s = 0;
    switch (reply.valueTag) {
        case kNoSuchObject:
        case kNoSuchInstance:
        case kEndOfMibView:
            return ERROR_NOT_FOUND;
        case kNull:
            if (v.left) return ERROR_INVALID_DATA;
            out.type = SNMP_TYPE_NULL;
            return 0;
        case kInteger:
            if (!SignedOf(v, s) || s < INT32_MIN || s > INT32_MAX) return ERROR_INVALID_DATA;
            out.type = SNMP_TYPE_INTEGER;
            out.number = s;
            return 0;
        case kCounter32:
        case kGauge32:
        case kUInteger32:
        case kTimeTicks:
            if (!UnsignedOf(v, 0xFFFFFFFFull, u)) return ERROR_INVALID_DATA;
            out.type = reply.valueTag == kCounter32 ? SNMP_TYPE_COUNTER32
                       : reply.valueTag == kTimeTicks ? SNMP_TYPE_TIMETICKS
                                                      : SNMP_TYPE_GAUGE32;
            out.number = static_cast<LONGLONG>(u);
            return 0;
        case kCounter64:
            if (!UnsignedOf(v, ~uint64_t{0}, u)) return ERROR_INVALID_DATA;
            out.type = SNMP_TYPE_COUNTER64;
            // The bits are kept, so counts above 2^63 - 1 look negative until read as unsigned.
            out.number = static_cast<LONGLONG>(u);
            return 0;
        case kOctets: {
            if (v.left > SNMP_MAX_OCTETS) return ERROR_INVALID_DATA;
            if (DWORD err = DecodeDeviceText(v.p, v.left, out.text)) return err;
            out.type = SNMP_TYPE_OCTETSTRING;
            out.hasText = true;
            return 0;
        }
        case kOidTag: {
            Oid arcs;
            if (!OidOf(v, arcs)) return ERROR_INVALID_DATA;
            for (size_t i = 0; i < arcs.size(); ++i) {
                if (i) out.text.push_back(u'.');
                AppendDecimal(out.text, arcs[i]);
            }
            out.type = SNMP_TYPE_OID;
            out.hasText = true;
            return 0;
        }
        case kIpAddress:
            if (v.left != 4) return ERROR_INVALID_DATA;
            for (size_t i = 0; i < 4; ++i) {
                if (i) out.text.push_back(u'.');
                AppendDecimal(out.text, v.p[i]);
            }
            out.type = SNMP_TYPE_IPADDRESS;
            out.hasText = true;
            return 0;
        case kOpaque:
        case kNsap:
            if (v.left > SNMP_MAX_OCTETS) return ERROR_INVALID_DATA;
            // Each byte takes two digits plus a blank between pairs: 0A FF becomes "0A FF". Empty
            // content gives empty text, still marked as text.
            for (size_t i = 0; i < v.left; ++i) {
                if (i) out.text.push_back(u' ');
                out.text.push_back(HexDigit(v.p[i] >> 4));
                out.text.push_back(HexDigit(v.p[i] & 0xF));
            }
            out.type = reply.valueTag == kOpaque ? SNMP_TYPE_OPAQUE : SNMP_TYPE_NSAPADDRESS;
            out.hasText = true;
            return 0;
        default:
            return ERROR_NOT_SUPPORTED;
    }
}

}  // namespace nettrin
