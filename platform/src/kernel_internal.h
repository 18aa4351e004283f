// What the kernel's sources share: objects that outlive detached threads, and
// deadlines counted in ticks.
#ifndef PLATFORM_SRC_KERNEL_INTERNAL_H
#define PLATFORM_SRC_KERNEL_INTERNAL_H

#include <chrono>

namespace kernel_internal {

using Clock = std::chrono::steady_clock;

// Objects shared with detached threads are never destroyed, so that a thread
// still running at process exit never sees a destroyed mutex.
template <typename T>
T& leaked() {
    static T* p = new T();
    return *p;
}

// The time at which a wait of the given ticks ends, at the current tick length.
Clock::time_point deadlineAfter(int ticks);

}  // namespace kernel_internal

#endif  // PLATFORM_SRC_KERNEL_INTERNAL_H
