#include "kernel_handoff.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace kernel_internal {

namespace {

// Covers most waits of a writer task for its next 64 KiB block on the other
// processor (20 to 65 us here), whose wake-up from a sleep costs the reader
// some 15 us on this virtual machine. Longer spins gained the whole upgrade
// little time for more processor time.
constexpr auto kSpinLimit = std::chrono::microseconds(65);
// Interrupts and the host take a spinner's processor for up to a few hundred
// microseconds here; another thread that wants it keeps it for a scheduler's
// slice (0.75 ms and more).
constexpr auto kContended = std::chrono::microseconds(500);
constexpr unsigned kPausesPerClockRead = 64;

// After a contended spin no spin starts for kShortestPause waits, twice as
// many after each further one, up to kLongestPause.
constexpr unsigned kShortestPause = 256;
constexpr unsigned kLongestPause = 4096;

constexpr int kMaxCredit = 8;
constexpr int kCostOfAMiss = 2;
// Without credit one wait in kFirstProbe spins as a probe; each probe that
// found nothing doubles the distance to the next, up to kLastProbe. A spin
// that finds its word set brings it back.
constexpr unsigned kFirstProbe = 32;
constexpr unsigned kLastProbe = 1024;

// The share of gaps caught is kept in 1/kWhole; each gap moves it by
// 1/kRhythmWeight of the difference, and workers spin from kWorthSpinning on.
constexpr int kWhole = 1024;
constexpr int kRhythmWeight = 16;
constexpr int kWorthSpinning = kWhole * 3 / 4;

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

SpinEnd spinUntilSet(const std::atomic<int>& word, int idle) {
    auto last = Clock::now();
    const auto deadline = last + kSpinLimit;
    for (unsigned i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != idle) return SpinEnd::Set;
        cpuRelax();
        if (i % kPausesPerClockRead != 0) continue;
        const auto now = Clock::now();
        // A spin that lost its processor meanwhile ends: its limit no longer
        // says how long the other side took.
        if (now - last > kContended) return SpinEnd::Contended;
        if (now - last > kSpinLimit) return SpinEnd::Interrupted;
        if (now >= deadline) return SpinEnd::TimeUp;
        last = now;
    }
}

bool SpinPause::paused() {
    unsigned left = m_left.load(std::memory_order_relaxed);
    if (left == 0) return false;
    m_left.store(left - 1, std::memory_order_relaxed);
    return true;
}

void SpinPause::spun(SpinEnd end) {
    if (end == SpinEnd::Set) {
        m_length.store(0, std::memory_order_relaxed);
    } else if (end == SpinEnd::Contended) {
        unsigned length = m_length.load(std::memory_order_relaxed);
        length = length == 0 ? kShortestPause : std::min(length * 2, kLongestPause);
        m_length.store(length, std::memory_order_relaxed);
        m_left.store(length, std::memory_order_relaxed);
    }
}

SpinPolicy::SpinPolicy() : m_probeEvery(kFirstProbe) {}

bool SpinPolicy::spin(const std::atomic<int>& word, int idle) {
    if (!severalProcessors() || m_pause.paused()) return false;
    int credit = m_credit.load(std::memory_order_relaxed);
    if (credit <= 0 && m_waits.fetch_add(1, std::memory_order_relaxed) + 1 <
                           m_probeEvery.load(std::memory_order_relaxed)) {
        return false;
    }
    if (credit <= 0) m_waits.store(0, std::memory_order_relaxed);
    const SpinEnd end = spinUntilSet(word, idle);
    m_pause.spun(end);
    switch (end) {
        case SpinEnd::Set:
            m_credit.store(std::min(credit + 1, kMaxCredit), std::memory_order_relaxed);
            m_probeEvery.store(kFirstProbe, std::memory_order_relaxed);
            return true;
        case SpinEnd::TimeUp:
            m_credit.store(std::max(credit - kCostOfAMiss, 0), std::memory_order_relaxed);
            if (credit <= 0) probeLessOften();
            return false;
        case SpinEnd::Interrupted:
        case SpinEnd::Contended:
            // Says nothing of how quickly the other side answers.
            return false;
    }
    return false;
}

void SpinPolicy::probeLessOften() {
    unsigned every = m_probeEvery.load(std::memory_order_relaxed);
    m_probeEvery.store(std::min(every * 2, kLastProbe), std::memory_order_relaxed);
}

bool JobRhythm::spin(const std::atomic<int>& word, int idle) {
    if (!severalProcessors() || m_caught.load(std::memory_order_relaxed) < kWorthSpinning ||
        m_pause.paused()) {
        return false;
    }
    const SpinEnd end = spinUntilSet(word, idle);
    m_pause.spun(end);
    return end == SpinEnd::Set;
}

void JobRhythm::jobCame(Clock::duration gap) {
    const int caught = m_caught.load(std::memory_order_relaxed);
    const int sample = gap <= kSpinLimit ? kWhole : 0;
    m_caught.store(caught + (sample - caught) / kRhythmWeight, std::memory_order_relaxed);
}

int sleepUntilSet(std::atomic<int>& word, int idle, int asleep) {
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
