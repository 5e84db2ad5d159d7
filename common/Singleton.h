#pragma once

#include <atomic>
#include <mutex>

// Base of the process-wide singletons: a class T derives from CSingleton<T>.
// Instance() creates the object on first use, from any thread; Destroy() deletes it
// (the next Instance() makes a new one). The fast path is a single acquiring load;
// creation and destruction are serialised by a per-class mutex. std::system_error
// from the mutex leaves Instance() and Destroy().
template <typename T>
class CSingleton {
public:
    virtual ~CSingleton() = default;

    // The single instance, never null.
    static T& Instance() {
        T* existing = instance_.load(std::memory_order_acquire);
        if (existing != nullptr) {
            return *existing;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        existing = instance_.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            existing = new T();
            instance_.store(existing, std::memory_order_release);
        }
        return *existing;
    }

    // True while an instance exists.
    static bool Exists() { return instance_.load(std::memory_order_acquire) != nullptr; }

    // Deletes the instance, if any, and leaves the holder empty.
    static void Destroy() {
        if (instance_.load(std::memory_order_acquire) == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        T* taken = instance_.exchange(nullptr, std::memory_order_acq_rel);
        delete taken;
    }

protected:
    CSingleton() = default;
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

private:
    static inline std::atomic<T*> instance_{nullptr};
    static inline std::mutex mutex_;
};
