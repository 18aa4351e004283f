/*
 * The test programs' own taskSpawn, in front of the platform's: it records the
 * tasks that the code under test spawns, so that a test can wait for them to
 * end, and can make a spawn fail or return only once its task has ended.
 */
#ifndef TESTS_SUPPORT_SPAWN_HOOK_H
#define TESTS_SUPPORT_SPAWN_HOOK_H

#include <vector>

#include <platform/kernel.h>

namespace spawn_hook {

/* A task as it was spawned: its id, entry function and first argument. */
struct SpawnedTask {
    int id;
    FUNCPTR entry;
    _Vx_usr_arg_t argument;
};

/* Ids of the tasks spawned since the last ClearSpawned(), in order. */
std::vector<int> Spawned();
/* The same tasks with their entries and first arguments. */
std::vector<SpawnedTask> SpawnedTasks();
void ClearSpawned();

/* Waits (bounded) until every task recorded so far has ended. */
bool WaitSpawnedEnded(long p_timeout_ms = 5000);

/* Non-zero: every spawn fails with this error number until set back to 0. */
void FailSpawns(int p_errno);

/* true: a spawn returns only once its task has ended. */
void ReturnAfterTaskEnd(bool p_on);

}  // namespace spawn_hook

#endif /* TESTS_SUPPORT_SPAWN_HOOK_H */
