// A hand-off word: one task waits for it to leave its idle value, another
// sets it. On two processors the other side often answers within a few tens
// of microseconds, so a waiter without a time limit first spins for a bounded
// while; only a waiter that went to sleep costs its waker a wake-up call.
#ifndef PLATFORM_SRC_KERNEL_HANDOFF_H
#define PLATFORM_SRC_KERNEL_HANDOFF_H

#include <atomic>

#include "kernel_internal.h"

namespace kernel_internal {

// How long the waiters of one kind of hand-off spin, learnt from the spins
// before: a spin that found the word set earns credit, one that found nothing
// costs more than it earns, and one that lost its processor to another thread
// costs all of it. Without credit the waiter sleeps at once but for an
// occasional probe, rarer after each probe that found nothing, so spinning
// stops where the other side is slow (a busy processor, a long job) and comes
// back when it is quick again. Never spins where the process may use a single
// processor. The counters are shared by racing waiters without a lock: a lost
// update only shifts when the next spin or probe comes.
class SpinPolicy {
  public:
    SpinPolicy();

    // Spins until word differs from idle or the spin is given up; true when
    // the word changed during the spin. Never waits more than about 65 us.
    bool spin(const std::atomic<int>& word, int idle);

  private:
    void probeLessOften();

    std::atomic<int> m_credit{0};
    std::atomic<unsigned> m_waits{0};
    std::atomic<unsigned> m_probeEvery;
};

// True when the affinity mask of the process, read once, allows more than one
// processor.
bool severalProcessors();

// Waits without limit until word leaves idle, spinning first as policy allows,
// then marking the word asleep and sleeping on it. Returns the new value.
int awaitHandOff(std::atomic<int>& word, int idle, int asleep, SpinPolicy& policy);

// Sets word to value; wakes the waiter only if it went to sleep. The word
// must not be touched afterwards: the waiter may return and free it.
inline void handOff(std::atomic<int>& word, int value, int asleep) {
    if (word.exchange(value, std::memory_order_acq_rel) == asleep) futexWake(word);
}

}  // namespace kernel_internal

#endif  // PLATFORM_SRC_KERNEL_HANDOFF_H
