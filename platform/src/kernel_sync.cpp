// Binary semaphores and message queues: waits in ticks, FIFO hand-over, and
// waiters woken with an error when their object is deleted.
#include <platform/kernel.h>
#include <platform/sim.h>

#include <errno.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "kernel_handoff.h"
#include "kernel_internal.h"

using kernel_internal::leaked;

namespace {

// One lock guards every semaphore and queue and the registries of live ids,
// so that a bad or deleted id is found out without touching freed memory.
std::mutex& objLock() { return leaked<std::mutex>(); }

// Asleep is Waiting with the task gone to sleep in the kernel: only then does
// its server pay for a wake-up.
enum class WaitState : int { Waiting, Granted, Deleted, Asleep };

// One blocked task, on its own stack. Whoever serves it takes it out of its
// list under objLock, then sets its state, which the task sleeps on.
struct Waiter {
    std::atomic<int> state{static_cast<int>(WaitState::Waiting)};
    std::string message;  // queues: the message handed over, set before the state

    WaitState current() const {
        WaitState s = static_cast<WaitState>(state.load(std::memory_order_acquire));
        return s == WaitState::Asleep ? WaitState::Waiting : s;
    }
};

const int kWaiting = static_cast<int>(WaitState::Waiting);
const int kAsleep = static_cast<int>(WaitState::Asleep);

// Waits without limit are the hand-offs between tasks; they learn together
// whether spinning pays, apart from the waits of idle workers.
kernel_internal::SpinPolicy& semaphoreSpin() { return leaked<kernel_internal::SpinPolicy>(); }

// Ends a wait: the waiter may return, and its stack frame go, once the state is set.
void serve(Waiter* w, WaitState result) {
    kernel_internal::handOff(w->state, static_cast<int>(result), kAsleep);
}

// Waits, with objLock released, until the waiter is served or the deadline
// passes; on timeout it takes itself out of the list under the lock again,
// unless it was served meanwhile. Returns with objLock released.
WaitState waitFor(std::unique_lock<std::mutex>& lock, Waiter& w, std::deque<Waiter*>& list,
                  int timeout) {
    lock.unlock();
    if (timeout == WAIT_FOREVER) {
        kernel_internal::awaitHandOff(w.state, kWaiting, kAsleep, semaphoreSpin());
        return w.current();
    }
    // A wait with a time limit never spins: it sleeps from the start.
    auto deadline = kernel_internal::deadlineAfter(timeout);
    int expected = kWaiting;
    w.state.compare_exchange_strong(expected, kAsleep, std::memory_order_acq_rel);
    while (w.current() == WaitState::Waiting) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - kernel_internal::Clock::now());
        if (left.count() <= 0) break;
        timespec ts;
        ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
        kernel_internal::futexWait(w.state, kAsleep, &ts);
    }
    lock.lock();
    WaitState state = w.current();
    if (state == WaitState::Waiting) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == &w) {
                list.erase(it);
                break;
            }
        }
    }
    lock.unlock();
    return state;
}

// The result of a wait, with the task's errno set when it failed.
STATUS statusOf(WaitState state) {
    switch (state) {
        case WaitState::Granted:
            return OK;
        case WaitState::Deleted:
            errno = S_objLib_OBJ_DELETED;
            return ERROR;
        default:
            errno = S_objLib_OBJ_TIMEOUT;
            return ERROR;
    }
}

// false, with errno set, when the caller asked not to wait; a negative limit
// other than WAIT_FOREVER waits without limit.
bool mayBlock(int& timeout) {
    if (timeout == NO_WAIT) {
        errno = S_objLib_OBJ_UNAVAILABLE;
        return false;
    }
    if (timeout < 0 && timeout != WAIT_FOREVER) timeout = WAIT_FOREVER;
    return true;
}

// Ends every wait in the list because its object is going away.
void wakeDeleted(std::deque<Waiter*>& list) {
    for (Waiter* w : list) serve(w, WaitState::Deleted);
    list.clear();
}

}  // namespace

struct semaphore {
    bool full = false;
    std::deque<Waiter*> waiters;
};

struct msg_queue {
    int maxMsgs = 0;
    int maxLength = 0;
    std::deque<std::string> messages;
    std::deque<Waiter*> receivers;
    std::deque<Waiter*> senders;
};

namespace {
std::unordered_set<semaphore*>& liveSems() { return leaked<std::unordered_set<semaphore*>>(); }
std::unordered_set<msg_queue*>& liveQueues() { return leaked<std::unordered_set<msg_queue*>>(); }
}  // namespace

