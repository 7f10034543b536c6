// The crypto service: provider contexts with their key containers, MD5 hash objects and RC4 keys
// derived from them with the providers' default key lengths and salt.
#include <wincrypt.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "crypto/primitives.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_crypto.h"
#include "plat/testing.h"

namespace {

using plat::crypto::Md5;
using plat::crypto::Rc4;
using plat::crypto::Wipe;

// Limits for RC4 key lengths, in bits. CryptDeriveKey uses rc4DefaultBits when the caller asks for
// no length and rejects lengths outside the minimum and maximum.
struct Provider {
    const char16_t* name;
    DWORD rc4DefaultBits;
    DWORD rc4MinBits;
    DWORD rc4MaxBits;
    bool saltsEveryLength;  // the base provider's 56-bit keys are padded with zero salt too
};

// The first entry is the default provider until a test selects another. No maximum may exceed 128
// bits, because key bytes are cut from a 16-byte MD5 digest.
const Provider kProviders[] = {
    {MS_DEF_PROV_W, 40, 40, 56, true},
    {MS_ENHANCED_PROV_W, 128, 40, 128, false},
    {MS_STRONG_PROV_W, 128, 40, 128, false},
};

struct Context {
    const Provider* provider;
};

// finished marks that value holds the digest and md5 is used up. From then on more data is
// refused, and later reads are answered from value.
struct Hash {
    std::mutex lock;
    Md5 md5;
    bool finished = false;
    std::array<uint8_t, Md5::kDigestSize> value{};
};

// material is kept next to the running stream because a call with Final set rebuilds the stream
// from it. The lock matters because each Apply moves the stream on.
struct Key {
    std::mutex lock;
    std::vector<uint8_t> material;
    Rc4 stream;
    ~Key() {
        Wipe(material.data(), material.size());
        Wipe(&stream, sizeof stream);
    }
};

using Object = std::variant<std::shared_ptr<Context>, std::shared_ptr<Hash>, std::shared_ptr<Key>>;

// The first skip calls pass, the next times calls fail with error, and later ones pass again. With
// skip 1 and times 2, call 1 passes, calls 2 and 3 fail and call 4 passes.
struct FailRule {
    DWORD error;
    DWORD skip;
    DWORD times;
};

// lock guards all the members. Handles are map keys that start at 0x1000 and grow by 4, so a
// destroyed handle's number is not given out again, and a stale handle is not found instead of
// reaching a newer object.
struct State {
    std::mutex lock;
    std::map<ULONG_PTR, Object> objects;
    ULONG_PTR next = 0x1000;
    std::map<std::string, FailRule> rules;
    std::map<std::string, DWORD> calls;
    const Provider* defaultProvider = &kProviders[0];
};

State& S() {
    static State* state = new State;  // never destroyed: modules may call in while the process ends
    return *state;
}

// Clears the test settings but leaves objects alone, so handles opened before a reset stay valid
// and are still counted as open.
void ResetHook() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.rules.clear();
    s.calls.clear();
    s.defaultProvider = &kProviders[0];
}

// The comma expression gives the registration a value to initialise, which makes it run during
// static initialisation.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(&ResetHook), true);

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Counts the call and tells whether a test rule makes it fail (the error is set then).
bool Injected(const char* function) {
    // The entry points call this ahead of their own checks, so calls that then fail on bad
    // arguments are counted too.
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.calls[function];
    auto it = s.rules.find(function);
    if (it == s.rules.end()) return false;
    FailRule& rule = it->second;
    // skip is used up before times is looked at, and a rule whose times has run down to 0 stays in
    // the map without effect.
    if (rule.skip) {
        --rule.skip;
        return false;
    }
    if (rule.times == 0) return false;
    if (rule.times != PLAT_CRYPTO_FAIL_ALWAYS) --rule.times;
    SetLastError(rule.error);
    return true;
}

ULONG_PTR AddObject(Object object) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ULONG_PTR h = s.next;
    s.next += 4;
    s.objects.emplace(h, std::move(object));
    return h;
}

// An unknown handle and a handle of another kind both give null. The caller gets its own
// shared_ptr, so an object destroyed on another thread meanwhile lives until the current call is
// done with it.
template <class T>
std::shared_ptr<T> Find(ULONG_PTR h) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(h);
    if (it == s.objects.end()) return nullptr;
    auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
    return p ? *p : nullptr;
}

template <class T>
bool Remove(ULONG_PTR h) {
    // Locals are destroyed in reverse order, so doomed must be declared before guard for the lock
    // to be released first. Moving it below would run the destructor, with its wiping of key
    // bytes, while all other handle lookups wait.
    std::shared_ptr<T> doomed;  // destroyed outside the lock
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(h);
    if (it == s.objects.end()) return false;
    auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
    if (!p) return false;
    doomed = std::move(*p);
    s.objects.erase(it);
    return true;
}

