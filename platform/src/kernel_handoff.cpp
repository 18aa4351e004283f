#include "kernel_handoff.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace kernel_internal {

namespace {

// Long enough to cover a hand-off to a task running on the other processor,
// short against the job that follows it (a 64 KiB block is inflated in
// about 100 us).
constexpr auto kSpinLimit = std::chrono::microseconds(50);
constexpr int kMaxCredit = 8;
constexpr int kCostOfAMiss = 2;
constexpr unsigned kProbeEvery = 32;
constexpr unsigned kPausesPerClockRead = 64;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

bool severalProcessors() {
    static const bool several = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
        return CPU_COUNT(&set) > 1;
    }();
    return several;
}

bool SpinPolicy::spin(const std::atomic<int>& word, int idle) {
    if (!severalProcessors()) return false;
    int credit = m_credit.load(std::memory_order_relaxed);
    if (credit <= 0 && m_skipped.fetch_add(1, std::memory_order_relaxed) % kProbeEvery != 0) {
        return false;
    }
    const auto deadline = Clock::now() + kSpinLimit;
    for (unsigned i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != idle) {
            m_credit.store(std::min(credit + 1, kMaxCredit), std::memory_order_relaxed);
            return true;
        }
        cpuRelax();
        if (i % kPausesPerClockRead == 0 && Clock::now() >= deadline) break;
    }
    m_credit.store(std::max(credit - kCostOfAMiss, 0), std::memory_order_relaxed);
    return false;
}

int awaitHandOff(std::atomic<int>& word, int idle, int asleep, SpinPolicy& policy) {
    policy.spin(word, idle);
    int value = word.load(std::memory_order_acquire);
    while (value == idle || value == asleep) {
        // The waker wakes only a word marked asleep, so mark it before sleeping;
        // a failed mark has read the value that the waker stored.
        if (value == idle && !word.compare_exchange_weak(value, asleep, std::memory_order_acq_rel,
                                                         std::memory_order_acquire)) {
            continue;
        }
        futexWait(word, asleep);
        value = word.load(std::memory_order_acquire);
    }
    return value;
}

}  // namespace kernel_internal
