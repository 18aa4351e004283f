/*
 * Runs a real-time-kernel style API (tasks, tick delays, binary semaphores, message queues,
 * console logging) on host threads and checks that it behaves as its callers expect. Tests hand
 * work to spawned tasks and learn of their progress through semaphores, or poll with bounded loops
 * of taskDelay(1), so a hang shows up as a failed assertion instead of a stuck run. The fixture
 * shortens the tick to ten microseconds, which keeps those polls and the tick-counted limits
 * quick. Several tests repeat a hand-off thousands of times so that a wake-up lost between a
 * spinning waiter and its waker is likely to show up.
 */
#include <platform/kernel.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Kernel : public ::testing::Test {
  protected:
    void SetUp() override { platform::setTickMicros(10); }
    // Leaves the tick at 2000 microseconds after every test, whatever length the test switched to.
    void TearDown() override { platform::setTickMicros(2000); }
};

// Waits (bounded) until the task's entry has returned.
bool waitTaskGone(int tid) {
    // Up to a million one-tick delays, about ten seconds at the fixture's tick; a task counts as
    // gone once taskIdVerify no longer accepts its id.
    for (int i = 0; i < 1000000; ++i) {
        if (taskIdVerify(tid) != OK) return true;
        taskDelay(1);
    }
    return false;
}

// Waits (bounded) until n tasks block on the object.
template <typename Id>
bool waitWaiters(Id id, int n) {
    for (int i = 0; i < 1000000; ++i) {
        // Tests wait here until a task is really blocked before they give or send, so the give
        // wakes a waiter and does not just land on an idle object.
        if (platform::pendingWaiters(id) == n) return true;
        taskDelay(1);
    }
    return false;
}

// Filled in by the spawned task; done is given only after the copy, so the test's take orders its
// reads after the writes.
struct ArgsSeen {
    _Vx_usr_arg_t args[10];
    int self;
    SEM_ID done;
};