// A null name means the current default. That branch takes the state lock, which is not recursive,
// so callers must not hold it.
const Provider* FindProvider(const char16_t* name) {
    if (!name) {
        std::lock_guard<std::mutex> guard(S().lock);
        return S().defaultProvider;
    }
    for (const auto& p : kProviders)
        if (plat::EqualsNoCase(name, p.name)) return &p;
    return nullptr;
}

// Key containers are files under <root>/crypto/{User,Machine}/<provider>/, one per container;
// names are case-insensitive as on Windows, so the file name is the folded name, escaped.
std::filesystem::path ContainerPath(const Provider& provider, const char16_t* container, bool machine) {
    std::u16string folded;
    // A null name and an empty one share the file of a container called "default".
    if (!container || !*container) {
        folded = u"default";
    } else {
        for (const char16_t* c = container; *c; ++c) folded.push_back(plat::FoldAscii(*c));
    }
    // The prefix keeps a name such as ".." from being read as a directory, as dots are not escaped
    // below.
    std::string file = "c-";
    static const char kHex[] = "0123456789abcdef";
    // The byte must be unsigned, or b >> 4 could be a negative index for non-ASCII bytes. A slash
    // (0x2f) becomes "%2f" and so cannot add a path level; the percent sign is escaped as well, so
    // different folded names get different files.
    for (unsigned char b : plat::ToUtf8(folded)) {
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.') {
            file.push_back(char(b));
        } else {
            file.push_back('%');
            file.push_back(kHex[b >> 4]);
            file.push_back(kHex[b & 15]);
        }
    }
    return plat::MachineRoot() / "crypto" / (machine ? "Machine" : "User") / plat::ToUtf8(provider.name) / file;
}

BOOL AcquireContext(HCRYPTPROV* phProv, const char16_t* container, const char16_t* providerName, DWORD type,
                    DWORD flags) {
    if (Injected("CryptAcquireContext")) return FALSE;
    if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET |
                        CRYPT_SILENT;
    if (flags & ~known) return Fail(NTE_BAD_FLAGS);
    // Creating and deleting in one call contradict each other.
    if ((flags & CRYPT_NEWKEYSET) && (flags & CRYPT_DELETEKEYSET)) return Fail(NTE_BAD_FLAGS);
    const Provider* provider = FindProvider(providerName);
    if (!provider) return Fail(NTE_KEYSET_NOT_DEF);
    // The error depends on whether the caller named the provider or took the default.
    if (type != PROV_RSA_FULL) return Fail(providerName ? NTE_PROV_TYPE_NO_MATCH : NTE_PROV_TYPE_NOT_DEF);

    // A verification context works without a key container.
    if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || (flags & CRYPT_DELETEKEYSET)) {
        // Deletion comes through here even with CRYPT_VERIFYCONTEXT, since it needs the
        // container's file. The verification flag covers several bits, hence the comparison with
        // its full value.
        std::error_code ec;
        auto path = ContainerPath(*provider, container, (flags & CRYPT_MACHINE_KEYSET) != 0);
        bool exists = std::filesystem::exists(path, ec);
        // Deleting opens no context: the caller gets handle 0 together with success.
        if (flags & CRYPT_DELETEKEYSET) {
            if (!exists) return Fail(NTE_BAD_KEYSET);
            if (!std::filesystem::remove(path, ec)) return Fail(NTE_FAIL);
            *phProv = 0;
            return TRUE;
        }
        if (flags & CRYPT_NEWKEYSET) {
            if (exists) return Fail(NTE_EXISTS);
            std::filesystem::create_directories(path.parent_path(), ec);
            // The stream's own state is not looked at; whether the container was made is judged by
            // the file's existence afterwards.
            std::ofstream(path).put('\n');
            if (!std::filesystem::exists(path, ec)) return Fail(NTE_FAIL);
        } else if (!exists) {
            return Fail(NTE_BAD_KEYSET);
        }
    }
    *phProv = AddObject(std::make_shared<Context>(Context{provider}));
    return TRUE;
}

// ANSI names are in the system code page, as Windows takes them.
bool AnsiToWide(const char* s, std::u16string* out) {
    // With length -1 the count includes the terminating null: "abc" gives 4, and pop_back then
    // leaves 3 characters. The second call must return the same count.
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 0) return false;
    out->assign(size_t(n), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, s, -1, out->data(), n) != n) return false;
    out->pop_back();
    return true;
}

}  // namespace

