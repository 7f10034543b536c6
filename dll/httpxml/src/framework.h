#pragma once
// The few application-framework pieces the library is built on, as small classes of its own:
// strings, exceptions, a memory file and a read-only file.
#include <windows.h>

#include <string>
#include <vector>

using CString = std::string;

// Base of the library's objects: deleted through its virtual destructor.
class CObject {
public:
    virtual ~CObject() = default;
};
using CStringArray = std::vector<CString>;

class CException {
public:
    virtual ~CException() = default;
    virtual const char* ClassName() const { return "CException"; }
    // The code ErrorCodeFromException reads; 0 when the exception has none.
    virtual DWORD Code() const { return 0; }
    virtual CString Message() const { return {}; }
};

class CMemoryException : public CException {
public:
    const char* ClassName() const override { return "CMemoryException"; }
};

class CInvalidArgException : public CException {
public:
    const char* ClassName() const override { return "CInvalidArgException"; }
};

class CFileException : public CException {
public:
    explicit CFileException(DWORD osError, CString fileName = {}) : osError_(osError), fileName_(std::move(fileName)) {}
    const char* ClassName() const override { return "CFileException"; }
    DWORD Code() const override { return osError_; }
    CString Message() const override;

private:
    DWORD osError_;
    CString fileName_;
};

class CInternetException : public CException {
public:
    explicit CInternetException(DWORD error) : error_(error) {}
    const char* ClassName() const override { return "CInternetException"; }
    DWORD Code() const override { return error_; }
    CString Message() const override;

private:
    DWORD error_;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(DWORD osError, const CString& fileName = {});
[[noreturn]] void AfxThrowInternetException(DWORD error);

// 14 out of memory, 160 invalid argument, the code of a file or internet exception, 13 otherwise.
DWORD ErrorCodeFromException(const CException& e);

// Runs body; a thrown exception (the standard library's included) is logged with the source
// name and line and turned into the error code, stored in *lastError while it is still 0.
// Returns TRUE when body ran through.
template <class F>
BOOL GuardedCall(DWORD* lastError, const char* source, int line, F&& body);

// The memory file that holds request bodies and replies. A file never grows past kMaxBytes.
class CMemXmlFile {
public:
    static constexpr size_t kGrowBytes = 1024;
    static constexpr size_t kMaxBytes = size_t(64) * 1024 * 1024;

    virtual ~CMemXmlFile() = default;

    size_t GetLength() const { return data_.size(); }
    size_t GetPosition() const { return pos_; }
    void SeekToBegin() { pos_ = 0; }
    void Seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
    void SetLength(size_t n);
    void Write(const void* bytes, size_t n);
    void Write(const CString& s) { Write(s.data(), s.size()); }
    size_t Read(void* bytes, size_t n);
    // The next byte, or -1 at the end.
    int Get() { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_++]) : -1; }
    void Back() {
        if (pos_) --pos_;
    }
    const char* Data() const { return data_.data(); }
    const char* Here() const { return data_.data() + pos_; }
    size_t Left() const { return data_.size() - pos_; }
    void Skip(size_t n) { pos_ += n < Left() ? n : Left(); }

private:
    void Reserve(size_t n);
    std::vector<char> data_;
    size_t pos_ = 0;
};

// A file opened for reading, others may read but not write.
class CFile {
public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() { Close(); }
    void OpenRead(const CString& path);
    void Close();
    ULONGLONG GetLength() const;
    void Seek(ULONGLONG pos);
    DWORD Read(void* buffer, DWORD n);
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    CString path_;
};

#include "framework_inl.h"
