/*
 * Keeps the latest 4096 items behind one mutex: Add drops the oldest when full, which shifts the
 * indexes that At takes, so a reader that calls Count and then At must still check the result of
 * At.
 */
#pragma once
// A bounded record of what was drawn, oldest first, for tests to read.
#include <cstddef>
#include <deque>
#include <mutex>

namespace plat::gdi {

template <class T>
class DrawnRecord {
public:
    void Add(T v) {
        std::lock_guard<std::mutex> guard(lock_);
        items_.push_back(std::move(v));
        if (items_.size() > kMax) items_.pop_front();
    }
    int Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(items_.size());
    }
    // Copies the item out under the lock; out is untouched on false.
    bool At(int index, T& out) {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
        out = items_[static_cast<size_t>(index)];
        return true;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        items_.clear();
    }
    static constexpr size_t kMax = 4096;

private:
    std::mutex lock_;
    std::deque<T> items_;
};

}  // namespace plat::gdi
