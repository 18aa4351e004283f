// What the kernel's sources share: objects that outlive detached threads, and
// deadlines counted in ticks.
#ifndef PLATFORM_SRC_KERNEL_INTERNAL_H
#define PLATFORM_SRC_KERNEL_INTERNAL_H

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

// Hand-offs between tasks sleep in the kernel on a word of the waiting side:
// the waker stores the new value, then wakes. The waiter never needs a lock
// to return, so a woken task never blocks again on one its waker still holds.
static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex word is an int");

// Sleeps while word holds expected, at most timeout (null: no limit). May
// return early; callers check the word again.
// The task's errno is left as it was.
inline void futexWait(std::atomic<int>& word, int expected, const timespec* timeout = nullptr) {
    int saved = errno;
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout,
            nullptr, 0);
    errno = saved;
}

// Wakes one task sleeping on word. The word may already be gone: a private
// wake only uses the address as a key and never touches the memory.
inline void futexWake(std::atomic<int>& word) {
    int saved = errno;
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    errno = saved;
}

}  // namespace kernel_internal

#endif  // PLATFORM_SRC_KERNEL_INTERNAL_H
