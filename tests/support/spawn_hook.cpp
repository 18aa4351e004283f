/*
 * Defined in the test program, this taskSpawn is the one that the plugin's
 * code (linked in, or in the loaded module) binds to; it forwards to the
 * platform's.
 */
#include "spawn_hook.h"

#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <platform/kernel.h>

namespace {

using t_spawn = int (*)(const char*, int, int, int, FUNCPTR, _Vx_usr_arg_t, _Vx_usr_arg_t,
                        _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                        _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t);

// Guards s_spawned, which taskSpawn appends to from whichever task spawns, while the test reads or
// clears it.
std::mutex s_mutex;
std::vector<spawn_hook::SpawnedTask> s_spawned;
// Zero lets spawns through; any other value is set as errno by each spawn before the platform is
// called, so a spawn failed this way is never recorded.
std::atomic<int> s_fail_errno{0};
std::atomic<bool> s_return_after_end{false};

t_spawn PlatformSpawn() {
    // RTLD_NEXT finds the next taskSpawn after this one in symbol lookup order; the function-local
    // static resolves it once, on the first spawn.
    static t_spawn s_next = reinterpret_cast<t_spawn>(dlsym(RTLD_NEXT, "taskSpawn"));
    return s_next;
}

}  // namespace

extern "C" int taskSpawn(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
                         _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
                         _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
                         _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
    int l_fail = s_fail_errno.load();
    if (l_fail != 0) {
        errnoSet(l_fail);
        return ERROR;
    }
    t_spawn l_spawn = PlatformSpawn();
    // With no further definition found, the spawn fails with ENOSYS.
    if (l_spawn == nullptr) {
        errnoSet(ENOSYS);
        return ERROR;
    }
    int l_tid =
        l_spawn(name, priority, options, stackSize, entry, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
    // A spawn the platform refused is not recorded, and errno is not touched here.
    if (l_tid == ERROR) {
        return ERROR;
    }
    {
        std::lock_guard<std::mutex> l_guard(s_mutex);
        s_spawned.push_back({l_tid, entry, a1});
    }
    // The id then returned belongs to a task that has already ended; taskIdVerify is polled once a
    // tick until it no longer finds the id.
    if (s_return_after_end.load()) {
        while (taskIdVerify(l_tid) == OK) {
            taskDelay(1);
        }
    }
    return l_tid;
}

namespace spawn_hook {

std::vector<int> Spawned() {
    std::vector<int> l_ids;
    for (const SpawnedTask& l_task : SpawnedTasks()) {
        l_ids.push_back(l_task.id);
    }
    return l_ids;
}

std::vector<SpawnedTask> SpawnedTasks() {
    std::lock_guard<std::mutex> l_guard(s_mutex);
    return s_spawned;
}

void ClearSpawned() {
    std::lock_guard<std::mutex> l_guard(s_mutex);
    s_spawned.clear();
}

// One deadline covers all tasks and is checked only while a task is alive, so if every task has
// ended the result is true even for a zero timeout. Tasks spawned after the snapshot are not
// waited for.
bool WaitSpawnedEnded(long p_timeout_ms) {
    auto l_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_timeout_ms);
    for (int l_tid : Spawned()) {
        while (taskIdVerify(l_tid) == OK) {
            if (std::chrono::steady_clock::now() > l_end) {
                return false;
            }
            taskDelay(1);
        }
    }
    return true;
}

void FailSpawns(int p_errno) { s_fail_errno = p_errno; }

void ReturnAfterTaskEnd(bool p_on) { s_return_after_end = p_on; }

}  // namespace spawn_hook
