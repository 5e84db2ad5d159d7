#pragma once

#include <atomic>
#include <cstddef>

namespace Korvane::UpdateManager {

// A fixed ring for exactly one producer thread and one consumer thread, without locks
// or allocation. It holds Slots - 1 values (one slot always stays free). Push may be
// called only by the producer, Pop only by the consumer.
template <typename T, std::size_t Slots>
class SpscRing {
    static_assert(Slots >= 2, "a ring needs a free slot besides its entries");

public:
    static constexpr std::size_t kCapacity = Slots - 1;

    // Appends `value`; false when the ring is full.
    bool Push(const T& value) {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        const std::size_t next = Next(write);
        if (next == read_.load(std::memory_order_acquire)) {
            return false;
        }
        slots_[write] = value;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Takes the oldest value into `value`; false when the ring is empty.
    bool Pop(T& value) {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) {
            return false;
        }
        value = slots_[read];
        read_.store(Next(read), std::memory_order_release);
        return true;
    }

private:
    static std::size_t Next(std::size_t index) { return (index + 1) % Slots; }

    // The two indices live on separate cache lines so producer and consumer do not
    // invalidate each other's line on every step.
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
    alignas(64) T slots_[Slots]{};
};

}  // namespace Korvane::UpdateManager