SEM_ID semBCreate(int options, SEM_B_STATE initialState) {
    if ((options & ~(SEM_Q_FIFO | SEM_Q_PRIORITY)) != 0 ||
        (initialState != SEM_EMPTY && initialState != SEM_FULL)) {
        errno = EINVAL;
        return nullptr;
    }
    semaphore* sem = new (std::nothrow) semaphore();
    if (sem == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    sem->full = initialState == SEM_FULL;
    std::lock_guard<std::mutex> lock(objLock());
    liveSems().insert(sem);
    return sem;
}

STATUS semTake(SEM_ID sem, int timeout) {
    std::unique_lock<std::mutex> lock(objLock());
    if (sem == nullptr || liveSems().count(sem) == 0) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    if (sem->full) {
        sem->full = false;
        return OK;
    }
    if (!mayBlock(timeout)) return ERROR;
    Waiter w;
    sem->waiters.push_back(&w);
    return statusOf(waitFor(lock, w, sem->waiters, timeout));
}

STATUS semGive(SEM_ID sem) {
    std::lock_guard<std::mutex> lock(objLock());
    if (sem == nullptr || liveSems().count(sem) == 0) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    if (!sem->waiters.empty()) {
        Waiter* w = sem->waiters.front();
        sem->waiters.pop_front();
        serve(w, WaitState::Granted);
    } else {
        sem->full = true;
    }
    return OK;
}

STATUS semDelete(SEM_ID sem) {
    {
        std::lock_guard<std::mutex> lock(objLock());
        if (sem == nullptr || liveSems().erase(sem) == 0) {
            errno = S_objLib_OBJ_ID_ERROR;
            return ERROR;
        }
        wakeDeleted(sem->waiters);
    }
    delete sem;
    return OK;
}

// ---- Message queues ------------------------------------------------------------------

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options) {
    if (maxMsgs < 0 || maxMsgLength < 0 || (options & ~(MSG_Q_FIFO | MSG_Q_PRIORITY)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    msg_queue* q = new (std::nothrow) msg_queue();
    if (q == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    q->maxMsgs = maxMsgs;
    q->maxLength = maxMsgLength;
    std::lock_guard<std::mutex> lock(objLock());
    liveQueues().insert(q);
    return q;
}

STATUS msgQSend(MSG_Q_ID q, char* buffer, unsigned int nBytes, int timeout, int priority) {
    std::unique_lock<std::mutex> lock(objLock());
    if (q == nullptr || liveQueues().count(q) == 0) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    if ((buffer == nullptr && nBytes > 0) || nBytes > static_cast<unsigned int>(q->maxLength)) {
        errno = EMSGSIZE;
        return ERROR;
    }
    std::string msg(buffer != nullptr ? buffer : "", nBytes);
    if (!q->receivers.empty()) {
        Waiter* w = q->receivers.front();
        q->receivers.pop_front();
        w->message = std::move(msg);
        serve(w, WaitState::Granted);
        return OK;
    }
    if (q->messages.size() < static_cast<size_t>(q->maxMsgs)) {
        if (priority == MSG_PRI_URGENT)
            q->messages.push_front(std::move(msg));
        else
            q->messages.push_back(std::move(msg));
        return OK;
    }
    if (!mayBlock(timeout)) return ERROR;
    Waiter w;
    w.message = std::move(msg);
    q->senders.push_back(&w);
    return statusOf(waitFor(lock, w, q->senders, timeout));
}

int msgQReceive(MSG_Q_ID q, char* buffer, unsigned int maxNBytes, int timeout) {
    std::unique_lock<std::mutex> lock(objLock());
    if (q == nullptr || liveQueues().count(q) == 0) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    if (buffer == nullptr && maxNBytes > 0) {
        errno = EINVAL;
        return ERROR;
    }
    std::string msg;
    if (!q->messages.empty()) {
        msg = std::move(q->messages.front());
        q->messages.pop_front();
        // Room was made: the first waiting sender's message joins the queue.
        if (!q->senders.empty()) {
            Waiter* s = q->senders.front();
            q->senders.pop_front();
            q->messages.push_back(std::move(s->message));
            serve(s, WaitState::Granted);
        }
    } else if (!q->senders.empty()) {
        Waiter* s = q->senders.front();
        q->senders.pop_front();
        msg = std::move(s->message);
        serve(s, WaitState::Granted);
    } else {
        if (!mayBlock(timeout)) return ERROR;
        Waiter w;
        q->receivers.push_back(&w);
        WaitState state = waitFor(lock, w, q->receivers, timeout);
        if (state != WaitState::Granted) return statusOf(state);
        msg = std::move(w.message);
    }
    size_t n = msg.size() < maxNBytes ? msg.size() : maxNBytes;
    if (n > 0) memcpy(buffer, msg.data(), n);
    return static_cast<int>(n);
}

STATUS msgQDelete(MSG_Q_ID q) {
    {
        std::lock_guard<std::mutex> lock(objLock());
        if (q == nullptr || liveQueues().erase(q) == 0) {
            errno = S_objLib_OBJ_ID_ERROR;
            return ERROR;
        }
        wakeDeleted(q->receivers);
        wakeDeleted(q->senders);
    }
    delete q;
    return OK;
}

namespace platform {
int pendingWaiters(::semaphore* sem) {
    std::lock_guard<std::mutex> lock(objLock());
    if (sem == nullptr || liveSems().count(sem) == 0) return -1;
    return static_cast<int>(sem->waiters.size());
}
int pendingWaiters(::msg_queue* queue) {
    std::lock_guard<std::mutex> lock(objLock());
    if (queue == nullptr || liveQueues().count(queue) == 0) return -1;
    return static_cast<int>(queue->receivers.size() + queue->senders.size());
}
}  // namespace platform
