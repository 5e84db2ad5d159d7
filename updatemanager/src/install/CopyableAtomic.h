#pragma once

#include <atomic>

namespace Korvane::UpdateManager {

// A value that one thread writes while another reads it, and that still copies like a
// plain field (copying takes a snapshot). Stores release, loads acquire, so a reader
// that sees a new value also sees everything the writer did before storing it.
template <typename T>
class CopyableAtomic {
public:
    CopyableAtomic(T value = T()) : value_(value) {}
    CopyableAtomic(const CopyableAtomic& other) : value_(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) {
        store(other.load());
        return *this;
    }
    CopyableAtomic& operator=(T value) {
        store(value);
        return *this;
    }

    T load() const { return value_.load(std::memory_order_acquire); }
    void store(T value) { value_.store(value, std::memory_order_release); }
    operator T() const { return load(); }

private:
    std::atomic<T> value_;
};

}  // namespace Korvane::UpdateManager
