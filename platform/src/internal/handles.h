#pragma once
// The layer's handle table: every kernel handle (file, find, process, token, event, ...)
// names one object of a class derived from KernelObject.
#include <memory>
#include "windef.h"

namespace plat {

struct KernelObject {
    virtual ~KernelObject() = default;
    // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD milliseconds);
};

// A new handle for the object (never null, never INVALID_HANDLE_VALUE).
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the handle; false when it was not open. The object lives while others hold it.
bool ReleaseHandle(HANDLE h);

}  // namespace plat
