// A hand-off word: one task waits for it to leave its idle value, another
// sets it. On two processors the other side often answers within a few tens
// of microseconds, so a waiter without a time limit may first spin for a
// bounded while; only a waiter that went to sleep costs its waker a wake-up
// call.
#ifndef PLATFORM_SRC_KERNEL_HANDOFF_H
#define PLATFORM_SRC_KERNEL_HANDOFF_H

#include <atomic>

#include "kernel_internal.h"

namespace kernel_internal {

// How a bounded spin ended.
enum class SpinEnd {
    Set,          // the word left its idle value
    TimeUp,       // the spin limit passed
    Interrupted,  // the spinner lost its processor for a moment (an interrupt, the host)
    Contended,    // the spinner lost its processor for a scheduler's slice: another
                  // thread wants it
};

// Spins for at most about 65 us until word leaves idle. Never waits longer,
// unless the thread itself is kept from running.
SpinEnd spinUntilSet(const std::atomic<int>& word, int idle);

// Keeps spinning away from a processor that another thread wants: after a
// contended spin no spin starts for a while, longer after each contended
// spin, back to the shortest after a spin that found its word set.
class SpinPause {
  public:
    // True while spinning is paused; counts the waits.
    bool paused();
    // Learns from the end of a spin.
    void spun(SpinEnd end);

  private:
    std::atomic<unsigned> m_left{0};
    std::atomic<unsigned> m_length{0};
};

// Whether semaphore and queue waits without a limit spin, learnt from their
// spins: a spin that found the word set earns credit, one that found nothing
// costs more than it earns. Without credit the waiter sleeps at once but for
// an occasional probe, rarer after each probe that found nothing, so spinning
// stops where the other side is slow (a long job) and comes back when it is
// quick again. The counters are shared by racing waiters without a lock: a
// lost update only shifts when the next spin or probe comes.
class SpinPolicy {
  public:
    SpinPolicy();

    // Spins if worth it until word differs from idle or the spin is given up;
    // true when the word changed during the spin.
    bool spin(const std::atomic<int>& word, int idle);

  private:
    void probeLessOften();

    std::atomic<int> m_credit{0};
    std::atomic<unsigned> m_waits{0};
    std::atomic<unsigned> m_probeEvery;
    SpinPause m_pause;
};

// Whether idle workers spin for their next job, learnt from the gap between
// a worker turning idle and its next job, measured for every job whether the
// worker spun or slept: they spin while at least three gaps in four of late
// would have been caught. A spin costs its whole length in processor time and
// a catch saves the spawner a wake-up call (some 15 us here) and the worker a
// sleep, so spinning pays its processor time back only where it nearly always
// catches the job; where jobs come more slowly the workers sleep.
class JobRhythm {
  public:
    // Spins if worth it until word differs from idle or the spin is given up;
    // true when the word changed during the spin.
    bool spin(const std::atomic<int>& word, int idle);

    // Learns the gap before one job handed to an idle worker.
    void jobCame(Clock::duration gap);

  private:
    // Share of recent gaps short enough to catch, in 1/kWhole.
    std::atomic<int> m_caught{0};
    SpinPause m_pause;
};

// True when the affinity mask of the process, read once, allows more than one
// processor.
bool severalProcessors();

// Marks word asleep and sleeps on it until it leaves idle; returns the new value.
int sleepUntilSet(std::atomic<int>& word, int idle, int asleep);

// Waits without limit until word leaves idle, spinning first as policy allows
// (a SpinPolicy or a JobRhythm), then marking the word asleep and sleeping on
// it. Returns the new value.
template <typename Policy>
int awaitHandOff(std::atomic<int>& word, int idle, int asleep, Policy& policy) {
    if (policy.spin(word, idle)) return word.load(std::memory_order_acquire);
    return sleepUntilSet(word, idle, asleep);
}

// Sets word to value; wakes the waiter only if it went to sleep. The word
// must not be touched afterwards: the waiter may return and free it.
inline void handOff(std::atomic<int>& word, int value, int asleep) {
    if (word.exchange(value, std::memory_order_acq_rel) == asleep) futexWake(word);
}

}  // namespace kernel_internal

#endif  // PLATFORM_SRC_KERNEL_HANDOFF_H
