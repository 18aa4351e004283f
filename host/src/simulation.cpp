// Records of the calls the plugin makes into the simulated unit, and their waits.
#include <host/simulation.h>

#include <platform/kernel.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "host_internal.h"

namespace host {

namespace {

// One mutex guards the call list, the configured results and the unload handler. The changed
// signal is notified after each record so that waitForCall re-checks.
struct Records {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::map<Op, int> results;
    std::function<void()> unloadHandler;
};

// A function-local static, so record() works even when it is called during static initialisation.
Records& records() {
    static Records r;
    return r;
}

}  // namespace

const char* opName(Op op) {
    switch (op) {
        case Op::ResultOfCheckCompatibility:
            return "ResultOfCheckCompatibility";
        case Op::ResultOfCheckMedia:
            return "ResultOfCheckMedia";
        case Op::ResultOfUpgrade:
            return "ResultOfUpgrade";
        case Op::ProgressBar:
            return "ProgressBar";
        case Op::UnloadPlugin:
            return "UnloadPlugin";
        case Op::EndOfUpgrade:
            return "EndOfUpgrade";
        case Op::UpgradeAbortedByExtraction:
            return "UpgradeAbortedByExtraction";
        case Op::SendPluginMessage:
            return "SendPluginMessage";
        case Op::SetMediaContinentID:
            return "SetMediaContinentID";
        case Op::PluginWantToRebootSystem:
            return "PluginWantToRebootSystem";
        case Op::NavStartUpgrade:
            return "NavStartUpgrade";
        case Op::NavStopUpgrade:
            return "NavStopUpgrade";
        case Op::RebootSystem:
            return "RebootSystem";
        case Op::EmergencyReboot:
            return "EmergencyReboot";
        case Op::ContextSet:
            return "ContextSet";
    }
    // This is reached only for a value outside the listed cases.
    return "?";
}

// The order matters. The manager is hidden first so that C_BCM_UPGRADE::Instance() returns null
// before records are cleared. Then results are cleared, so every op returns 0 again, and the
// services and syslog are put back to their defaults.
void reset() {
    destroyManager();
    {
        Records& r = records();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.calls.clear();
        r.results.clear();
        r.unloadHandler = nullptr;
    }
    internal::resetServices();
    internal::resetSyslog();
}

// The result applies to every later call of op until reset(). clearCalls() does not clear it.
void setResult(Op op, int result) {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.results[op] = result;
}

void setUnloadHandler(std::function<void()> handler) {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.unloadHandler = std::move(handler);
}

// A copy is returned, so the caller can iterate it while the plugin keeps recording.
std::vector<Call> calls() {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.calls;
}

std::vector<Call> calls(Op op) {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Call> out;
    for (const Call& c : r.calls) {
        if (c.op == op) out.push_back(c);
    }
    return out;
}

// This builds a filtered copy just to count it. It costs one pass over all calls.
size_t countOf(Op op) { return calls(op).size(); }

void clearCalls() {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.clear();
}

// count is 1-based and counts matching calls from the start of the list, including calls made
// before this wait began. For example, count 2 returns once the second ProgressBar exists.
bool waitForCall(Op op, long timeoutMs, Call* out, size_t count) {
    // A count of 0 is treated as a request for the first call.
    if (count == 0) count = 1;
    Records& r = records();
    std::unique_lock<std::mutex> lock(r.mutex);
    const Call* found = nullptr;
    // wait_for checks this predicate before sleeping, so a call that is already recorded returns
    // at once. found points into r.calls and is valid only while the lock is held.
    auto ready = [&] {
        size_t seen = 0;
        for (const Call& c : r.calls) {
            if (c.op == op && ++seen == count) {
                found = &c;
                return true;
            }
        }
        return false;
    };
    // A negative timeout becomes 0, which checks once without waiting.
    if (!r.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                            ready)) {
        return false;
    }
    // The call is copied out before the lock is released, while found still points into the
    // vector.
    if (out != nullptr) *out = *found;
    return true;
}

// The wanted value is the call's first argument, which is the result code for the ResultOf ops.
bool waitForResult(Op op, long timeoutMs, int* value, size_t count) {
    Call c{op};
    if (!waitForCall(op, timeoutMs, &c, count)) return false;
    if (value != nullptr) *value = static_cast<int>(c.a);
    return true;
}

// Each pair is (percent, position) in recording order. The percent was stored as signed char by
// PluginSetProgressBar.
std::vector<std::pair<int, int>> progress() {
    std::vector<std::pair<int, int>> out;
    for (const Call& c : calls(Op::ProgressBar)) {
        out.emplace_back(static_cast<int>(c.a), static_cast<int>(c.b));
    }
    return out;
}

namespace internal {

// Every call is stamped with tickGet(), appended and answered with its configured result. An op
// with no configured result returns 0.
int record(Op op, long long a, long long b) {
    Call c{op, a, b, tickGet()};
    Records& r = records();
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.calls.push_back(c);
        auto it = r.results.find(op);
        if (it != r.results.end()) result = it->second;
    }
    // Waiters are notified after the lock is released, so they can take it as soon as they wake.
    r.changed.notify_all();
    return result;
}

// The handler is copied under the lock and run unlocked. It may therefore call reset(), record()
// or setUnloadHandler() without deadlocking.
void runUnloadHandler() {
    std::function<void()> handler;
    {
        Records& r = records();
        std::lock_guard<std::mutex> lock(r.mutex);
        handler = r.unloadHandler;
    }
    if (handler) handler();
}

}  // namespace internal

}  // namespace host
