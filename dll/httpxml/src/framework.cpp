/*
 * Implements exceptions that carry a code and a message, a memory file with a size cap, and a
 * read-only Win32 file. Failures in the file classes leave as exceptions, which
 * ErrorCodeFromException later turns into a number. In the memory file pos_ stays at or below the
 * data size, and the unsigned arithmetic relies on that.
 */
#include "framework.h"

#include <cstring>

#include "xmlnode.h"

namespace {
CString SystemText(DWORD code) { return DebugLogSystemMessage(code); }
}  // namespace

CString CFileException::Message() const {
    CString s = SystemText(osError_);
    if (s.empty()) s = "File error " + DecimalText(osError_);
    return s;
}

CString CInternetException::Message() const {
    CString s = SystemText(error_);
    if (s.empty()) s = "Internet error " + DecimalText(error_);
    return s;
}

void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowInvalidArgException() { throw CInvalidArgException(); }
void AfxThrowFileException(DWORD osError, const CString& fileName) { throw CFileException(osError, fileName); }
void AfxThrowInternetException(DWORD error) { throw CInternetException(error); }

DWORD ErrorCodeFromException(const CException& e) {
    DWORD code;
    if (dynamic_cast<const CMemoryException*>(&e)) code = 14;
    else if (dynamic_cast<const CInvalidArgException*>(&e)) code = 160;
    else if (dynamic_cast<const CFileException*>(&e) || dynamic_cast<const CInternetException*>(&e)) code = e.Code();
    else code = 13;
    // A file or internet exception may carry 0, which would read as success, so 13 replaces it.
    return code ? code : 13;
}

void CMemXmlFile::Reserve(size_t n) {
    if (n > kMaxBytes) AfxThrowMemoryException();
    if (n <= data_.capacity()) return;
    size_t grow = data_.capacity() * 2;
    // Doubling is preferred; a larger request is rounded up to whole 1024-byte blocks. From
    // capacity 0, 1500 bytes reserve 2048; from 2048, 2100 bytes reserve 4096.
    if (grow < n) grow = (n + kGrowBytes - 1) / kGrowBytes * kGrowBytes;
    if (grow > kMaxBytes) grow = kMaxBytes;
    data_.reserve(grow);
}

void CMemXmlFile::SetLength(size_t n) {
    Reserve(n);
    data_.resize(n);
    // Without this, Left() would wrap to a huge number after a cut.
    if (pos_ > n) pos_ = n;
}

void CMemXmlFile::Write(const void* bytes, size_t n) {
    if (!n) return;
    // Testing n alone first keeps pos_ + n from wrapping.
    if (n > kMaxBytes || pos_ + n > kMaxBytes) AfxThrowMemoryException();
    size_t end = pos_ + n;
    if (end > data_.size()) {
        Reserve(end);
        data_.resize(end);
    }
    memcpy(data_.data() + pos_, bytes, n);
    pos_ = end;
}

size_t CMemXmlFile::Read(void* bytes, size_t n) {
    size_t c = n < Left() ? n : Left();
    if (c) memcpy(bytes, data_.data() + pos_, c);
    pos_ += c;
    return c;
}

void CFile::OpenRead(const CString& path) {
    Close();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) AfxThrowFileException(GetLastError(), path);
    // Stored before the path is copied, as the copy can throw and the destructor must still close
    // the handle.
    handle_ = h;
    path_ = path;
}

void CFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // The reset keeps a later Close, such as the destructor's, from closing the same handle value
    // twice.
    handle_ = INVALID_HANDLE_VALUE;
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) AfxThrowFileException(GetLastError(), path_);
    return ULONGLONG(size.QuadPart);
}

void CFile::Seek(ULONGLONG pos) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(pos);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) AfxThrowFileException(GetLastError(), path_);
}

DWORD CFile::Read(void* buffer, DWORD n) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, n, &got, nullptr)) AfxThrowFileException(GetLastError(), path_);
    return got;
}
