/*
 * Keeps one process-wide map from handle values to shared objects, guarded by a single mutex.
 * NewHandle enters an object under an unused number, LookupHandle hands out a further shared
 * reference, and ReleaseHandle gives up the table's own, so a thread still using an object keeps
 * it alive after its handle is closed.
 */
#include "internal/handles.h"

#include <mutex>
#include <unordered_map>

#include "winbase.h"
#include "winerror.h"

namespace plat {

namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x1000;
};
Table& TheTable() {
    static Table* table = new Table;  // outlives static destructors of other modules
    return *table;
}
}  // namespace

// Objects whose class does not override this cannot be waited on.
DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // Values step by 4: the first two handles are 0x1000 and 0x1004.
    uintptr_t value = t.next;
    t.next += 4;
    if (t.next >= 0x7FFFFFF0) t.next = 0x1000;
    while (t.objects.count(value)) {
        value = t.next;
        t.next += 4;
    }
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second;
}

bool ReleaseHandle(HANDLE h) {
    // Declared before the guard, so it is destroyed after the guard has unlocked.
    std::shared_ptr<KernelObject> dying;  // destroyed outside the lock: its destructor may close handles
    auto& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return false;
    dying = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace plat
