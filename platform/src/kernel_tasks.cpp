// Tasks of the simulated unit: ids, names, and the recycled threads they run on.
#include <platform/kernel.h>
#include <platform/sim.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel_handoff.h"
#include "kernel_internal.h"

using kernel_internal::leaked;

namespace {

struct TaskRecord {
    platform::TaskInfo info;
    bool spawned = false;
};

struct TaskTable {
    std::mutex mutex;
    std::unordered_map<int, TaskRecord> live;
    int nextId = 1;
    std::atomic<uint64_t> spawned{0};

    // Caller holds mutex.
    int allocate() {
        for (;;) {
            int id = nextId;
            nextId = nextId >= (1 << 24) ? 1 : nextId + 1;
            if (live.find(id) == live.end()) return id;
        }
    }
};

TaskTable& tasks() { return leaked<TaskTable>(); }

thread_local int t_taskId = 0;

// Gives a thread not started by taskSpawn its id, released when it ends.
struct ForeignTask {
    int id = 0;
    ~ForeignTask() {
        if (id != 0) {
            std::lock_guard<std::mutex> lock(tasks().mutex);
            tasks().live.erase(id);
        }
    }
};
thread_local ForeignTask t_foreign;

struct Job {
    int tid;
    FUNCPTR entry;
    _Vx_usr_arg_t a[10];
};

size_t minimumStack() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    size_t base = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    size_t base = 4u << 20;
#else
    size_t base = 256u << 10;
#endif
#else
    size_t base = 256u << 10;
#endif
    size_t min = PTHREAD_STACK_MIN;
    return base > min ? base : min;
}

// A pool of recycled threads: a spawn hands its job to an idle worker whose
// stack is big enough, or starts a new one.
// hasJob: no job, a job handed over, or no job with the worker asleep.
const int kNoJob = 0;
const int kJob = 1;
const int kNoJobAsleep = 2;

struct Worker {
    size_t stackSize = 0;
    // kJob once a job is handed over; the worker waits on it. Only the spawn
    // that took the worker out of the idle list writes job and hasJob.
    std::atomic<int> hasJob{kNoJob};
    Job job{};
    // When the worker last turned idle, and when its job was handed over.
    kernel_internal::Clock::time_point idleSince{};
    kernel_internal::Clock::time_point handedAt{};
};

// The idle workers learn together whether spinning for the next job pays,
// apart from the semaphore waits: a worker waits for the next job, not for a
// reply.
kernel_internal::JobRhythm& jobRhythm() { return leaked<kernel_internal::JobRhythm>(); }

struct Pool {
    std::mutex mutex;
    std::vector<Worker*> idle;
};
Pool& pool() { return leaked<Pool>(); }

const size_t kMaxIdle = 64;

void runJob(const Job& job) {
    t_taskId = job.tid;
    errno = 0;  // a task starts with no error of the one that ran before on this thread
    job.entry(job.a[0], job.a[1], job.a[2], job.a[3], job.a[4], job.a[5], job.a[6], job.a[7],
              job.a[8], job.a[9]);
    {
        std::lock_guard<std::mutex> lock(tasks().mutex);
        tasks().live.erase(job.tid);
    }
    t_taskId = 0;
}

void* workerMain(void* arg) {
    Worker* w = static_cast<Worker*>(arg);
    for (bool wasIdle = false;; wasIdle = true) {
        // Sleeps until handed a job, unless jobs come quickly: an idle task
        // costs no processor time.
        kernel_internal::awaitHandOff(w->hasJob, kNoJob, kNoJobAsleep, jobRhythm());
        if (wasIdle) jobRhythm().jobCame(w->handedAt - w->idleSince);
        Job job = w->job;
        w->hasJob.store(kNoJob, std::memory_order_relaxed);
        runJob(job);
        std::lock_guard<std::mutex> lock(pool().mutex);
        if (pool().idle.size() >= kMaxIdle) break;
        w->idleSince = kernel_internal::Clock::now();
        pool().idle.push_back(w);
    }
    delete w;
    return nullptr;
}

