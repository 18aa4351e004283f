#include "kernel_handoff.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace kernel_internal {

namespace {

// Covers most waits of a writer task for its next 64 KiB block on the other
// processor (45 to 65 us here), whose wake-up from a sleep costs the reader
// some 15 us on this virtual machine. Longer spins gained the whole upgrade
// little time for more processor time.
constexpr auto kSpinLimit = std::chrono::microseconds(65);
constexpr int kMaxCredit = 8;
constexpr int kCostOfAMiss = 2;
// Without credit one wait in kFirstProbe spins as a probe; each probe that
// found nothing, and each spin that lost its processor, doubles the distance
// to the next, up to kLastProbe. A spin that finds its word set brings it back.
constexpr unsigned kFirstProbe = 32;
constexpr unsigned kLastProbe = 1024;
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

SpinPolicy::SpinPolicy() : m_probeEvery(kFirstProbe) {}

bool SpinPolicy::spin(const std::atomic<int>& word, int idle) {
    if (!severalProcessors()) return false;
    int credit = m_credit.load(std::memory_order_relaxed);
    if (credit <= 0 && m_waits.fetch_add(1, std::memory_order_relaxed) + 1 <
                           m_probeEvery.load(std::memory_order_relaxed)) {
        return false;
    }
    if (credit <= 0) m_waits.store(0, std::memory_order_relaxed);
    auto last = Clock::now();
    const auto deadline = last + kSpinLimit;
    for (unsigned i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != idle) {
            m_credit.store(std::min(credit + 1, kMaxCredit), std::memory_order_relaxed);
            m_probeEvery.store(kFirstProbe, std::memory_order_relaxed);
            return true;
        }
        cpuRelax();
        if (i % kPausesPerClockRead != 0) continue;
        const auto now = Clock::now();
        // A spin that lost its processor meanwhile shares it with another
        // thread, whose time it would take: it stops, and so does spinning.
        if (now - last > kSpinLimit) {
            m_credit.store(0, std::memory_order_relaxed);
            probeLessOften();
            return false;
        }
        if (now >= deadline) break;
        last = now;
    }
    m_credit.store(std::max(credit - kCostOfAMiss, 0), std::memory_order_relaxed);
    if (credit <= 0) probeLessOften();
    return false;
}

void SpinPolicy::probeLessOften() {
    unsigned every = m_probeEvery.load(std::memory_order_relaxed);
    m_probeEvery.store(std::min(every * 2, kLastProbe), std::memory_order_relaxed);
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