int recordArgs(_Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
               _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
               _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
    // The first argument carries the ArgsSeen pointer itself, which is why the test checks args[0]
    // no further.
    ArgsSeen* seen = reinterpret_cast<ArgsSeen*>(a1);
    _Vx_usr_arg_t all[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    memcpy(seen->args, all, sizeof all);
    seen->self = taskIdSelf();
    semGive(seen->done);
    return 0;
}

TEST_F(Kernel, TaskGetsItsTenArgumentsAndItsOwnId) {
    ArgsSeen seen{};
    seen.done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    // Arguments 2 to 9 and then -10, whose sign must survive the trip through _Vx_usr_arg_t.
    int tid = taskSpawn("tArgs", 150, VX_FP_TASK, 20000, reinterpret_cast<FUNCPTR>(recordArgs),
                        reinterpret_cast<_Vx_usr_arg_t>(&seen), 2, 3, 4, 5, 6, 7, 8, 9, -10);
    ASSERT_GT(tid, 0);
    ASSERT_EQ(OK, semTake(seen.done, WAIT_FOREVER));
    EXPECT_EQ(tid, seen.self);
    // Each of args[1] to args[8] holds its index plus one, e.g. args[1] is 2 and args[8] is 9.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(i + 1, seen.args[i]);
    EXPECT_EQ(-10, seen.args[9]);
    EXPECT_TRUE(waitTaskGone(tid));
    // Once the entry has returned, the id names no task and taskName gives null.
    EXPECT_EQ(nullptr, taskName(tid));
    semDelete(seen.done);
}

// started tells the test that the task is running; go keeps it alive until the test has read its
// details.
struct Gate {
    SEM_ID go;
    SEM_ID started;
    std::atomic<int> depth{0};
};

int waitAtGate(_Vx_usr_arg_t g, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    Gate* gate = reinterpret_cast<Gate*>(g);
    // Uses far more stack than the spawn asked for: the host C library needs it.
    volatile char big[128 * 1024];
    // Writing both ends through volatile keeps the array from being dropped, so the task really
    // touches memory 128 KiB deep.
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    semGive(gate->started);
    semTake(gate->go, WAIT_FOREVER);
    return 0;
}

TEST_F(Kernel, TaskLivesUntilItsEntryReturnsAndRecordsWhatWasAsked) {
    Gate gate;
    gate.go = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    gate.started = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    // A running count of spawns: before + 1 checks that exactly this one spawn was counted.
    uint64_t before = platform::tasksSpawned();
    int tid = taskSpawn("UPG_Plug", 150, VX_FP_TASK, 1000, reinterpret_cast<FUNCPTR>(waitAtGate),
                        reinterpret_cast<_Vx_usr_arg_t>(&gate), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_GT(tid, 0);
    ASSERT_EQ(OK, semTake(gate.started, WAIT_FOREVER));
    EXPECT_EQ(OK, taskIdVerify(tid));
    EXPECT_STREQ("UPG_Plug", taskName(tid));
    platform::TaskInfo info;
    ASSERT_TRUE(platform::taskInfo(tid, &info));
    EXPECT_EQ("UPG_Plug", info.name);
    EXPECT_EQ(150, info.priority);
    EXPECT_EQ(VX_FP_TASK, info.options);
    // The recorded size is the 1000 bytes asked for, even though the task runs deeper than that.
    EXPECT_EQ(1000, info.stackSize);
    EXPECT_EQ(before + 1, platform::tasksSpawned());
    semGive(gate.go);
    EXPECT_TRUE(waitTaskGone(tid));
    // The details go away along with the task.
    EXPECT_FALSE(platform::taskInfo(tid, &info));
    semDelete(gate.go);
    semDelete(gate.started);
}

struct PingPong {
    SEM_ID ping, pong;
    int rounds;
};

int ponger(_Vx_usr_arg_t p, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
           _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    PingPong* pp = reinterpret_cast<PingPong*>(p);
    for (int i = 0; i < pp->rounds; ++i) {
        // A failed take ends the loop instead of giving pong for a ping that never came.
        if (semTake(pp->ping, WAIT_FOREVER) != OK) return -1;
        semGive(pp->pong);
    }
    return 0;
}

TEST_F(Kernel, TasksRunConcurrently) {
    // Both semaphores start empty; each round waits at most 100000 ticks, about one second, so a
    // ponger that is not running alongside fails that round instead of hanging the test.
    PingPong pp{semBCreate(SEM_Q_FIFO, SEM_EMPTY), semBCreate(SEM_Q_FIFO, SEM_EMPTY), 200};
    ASSERT_GT(taskSpawn("tPong", 100, 0, 0, reinterpret_cast<FUNCPTR>(ponger),
                        reinterpret_cast<_Vx_usr_arg_t>(&pp), 0, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    for (int i = 0; i < pp.rounds; ++i) {
        semGive(pp.ping);
        ASSERT_EQ(OK, semTake(pp.pong, 100000)) << "round " << i;
    }
    semDelete(pp.ping);
    semDelete(pp.pong);
}

int countAndGive(_Vx_usr_arg_t counter, _Vx_usr_arg_t sem, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t) {
    reinterpret_cast<std::atomic<int>*>(counter)->fetch_add(1);
    semGive(reinterpret_cast<SEM_ID>(sem));
    return 0;
}

TEST_F(Kernel, ManyShortTasksInARowAllRunWithFreshIds) {
    std::atomic<int> counter{0};
    SEM_ID done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    int previous = 0;
    // Only each id and the one before it are compared, so ids must differ from one spawn to the
    // next even when threads are reused.
    for (int i = 0; i < 2000; ++i) {
        int tid =
            taskSpawn("TarWrtTask", 155, VX_FP_TASK, 20000, reinterpret_cast<FUNCPTR>(countAndGive),
                      reinterpret_cast<_Vx_usr_arg_t>(&counter),
                      reinterpret_cast<_Vx_usr_arg_t>(done), 0, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_GT(tid, 0);
        ASSERT_NE(previous, tid);
        previous = tid;
        // The task gives done as its last act, so this wait runs the 2000 spawns one at a time.
        ASSERT_EQ(OK, semTake(done, WAIT_FOREVER));
    }
    EXPECT_EQ(2000, counter.load());
    semDelete(done);
}

TEST_F(Kernel, ThreadsNotSpawnedHaveTheirOwnIds) {
    // A thread that taskSpawn never started still gets a positive id, the same on every call and
    // accepted by taskIdVerify.
    int mine = taskIdSelf();
    EXPECT_GT(mine, 0);
    EXPECT_EQ(mine, taskIdSelf());
    EXPECT_EQ(OK, taskIdVerify(mine));
    int other = 0;
    std::thread t([&other] { other = taskIdSelf(); });
    t.join();
    EXPECT_GT(other, 0);
    EXPECT_NE(mine, other);
}

TEST_F(Kernel, DelayAndTicksFollowTheTickLength) {
    platform::setTickMicros(1000);
    EXPECT_EQ(1000, platform::tickMicros());
    // The rate is one second over the tick length: 1000000 / 1000 = 1000 ticks a second, and
    // 1000000 / 2000 = 500 below.
    EXPECT_EQ(1000, sysClkRateGet());
    auto start = std::chrono::steady_clock::now();
    unsigned long t0 = tickGet();
    // Twenty ticks of 1 ms must take at least 20 ms of wall time and move the tick count by at
    // least 20.
    ASSERT_EQ(OK, taskDelay(20));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
    EXPECT_GE(tickGet() - t0, 20u);
    EXPECT_EQ(OK, taskDelay(0));
    EXPECT_EQ(ERROR, taskDelay(-1));
    platform::setTickMicros(2000);
    EXPECT_EQ(500, sysClkRateGet());
    // A zero length is raised to one microsecond, as the check below shows.
    platform::setTickMicros(0);
    EXPECT_EQ(1, platform::tickMicros());
}

TEST_F(Kernel, TickCountNeverRunsBackwardsWhenTheTickLengthChanges) {
    platform::setTickMicros(10);
    taskDelay(50);
    auto start = std::chrono::steady_clock::now();
    unsigned long fine = tickGet();
    EXPECT_GE(fine, 50u);
    // The count taken at 10 µs ticks now carries on at 100 ms ticks.
    platform::setTickMicros(100000);  // ten ticks a second
    unsigned long coarse = tickGet();
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(coarse, fine);
    // It carries on from the fine count instead of being recomputed at the new length.
    auto longTicks = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_LE(coarse, fine + static_cast<unsigned long>(longTicks) + 1);
    platform::setTickMicros(10);
    // Switching back to short ticks must not rewind the count either.
    EXPECT_GE(tickGet(), coarse);
}

int reportErrno(_Vx_usr_arg_t out, _Vx_usr_arg_t done, _Vx_usr_arg_t leave, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t) {
    *reinterpret_cast<int*>(out) = errnoGet();
    // Each task leaves a different nonzero errno behind, 0x3d0004 + i, so a value passed on to the
    // next task would break its check of zero.
    errnoSet(static_cast<int>(leave));
    semGive(reinterpret_cast<SEM_ID>(done));
    return 0;
}

TEST_F(Kernel, EachTaskStartsWithoutAnError) {
    SEM_ID done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    for (int i = 0; i < 20; ++i) {
        errnoSet(0x1234);  // neither the spawner's error nor the last task's leaks into a task
        int seen = -1;
        int tid =
            taskSpawn("tErr", 100, 0, 0, reinterpret_cast<FUNCPTR>(reportErrno),
                      reinterpret_cast<_Vx_usr_arg_t>(&seen), reinterpret_cast<_Vx_usr_arg_t>(done),
                      0x3d0004 + i, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_GT(tid, 0);
        ASSERT_EQ(OK, semTake(done, WAIT_FOREVER));
        EXPECT_EQ(0, seen) << "task " << i;
        EXPECT_EQ(0x1234, errnoGet()) << "task " << i;  // nor the task's into the spawner
        // Waiting for the task to end keeps each task's life from overlapping with the next one.
        ASSERT_TRUE(waitTaskGone(tid));
    }
    semDelete(done);
}

TEST_F(Kernel, TaskIdZeroAndDeadIdsNameNoTask) {
    EXPECT_EQ(ERROR, taskIdVerify(0));
    // Only the zero id has its errno checked; -1 and 1 << 30 just have to fail.
    EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
    EXPECT_EQ(ERROR, taskIdVerify(-1));
    EXPECT_EQ(ERROR, taskIdVerify(1 << 30));
}

// ---- Semaphores -----------------------------------------------------------------

TEST_F(Kernel, SemaphoreStatesAndTimeouts) {
    SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_FULL);
    ASSERT_NE(nullptr, sem);
    // Created full: the first take at NO_WAIT succeeds, and the second fails at once with
    // UNAVAILABLE instead of TIMEOUT.
    EXPECT_EQ(OK, semTake(sem, NO_WAIT));
    EXPECT_EQ(ERROR, semTake(sem, NO_WAIT));
    EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
    platform::setTickMicros(1000);
    auto start = std::chrono::steady_clock::now();
    // Five ticks of 1 ms: the take fails with TIMEOUT, and only after at least 5 ms have passed.
    EXPECT_EQ(ERROR, semTake(sem, 5));
    EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    // A binary semaphore holds one give only.
    semGive(sem);
    semGive(sem);
    EXPECT_EQ(OK, semTake(sem, NO_WAIT));
    EXPECT_EQ(ERROR, semTake(sem, NO_WAIT));
    EXPECT_EQ(OK, semDelete(sem));
}

struct Order {
    SEM_ID sem;
    std::mutex mutex;
    std::vector<int> woke;
    std::atomic<int> failures{0};
};

int takeAndRecord(_Vx_usr_arg_t o, _Vx_usr_arg_t index, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                  _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    Order* order = reinterpret_cast<Order*>(o);
    if (semTake(order->sem, WAIT_FOREVER) != OK) {
        // Adds 1 for a DELETED error and 1000 for any other, so a total of exactly 3 in the
        // deletion test means all three woke with DELETED.
        order->failures.fetch_add(errnoGet() == S_objLib_OBJ_DELETED ? 1 : 1000);
        return -1;
    }
    std::lock_guard<std::mutex> lock(order->mutex);
    order->woke.push_back(static_cast<int>(index));
    return 0;
}

bool waitRecorded(Order& order, size_t n) {
    for (int i = 0; i < 1000000; ++i) {
        {
            std::lock_guard<std::mutex> lock(order.mutex);
            if (order.woke.size() >= n) return true;
        }
        taskDelay(1);
    }
    return false;
}

TEST_F(Kernel, SemaphoreServesWaitersFirstInFirstOut) {
    Order order;
    order.sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::vector<int> tids;
    for (int i = 0; i < 4; ++i) {
        tids.push_back(taskSpawn("tWait", 100, 0, 0, reinterpret_cast<FUNCPTR>(takeAndRecord),
                                 reinterpret_cast<_Vx_usr_arg_t>(&order), i, 0, 0, 0, 0, 0, 0, 0,
                                 0));
        // Spawning the next waiter only after this one blocks makes queue order equal spawn order,
        // which the FIFO check depends on.
        ASSERT_TRUE(waitWaiters(order.sem, i + 1));
    }
    for (int i = 0; i < 4; ++i) {
        semGive(order.sem);
        // Each give is waited on until it has been recorded, so one give wakes one waiter and woke
        // lists them in the order they woke.
        ASSERT_TRUE(waitRecorded(order, static_cast<size_t>(i) + 1));
    }
    for (int tid : tids) ASSERT_TRUE(waitTaskGone(tid));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), order.woke);
    semDelete(order.sem);
}

TEST_F(Kernel, DeletingASemaphoreWakesItsWaitersWithAnError) {
    Order order;
    order.sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::vector<int> tids;
    for (int i = 0; i < 3; ++i)
        tids.push_back(taskSpawn("tWait", 100, 0, 0, reinterpret_cast<FUNCPTR>(takeAndRecord),
                                 reinterpret_cast<_Vx_usr_arg_t>(&order), i, 0, 0, 0, 0, 0, 0, 0,
                                 0));
    ASSERT_TRUE(waitWaiters(order.sem, 3));
    EXPECT_EQ(OK, semDelete(order.sem));
    for (int tid : tids) ASSERT_TRUE(waitTaskGone(tid));
    // Three waiters each add 1 for DELETED, and none took the semaphore.
    EXPECT_EQ(3, order.failures.load());
    EXPECT_TRUE(order.woke.empty());
    // The id is dead now: every call refuses it without touching it.
    EXPECT_EQ(ERROR, semGive(order.sem));
    EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
    EXPECT_EQ(ERROR, semTake(order.sem, NO_WAIT));
    // Deleting a dead id twice fails as well.
    EXPECT_EQ(ERROR, semDelete(order.sem));
}

struct TimedTake {
    SEM_ID sem;
    int timeout;
    std::atomic<int> result{1};
    std::atomic<int> error{0};
};

int takeWithTimeout(_Vx_usr_arg_t t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                    _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    TimedTake* take = reinterpret_cast<TimedTake*>(t);
    int rc = semTake(take->sem, take->timeout);
    take->error = errnoGet();
    take->result = rc;
    return 0;
}

// A task blocked with a time limit wakes at the give, long before the limit.
TEST_F(Kernel, GiveWakesAWaiterThatHasATimeLimit) {
    platform::setTickMicros(1000);
    TimedTake take;
    take.sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    // 60000 ticks of 1 ms is the minute; finishing within 30 seconds shows that the give ended the
    // wait, not the limit.
    take.timeout = 60 * 1000;  // a minute
    auto start = std::chrono::steady_clock::now();
    int tid = taskSpawn("tTimed", 100, 0, 0, reinterpret_cast<FUNCPTR>(takeWithTimeout),
                        reinterpret_cast<_Vx_usr_arg_t>(&take), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(waitWaiters(take.sem, 1));
    EXPECT_EQ(OK, semGive(take.sem));
    ASSERT_TRUE(waitTaskGone(tid));
    EXPECT_EQ(OK, take.result.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The give went to the waiter: nothing is left over.
    EXPECT_EQ(ERROR, semTake(take.sem, NO_WAIT));
    semDelete(take.sem);
}

// ---- Message queues ------------------------------------------------------------------

TEST_F(Kernel, QueueKeepsOrderBoundsAndTruncates) {
    // Holds at most two messages of up to 8 bytes each.
    MSG_Q_ID q = msgQCreate(2, 8, MSG_Q_FIFO);
    ASSERT_NE(nullptr, q);
    char a[] = "first", b[] = "second", c[] = "third", tooLong[] = "123456789";
    EXPECT_EQ(OK, msgQSend(q, a, 5, NO_WAIT, MSG_PRI_NORMAL));
    EXPECT_EQ(OK, msgQSend(q, b, 6, NO_WAIT, MSG_PRI_NORMAL));
    // A third send to the full queue fails at once with NO_WAIT, and with TIMEOUT after a 3-tick
    // wait.
    EXPECT_EQ(ERROR, msgQSend(q, c, 5, NO_WAIT, MSG_PRI_NORMAL));
    EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
    EXPECT_EQ(ERROR, msgQSend(q, c, 5, 3, MSG_PRI_NORMAL));
    EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
    // Nine bytes exceed the 8-byte limit, so the send is refused even though there is room.
    EXPECT_EQ(ERROR, msgQSend(q, tooLong, 9, NO_WAIT, MSG_PRI_NORMAL));
    char buf[16] = {};
    EXPECT_EQ(5, msgQReceive(q, buf, sizeof buf, NO_WAIT));
    EXPECT_EQ("first", std::string(buf, 5));
    // A 3-byte buffer gets "sec"; the rest of "second" is dropped, since the next receive finds
    // the queue empty and times out.
    EXPECT_EQ(3, msgQReceive(q, buf, 3, NO_WAIT));
    EXPECT_EQ("sec", std::string(buf, 3));
    EXPECT_EQ(ERROR, msgQReceive(q, buf, sizeof buf, 3));
    EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
    EXPECT_EQ(OK, msgQDelete(q));
}

struct QueueUse {
    MSG_Q_ID q;
    std::atomic<int> result{0};
    std::atomic<int> error{0};
    // Sixteen bytes, the same as the queue's message limit in the test below.
    char text[16];
};

int receiveOne(_Vx_usr_arg_t u, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    QueueUse* use = reinterpret_cast<QueueUse*>(u);
    int n = msgQReceive(use->q, use->text, sizeof use->text, WAIT_FOREVER);
    use->error = errnoGet();
    use->result = n;
    return 0;
}

int sendOne(_Vx_usr_arg_t u, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
            _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    QueueUse* use = reinterpret_cast<QueueUse*>(u);
    char msg[] = "late";
    use->result = msgQSend(use->q, msg, 4, WAIT_FOREVER, MSG_PRI_NORMAL);
    use->error = errnoGet();
    return 0;
}

TEST_F(Kernel, BlockedReceiverAndSenderWakeUp) {
    QueueUse use;
    use.q = msgQCreate(1, 16, MSG_Q_FIFO);
    int tid = taskSpawn("tRecv", 100, 0, 0, reinterpret_cast<FUNCPTR>(receiveOne),
                        reinterpret_cast<_Vx_usr_arg_t>(&use), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(waitWaiters(use.q, 1));
    char hello[] = "hello";
    ASSERT_EQ(OK, msgQSend(use.q, hello, 5, NO_WAIT, MSG_PRI_NORMAL));
    ASSERT_TRUE(waitTaskGone(tid));
    EXPECT_EQ(5, use.result.load());
    EXPECT_EQ("hello", std::string(use.text, 5));

    // A full queue: the sender waits until a receive makes room.
    char first[] = "one";
    ASSERT_EQ(OK, msgQSend(use.q, first, 3, NO_WAIT, MSG_PRI_NORMAL));
    // A value that neither send result can have, so reading OK shows that sendOne stored its
    // result.
    use.result = -5;
    tid = taskSpawn("tSend", 100, 0, 0, reinterpret_cast<FUNCPTR>(sendOne),
                    reinterpret_cast<_Vx_usr_arg_t>(&use), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // A sender blocked on a full queue counts as a waiter too.
    ASSERT_TRUE(waitWaiters(use.q, 1));
    char buf[16];
    // Taking "one" frees the only slot, and the blocked sender's "late" then fills it.
    EXPECT_EQ(3, msgQReceive(use.q, buf, sizeof buf, NO_WAIT));
    ASSERT_TRUE(waitTaskGone(tid));
    EXPECT_EQ(OK, use.result.load());
    EXPECT_EQ(4, msgQReceive(use.q, buf, sizeof buf, NO_WAIT));
    EXPECT_EQ("late", std::string(buf, 4));

    // Deletion wakes a blocked receiver with an error.
    tid = taskSpawn("tRecv", 100, 0, 0, reinterpret_cast<FUNCPTR>(receiveOne),
                    reinterpret_cast<_Vx_usr_arg_t>(&use), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(waitWaiters(use.q, 1));
    EXPECT_EQ(OK, msgQDelete(use.q));
    ASSERT_TRUE(waitTaskGone(tid));
    EXPECT_EQ(ERROR, use.result.load());
    EXPECT_EQ(S_objLib_OBJ_DELETED, use.error.load());
}

// ---- Hand-offs -------------------------------------------------------------------------

int giveAndEnd(_Vx_usr_arg_t sem, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    semGive(reinterpret_cast<SEM_ID>(sem));
    return 0;
}

void holdFor(std::chrono::microseconds p_time) {
    // Busy-waits without yielding, so the thread keeps its processor for the whole pause.
    auto end = std::chrono::steady_clock::now() + p_time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// The extractor's pattern: one short task per block, on a recycled thread, whose
// end the spawner waits for. A wake-up that is lost leaves the wait to run out
// its limit, which no served wait comes near.
TEST_F(Kernel, TaskPerBlockHandOffsLoseNoWakeUpAndLeaveTheWaitersErrno) {
    const int limit = 1000000;  // ten seconds of ten-microsecond ticks
    SEM_ID done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    int lost = 0;
    int errnoChanged = 0;
    int last = 0;
    // Stops at the first lost wake-up; later rounds would only repeat the failure.
    for (int i = 0; i < 5000 && lost == 0; ++i) {
        last = taskSpawn("tBlock", 100, 0, 0, reinterpret_cast<FUNCPTR>(giveAndEnd),
                         reinterpret_cast<_Vx_usr_arg_t>(done), 0, 0, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ERROR, last);
        // Set after the spawn and before the take, so a served take must leave this value
        // unchanged.
        errnoSet(0x1234);
        unsigned long start = tickGet();
        // A take that returns OK only after the whole limit has passed also counts as lost: the
        // wake-up came no sooner than the limit.
        if (semTake(done, limit) != OK || tickGet() - start >= static_cast<unsigned long>(limit)) {
            ++lost;
        } else if (errnoGet() != 0x1234) {
            ++errnoChanged;
        }
    }
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, errnoChanged);
    ASSERT_TRUE(waitTaskGone(last));
    semDelete(done);
}

// Idle workers spin for their next job before they sleep: spawns that follow
// at once are caught while spinning, the ones after a pause find the worker
// asleep. A job lost between the two stalls its task, and the spawner's wait
// runs out its limit.
TEST_F(Kernel, SpawnsToSpinningAndSleepingIdleWorkersLoseNoJob) {
    const int limit = 1000000;  // ten seconds of ten-microsecond ticks
    SEM_ID done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    int lost = 0;
    int last = 0;
    for (int i = 0; i < 5000 && lost == 0; ++i) {
        // Every 50th spawn comes after a 300 µs pause, so some spawns find the worker asleep while
        // the rest follow at once.
        if (i % 50 == 0) holdFor(std::chrono::microseconds(300));
        last = taskSpawn("tBlock", 100, 0, 0, reinterpret_cast<FUNCPTR>(giveAndEnd),
                         reinterpret_cast<_Vx_usr_arg_t>(done), 0, 0, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ERROR, last);
        if (semTake(done, limit) != OK) ++lost;
    }
    EXPECT_EQ(0, lost);
    ASSERT_TRUE(waitTaskGone(last));
    semDelete(done);
}

// Two tasks relaying a token through waits without limit, the waits that spin
// before they sleep. Some rounds answer at once (caught while spinning), some
// only after the waiter has gone to sleep; a hand-off lost between a spinning
// waiter and its waker stalls the relay, which the test thread sees run out
// its own time limit.
struct Relay {
    // Created on construction, so a Relay is ready to use; the test deletes all three.
    SEM_ID ping = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    SEM_ID pong = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    SEM_ID finished = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    int rounds = 20000;
    std::atomic<int> failures{0};
};

int relayServe(_Vx_usr_arg_t arg, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    Relay* r = reinterpret_cast<Relay*>(arg);
    for (int i = 0; i < r->rounds; ++i) {
        if (semTake(r->ping, WAIT_FOREVER) != OK) r->failures.fetch_add(1);
        // Pauses every 64 rounds here and every 97 in relayLead, so the two sides' pauses drift
        // against each other and either side is sometimes found asleep.
        if (i % 64 == 0) holdFor(std::chrono::microseconds(200));
        semGive(r->pong);
    }
    return 0;
}

int relayLead(_Vx_usr_arg_t arg, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
              _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    Relay* r = reinterpret_cast<Relay*>(arg);
    for (int i = 0; i < r->rounds; ++i) {
        if (i % 97 == 0) holdFor(std::chrono::microseconds(200));
        semGive(r->ping);
        if (semTake(r->pong, WAIT_FOREVER) != OK) r->failures.fetch_add(1);
    }
    semGive(r->finished);
    return 0;
}

TEST_F(Kernel, SpinningWaitersAndTheirWakersLoseNoHandOff) {
    Relay r;
    int serve = taskSpawn("tServe", 100, 0, 0, reinterpret_cast<FUNCPTR>(relayServe),
                          reinterpret_cast<_Vx_usr_arg_t>(&r), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    int lead = taskSpawn("tLead", 100, 0, 0, reinterpret_cast<FUNCPTR>(relayLead),
                         reinterpret_cast<_Vx_usr_arg_t>(&r), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(ERROR, serve);
    ASSERT_NE(ERROR, lead);
    // Sixty seconds of ten-microsecond ticks: the relay takes well under one.
    ASSERT_EQ(OK, semTake(r.finished, 6000000)) << "a hand-off was lost";
    EXPECT_EQ(0, r.failures.load());
    ASSERT_TRUE(waitTaskGone(serve));
    ASSERT_TRUE(waitTaskGone(lead));
    semDelete(r.ping);
    semDelete(r.pong);
    semDelete(r.finished);
}

struct NumberStream {
    MSG_Q_ID q;
    int count;
    std::atomic<int> retries{0};
};

// Sends 0..count-1 in order; a send whose one-tick wait ran out is sent again.
int sendNumbers(_Vx_usr_arg_t arg, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
    NumberStream* stream = reinterpret_cast<NumberStream*>(arg);
    for (int i = 0; i < stream->count; ++i) {
        // Sends the bytes of i with a one-tick limit and retries on failure; a send reported as
        // failed but delivered anyway would send i twice, which the receiver's order check
        // catches.
        while (msgQSend(stream->q, reinterpret_cast<char*>(&i), sizeof i, 1, MSG_PRI_NORMAL) !=
               OK) {
            stream->retries++;
        }
    }
    return 0;
}

// Waits of one tick on both sides race the hand-overs: a message handed to a
// waiter whose time ran out must be neither lost nor reported as not sent.
TEST_F(Kernel, HandOversRacingTimeLimitsLoseAndRepeatNoMessage) {
    NumberStream stream;
    // Room for only two numbers keeps the queue full often, so the sender's waits race too.
    stream.q = msgQCreate(2, sizeof(int), MSG_Q_FIFO);
    stream.count = 20000;
    int tid = taskSpawn("tNumbers", 100, 0, 0, reinterpret_cast<FUNCPTR>(sendNumbers),
                        reinterpret_cast<_Vx_usr_arg_t>(&stream), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(ERROR, tid);
    int received = 0;
    int timeouts = 0;
    while (received < stream.count) {
        int value = -1;
        errnoSet(0x1234);
        int n = msgQReceive(stream.q, reinterpret_cast<char*>(&value), sizeof value, 1);
        if (n == static_cast<int>(sizeof value)) {
            // Numbers must arrive as 0, 1, 2, … with none missing or repeated.
            ASSERT_EQ(received, value);
            // A wait that ends served leaves the task's errno alone.
            ASSERT_EQ(0x1234, errnoGet());
            ++received;
            continue;
        }
        ASSERT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
        ++timeouts;
        // The sender has ended and nothing is left: a message was lost.
        if (taskIdVerify(tid) != OK && msgQReceive(stream.q, reinterpret_cast<char*>(&value),
                                                   sizeof value, NO_WAIT) == ERROR) {
            break;
        }
    }
    EXPECT_EQ(stream.count, received);
    ASSERT_TRUE(waitTaskGone(tid));
    // Recorded for information only; nothing checks these counts.
    RecordProperty("receiver_timeouts", timeouts);
    RecordProperty("sender_retries", stream.retries.load());
    msgQDelete(stream.q);
}

// ---- Console ----------------------------------------------------------------------------

struct FormatCase {
    const char* fmt;
    std::vector<intptr_t> args;
    const char* expected;
};

// Arguments come as an intptr_t array: %u of -1 prints 32 bits (4294967295) but %lx prints 64, a
// missing argument reads as 0, %f prints 3 as an integer, %n uses up an argument and prints
// nothing, and unknown or trailing % text is kept as written.
TEST(LogFormat, EachConversionTakesItsOwnType) {
    static const char name[] = "abcdef";
    const FormatCase cases[] = {
        {"%ld - (C_X) start \n", {1234}, "1234 - (C_X) start \n"},
        {"%d|%i", {-5, 7}, "-5|7"},
        {"%u %x %X %o", {-1, 255, 255, 8}, "4294967295 ff FF 10"},
        {"%lx %lu", {-1, 3}, "ffffffffffffffff 3"},
        {"%lld", {-9}, "-9"},
        {"%s|%s", {reinterpret_cast<intptr_t>(name), 0}, "abcdef|(null)"},
        {"%-8.3s|", {reinterpret_cast<intptr_t>(name)}, "abc     |"},
        {"%5d|%-3d|%03d", {42, 1, 7}, "   42|1  |007"},
        {"%*d", {4, 9}, "   9"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"100%%", {}, "100%"},
        {"0x%X (errno)", {0x3d0004}, "0x3D0004 (errno)"},
        {"%d %d", {1}, "1 0"},
        {"%f", {3}, "3"},
        {"tail %", {}, "tail %"},
        {"%y", {}, "%y"},
        {"%n%d", {0, 5}, "5"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.expected,
                  platform::formatLog(c.fmt, c.args.data(), static_cast<int>(c.args.size())))
            << c.fmt;
    // A null format gives an empty string.
    EXPECT_EQ("", platform::formatLog(nullptr, nullptr, 0));
}

TEST(Console, MessagesAreFormattedAtCallTimeAndWrittenInOrder) {
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::setConsoleSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    {
        std::string temporary = "gone soon";
        // Returns 12, the length of "<gone soon>\n"; the string is then overwritten, yet the line
        // still shows the old text because formatting happened inside the call.
        EXPECT_EQ(12, logMsg("<%s>\n", reinterpret_cast<_Vx_usr_arg_t>(temporary.c_str()), 0, 0, 0,
                             0, 0));
        temporary.assign(100, 'x');
    }
    for (int i = 0; i < 100; ++i) logMsg("%d\n", i, 0, 0, 0, 0, 0);
    // Flushing first, and removing the sink before lines goes out of scope, stops later logging
    // from writing to a vector that no longer exists.
    platform::flushConsole();
    platform::setConsoleSink(nullptr);
    // The one line plus the 100 numbered ones, in the order they were logged.
    ASSERT_EQ(101u, lines.size());
    EXPECT_EQ("<gone soon>\n", lines[0]);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(std::to_string(i) + "\n", lines[i + 1]);
}

}  // namespace