extern "C" {

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags) {
    return AcquireContext(phProv, szContainer, szProvider, dwProvType, dwFlags);
}

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags) {
    std::u16string container, provider;
    if ((szContainer && !AnsiToWide(szContainer, &container)) || (szProvider && !AnsiToWide(szProvider, &provider)))
        return Fail(ERROR_INVALID_PARAMETER);
    // A null pointer has to stay null. An empty provider name would be looked up and not found,
    // whereas null selects the default.
    return AcquireContext(phProv, szContainer ? container.c_str() : nullptr, szProvider ? provider.c_str() : nullptr,
                          dwProvType, dwFlags);
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (Injected("CryptReleaseContext")) return FALSE;
    if (!Find<Context>(hProv)) return Fail(NTE_BAD_UID);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    Remove<Context>(hProv);
    return TRUE;
}

BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
    if (Injected("CryptCreateHash")) return FALSE;
    if (!Find<Context>(hProv)) return Fail(NTE_BAD_UID);
    if (!phHash) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_MD5) return Fail(NTE_BAD_ALGID);
    // MD5 takes no key, so a key handle here is an error.
    if (hKey) return Fail(NTE_BAD_KEY);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    *phHash = AddObject(std::make_shared<Hash>());
    return TRUE;
}

BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
    if (Injected("CryptHashData")) return FALSE;
    auto hash = Find<Hash>(hHash);
    if (!hash) return Fail(NTE_BAD_HASH);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    if (!pbData && dwDataLen) return Fail(ERROR_INVALID_PARAMETER);
    // The finished test and the update share one lock, so another thread cannot read the digest
    // between them.
    std::lock_guard<std::mutex> guard(hash->lock);
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    hash->md5.Update(pbData, dwDataLen);
    return TRUE;
}

BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
    if (Injected("CryptGetHashParam")) return FALSE;
    auto hash = Find<Hash>(hHash);
    if (!hash) return Fail(NTE_BAD_HASH);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
    // Declared outside the switch because value may point at it until the final copy.
    uint8_t word[4];
    const uint8_t* value;
    DWORD size;
    std::lock_guard<std::mutex> guard(hash->lock);
    switch (dwParam) {
    case HP_ALGID:
    case HP_HASHSIZE: {
        DWORD v = dwParam == HP_ALGID ? DWORD(CALG_MD5) : DWORD(Md5::kDigestSize);
        std::memcpy(word, &v, 4);
        value = word;
        size = 4;
        break;
    }
    case HP_HASHVAL:
        // Only the address is taken here; the digest may not exist yet and is filled in below, in
        // the same array.
        value = hash->value.data();
        size = Md5::kDigestSize;
        break;
    default:
        return Fail(NTE_BAD_TYPE);
    }
    // Both length answers come before the hash is finished, so asking for the size or passing too
    // small a buffer leaves it open for more data.
    if (!pbData) {
        *pdwDataLen = size;
        return TRUE;
    }
    if (*pdwDataLen < size) {
        *pdwDataLen = size;
        return Fail(ERROR_MORE_DATA);
    }
    // Md5::Finish wipes its state and cannot run twice, so the digest is computed on the first
    // read and kept.
    if (dwParam == HP_HASHVAL && !hash->finished) {
        hash->value = hash->md5.Finish();
        hash->finished = true;
    }
    std::memcpy(pbData, value, size);
    *pdwDataLen = size;
    return TRUE;
}

BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash) {
    if (Injected("CryptDestroyHash")) return FALSE;
    return Remove<Hash>(hHash) ? TRUE : Fail(NTE_BAD_HASH);
}