// Takes an idle worker whose stack is big enough out of the pool, if any.
Worker* takeIdle(size_t stack) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    auto& idle = pool().idle;
    for (size_t i = idle.size(); i-- > 0;) {
        Worker* w = idle[i];
        if (w->stackSize >= stack) {
            idle.erase(idle.begin() + static_cast<long>(i));
            return w;
        }
    }
    return nullptr;
}

bool dispatch(const Job& job, size_t stack) {
    if (Worker* w = takeIdle(stack)) {
        w->job = job;
        w->handedAt = kernel_internal::Clock::now();
        kernel_internal::handOff(w->hasJob, kJob, kNoJobAsleep);
        return true;
    }
    Worker* w = new (std::nothrow) Worker();
    if (w == nullptr) return false;
    w->stackSize = stack;
    w->job = job;
    w->hasJob.store(kJob, std::memory_order_relaxed);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, workerMain, w);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete w;
        errno = rc;
        return false;
    }
    return true;
}

}  // namespace

int taskSpawn(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
              _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
              _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
              _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
    if (entry == nullptr || stackSize < 0) {
        errno = EINVAL;
        return ERROR;
    }
    Job job{0, entry, {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10}};
    {
        std::lock_guard<std::mutex> lock(tasks().mutex);
        job.tid = tasks().allocate();
        TaskRecord& rec = tasks().live[job.tid];
        rec.info.name = name != nullptr ? name : "";
        rec.info.priority = priority;
        rec.info.options = options;
        rec.info.stackSize = stackSize;
        rec.spawned = true;
    }
    size_t stack = minimumStack();
    if (static_cast<size_t>(stackSize) > stack) stack = static_cast<size_t>(stackSize);
    int saved = errno;
    if (!dispatch(job, stack)) {
        int err = errno;
        std::lock_guard<std::mutex> lock(tasks().mutex);
        tasks().live.erase(job.tid);
        errno = err != 0 ? err : ENOMEM;
        return ERROR;
    }
    errno = saved;
    tasks().spawned.fetch_add(1);
    return job.tid;
}

STATUS taskIdVerify(int tid) {
    std::lock_guard<std::mutex> lock(tasks().mutex);
    if (tasks().live.count(tid) != 0) return OK;
    errno = S_objLib_OBJ_ID_ERROR;
    return ERROR;
}

int taskIdSelf(void) {
    if (t_taskId != 0) return t_taskId;
    if (t_foreign.id == 0) {
        std::lock_guard<std::mutex> lock(tasks().mutex);
        int id = tasks().allocate();
        TaskRecord& rec = tasks().live[id];
        rec.info.name = "tHost" + std::to_string(id);
        t_foreign.id = id;
    }
    return t_foreign.id;
}

const char* taskName(int tid) {
    std::lock_guard<std::mutex> lock(tasks().mutex);
    auto it = tasks().live.find(tid);
    if (it == tasks().live.end()) {
        errno = S_objLib_OBJ_ID_ERROR;
        return nullptr;
    }
    return it->second.info.name.c_str();
}

namespace platform {
bool taskInfo(int tid, TaskInfo* info) {
    std::lock_guard<std::mutex> lock(tasks().mutex);
    auto it = tasks().live.find(tid);
    if (it == tasks().live.end() || info == nullptr) return false;
    *info = it->second.info;
    return true;
}
uint64_t tasksSpawned() { return tasks().spawned.load(); }
int liveTasksNamed(const std::string& name) {
    std::lock_guard<std::mutex> lock(tasks().mutex);
    int count = 0;
    for (const auto& entry : tasks().live) {
        if (entry.second.spawned && entry.second.info.name == name) ++count;
    }
    return count;
}
}  // namespace platform

// ---- Errors --------------------------------------------------------------------------

int errnoGet(void) { return errno; }
void errnoSet(int value) { errno = value; }
