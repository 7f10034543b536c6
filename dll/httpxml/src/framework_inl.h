/*
 * Runs a callable and turns what it throws into a logged error code and FALSE, so callers need no
 * handlers of their own.
 */
#pragma once
#include <new>

#include "debuglog.h"

template <class F>
BOOL GuardedCall(DWORD* lastError, const char* source, int line, F&& body) {
    DWORD code = 0;
    try {
        body();
        return TRUE;
    } catch (const CException& e) {
        code = ErrorCodeFromException(e);
        CString message = e.Message();
        DebugLogException(e.ClassName(), e.Code(), message.c_str(), line, source);
    } catch (const std::bad_alloc&) {
        code = 14;
        DebugLogException("CMemoryException", 14, nullptr, line, source);
    } catch (...) {
        code = 13;
        DebugLogException("CException", 0, nullptr, line, source);
    }
    /* The first error is kept, so a later one cannot hide it. */
    if (lastError && *lastError == 0) *lastError = code;
    return FALSE;
}
