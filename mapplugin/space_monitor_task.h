/* The progress monitor task "tSpaces", shared by the deletion and the country monitors. */
#ifndef MAPPLUGIN_SPACE_MONITOR_TASK_H
#define MAPPLUGIN_SPACE_MONITOR_TASK_H

#include <platform/kernel.h>

/* A monitor tests its flags once per poll and measures once every few polls. */
const int k_monitor_poll_ticks = 100;
const int k_monitor_polls_per_measure = 5;

/* Spawns "tSpaces" (priority 100, floating point, 32 KiB stack): its id, or ERROR. */
inline int SpawnSpaceMonitor(FUNCPTR p_entry, _Vx_usr_arg_t p_a1, _Vx_usr_arg_t p_a2 = 0,
                             _Vx_usr_arg_t p_a3 = 0) {
    return taskSpawn("tSpaces", 100, VX_FP_TASK, 0x8000, p_entry, p_a1, p_a2, p_a3, 0, 0, 0, 0, 0,
                     0, 0);
}

#endif /* MAPPLUGIN_SPACE_MONITOR_TASK_H */
