// The kernel's clock: ticks of a length the simulation sets, and task delays.
#include <platform/kernel.h>
#include <platform/sim.h>

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "kernel_internal.h"

using kernel_internal::Clock;
using kernel_internal::leaked;

namespace {

std::atomic<long> g_tickMicros{2000};

// The tick count carries on from where it was when the tick length changes,
// so that it never runs backwards.
struct TickBase {
    std::mutex mutex;
    Clock::time_point at = Clock::now();
    unsigned long ticks = 0;
};
TickBase& tickBase() { return leaked<TickBase>(); }
// Counts from the process's start, not from the first call.
[[maybe_unused]] TickBase& g_tickBaseAtStart = tickBase();

// Caller holds tickBase().mutex.
unsigned long ticksNow(const TickBase& base, Clock::time_point now) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - base.at).count();
    return base.ticks + static_cast<unsigned long>(us / g_tickMicros.load());
}

}  // namespace

namespace kernel_internal {

Clock::time_point deadlineAfter(int ticks) {
    return Clock::now() +
           std::chrono::microseconds(static_cast<int64_t>(ticks) * g_tickMicros.load());
}

}  // namespace kernel_internal

unsigned long tickGet(void) {
    TickBase& base = tickBase();
    std::lock_guard<std::mutex> lock(base.mutex);
    return ticksNow(base, Clock::now());
}

int sysClkRateGet(void) {
    long rate = 1000000 / g_tickMicros.load();
    return rate < 1 ? 1 : static_cast<int>(rate);
}

namespace platform {
void setTickMicros(long micros) {
    TickBase& base = tickBase();
    std::lock_guard<std::mutex> lock(base.mutex);
    Clock::time_point now = Clock::now();
    base.ticks = ticksNow(base, now);
    base.at = now;
    g_tickMicros.store(micros < 1 ? 1 : micros);
}
long tickMicros() { return g_tickMicros.load(); }
}  // namespace platform

STATUS taskDelay(int ticks) {
    if (ticks < 0) {
        errno = EINVAL;
        return ERROR;
    }
    if (ticks == 0) {
        sched_yield();
        return OK;
    }
    auto deadline = kernel_internal::deadlineAfter(ticks);
    // A sleep may end early on a signal: sleep again until the deadline.
    while (Clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(left.count() / 1000000);
        ts.tv_nsec = static_cast<long>((left.count() % 1000000) * 1000);
        nanosleep(&ts, nullptr);
    }
    return OK;
}
