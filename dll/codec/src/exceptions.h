#pragma once
// The codec's exception classes. They never leave the library: every export turns them into its
// result code.
#include <stdexcept>
#include <string>

namespace ksvcodec {

class Exception : public std::domain_error {
public:
    // what() is "<file>(<line>):ksvcodec exception:<message>".
    Exception(const char* file, unsigned line, const std::string& message);
};

class MD5Exception : public Exception {
public:
    using Exception::Exception;
};

#define KSVCODEC_MD5_FAILURE(Name, Text)                                                        \
    class Name : public MD5Exception {                                                          \
    public:                                                                                     \
        Name(const char* file, unsigned line) : MD5Exception(file, line, Text) {}               \
    };
KSVCODEC_MD5_FAILURE(MD5AcquireContextFailure, "CryptAcquireContext failed.")
KSVCODEC_MD5_FAILURE(MD5CreateHashFailure, "CryptCreateHash failed.")
KSVCODEC_MD5_FAILURE(MD5HashDataFailure, "CryptHashData failed.")
KSVCODEC_MD5_FAILURE(MD5GetHashFailure, "CryptGetHashParam failed.")
KSVCODEC_MD5_FAILURE(MD5CreateKeyFailure, "CryptCreateKey failed.")
KSVCODEC_MD5_FAILURE(MD5EncryptFailure, "CryptEncrypt failed.")
KSVCODEC_MD5_FAILURE(MD5DecryptFailure, "CryptDecrypt failed.")
#undef KSVCODEC_MD5_FAILURE

class InvalidPassword : public Exception {
public:
    InvalidPassword(const char* file, unsigned line) : Exception(file, line, "password is invalid.") {}
};

}  // namespace ksvcodec

// Raises one of the classes above, naming the unit that raised it ("MD5", "MD5Codec", "PasswordCodec").
#define KSVCODEC_RAISE(Class, unit) throw ::ksvcodec::Class(unit, __LINE__)