BOOL WINAPI CryptDeriveKey(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTHASH hBaseData, DWORD dwFlags, HCRYPTKEY* phKey) {
    if (Injected("CryptDeriveKey")) return FALSE;
    auto context = Find<Context>(hProv);
    if (!context) return Fail(NTE_BAD_UID);
    auto hash = Find<Hash>(hBaseData);
    if (!hash) return Fail(NTE_BAD_HASH);
    if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_RC4) return Fail(NTE_BAD_ALGID);
    const DWORD known = CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_NO_SALT;
    // The upper 16 bits carry the key length and are left out of the flag check.
    if (dwFlags & 0xFFFF & ~known) return Fail(NTE_BAD_FLAGS);
    const Provider& provider = *context->provider;
    // Flags of 0x00280000 ask for 40 bits, while 0 in the upper half means the provider's default.
    // Lengths must be whole bytes.
    DWORD bits = dwFlags >> 16;
    if (bits == 0) bits = provider.rc4DefaultBits;
    if (bits < provider.rc4MinBits || bits > provider.rc4MaxBits || bits % 8) return Fail(NTE_BAD_FLAGS);

    auto key = std::make_shared<Key>();
    {
        std::lock_guard<std::mutex> guard(hash->lock);
        // Deriving a key closes the hash just as reading its value does: CryptHashData fails on it
        // afterwards, while further keys can be derived from the kept digest.
        if (!hash->finished) {
            hash->value = hash->md5.Finish();
            hash->finished = true;
        }
        // A 40-bit key takes the first 5 digest bytes and is then padded to 16. With the base
        // provider 56 bits give 7 bytes and 9 zeros; 128 bits use the whole digest.
        key->material.assign(hash->value.begin(), hash->value.begin() + bits / 8);
    }
    // Every provider gives a 40-bit key 11 zero salt bytes by default, for the base provider's sake.
    if ((bits == 40 || provider.saltsEveryLength) && !(dwFlags & CRYPT_NO_SALT)) key->material.resize(16, 0);
    // The salt must be in place first, since RC4's key setup depends on the key's length: 5 bytes
    // and the same 5 bytes with zeros give different streams.
    key->stream = Rc4(key->material.data(), key->material.size());
    *phKey = AddObject(std::move(key));
    return TRUE;
}

BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen, DWORD dwBufLen) {
    if (Injected("CryptEncrypt")) return FALSE;
    auto key = Find<Key>(hKey);
    if (!key) return Fail(NTE_BAD_KEY);
    std::shared_ptr<Hash> hash;
    if (hHash && !(hash = Find<Hash>(hHash))) return Fail(NTE_BAD_HASH);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
    // A stream cipher: the cipher text is as long as the plain text.
    if (!pbData) return TRUE;
    if (dwBufLen < *pdwDataLen) return Fail(ERROR_MORE_DATA);
    // The hash covers the plain text, so it is updated before the buffer is encrypted in place. A
    // finished hash fails the call before the key stream has moved.
    if (hash) {
        std::lock_guard<std::mutex> guard(hash->lock);
        if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
        hash->md5.Update(pbData, *pdwDataLen);
    }
    std::lock_guard<std::mutex> guard(key->lock);
    key->stream.Apply(pbData, *pdwDataLen);
    // Final rewinds the key stream, so the next message starts from its beginning; without it the
    // next call carries on where this one stopped.
    if (Final) key->stream = Rc4(key->material.data(), key->material.size());
    return TRUE;
}

BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen) {
    if (Injected("CryptDecrypt")) return FALSE;
    auto key = Find<Key>(hKey);
    if (!key) return Fail(NTE_BAD_KEY);
    std::shared_ptr<Hash> hash;
    if (hHash && !(hash = Find<Hash>(hHash))) return Fail(NTE_BAD_HASH);
    if (dwFlags) return Fail(NTE_BAD_FLAGS);
    // A null buffer is accepted with length 0, so a call can rewind the stream through Final
    // without any data.
    if (!pdwDataLen || (!pbData && *pdwDataLen)) return Fail(ERROR_INVALID_PARAMETER);
    // The state is tested before decrypting, so that a finished hash leaves buffer and key stream
    // alone. The update has to wait until the plain text exists.
    if (hash) {
        std::lock_guard<std::mutex> guard(hash->lock);
        if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    }
    {
        std::lock_guard<std::mutex> guard(key->lock);
        if (pbData) key->stream.Apply(pbData, *pdwDataLen);
        if (Final) key->stream = Rc4(key->material.data(), key->material.size());
    }
    if (hash && pbData) {
        std::lock_guard<std::mutex> guard(hash->lock);
        hash->md5.Update(pbData, *pdwDataLen);
    }
    return TRUE;
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) {
    if (Injected("CryptDestroyKey")) return FALSE;
    return Remove<Key>(hKey) ? TRUE : Fail(NTE_BAD_KEY);
}

// Replaces an earlier rule for the same function, counts included. The name must be the one passed
// to Injected, which for both forms of CryptAcquireContext has no A or W.
void PlatTestCryptoFail(const char* function, DWORD error, DWORD skip, DWORD times) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.rules[function] = FailRule{error, skip, times};
}

DWORD PlatTestCryptoCalls(const char* function) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.calls.find(function);
    return it == s.calls.end() ? 0 : it->second;
}

// Contexts, hashes and keys are counted together.
DWORD PlatTestCryptoOpenHandles(void) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return DWORD(s.objects.size());
}

void PlatTestCryptoSetDefaultProvider(const WCHAR* provider) {
    // Null and unknown names both select the first provider. The lookup is done before the lock is
    // taken.
    const Provider* p = provider ? FindProvider(provider) : &kProviders[0];
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.defaultProvider = p ? p : &kProviders[0];
}

}  // extern "C"
