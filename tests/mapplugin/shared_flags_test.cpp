/*
 * The plugin's flags and counters shared between tasks without a lock: the
 * upgrade step writes them, a monitor task and the manager's task poll them.
 * The thread sanitizer build fails here if one of them is a plain variable.
 */
#include <platform/kernel.h>

#include "map_unit_fixture.h"

namespace {

class SharedFlagsTest : public MapUnitTest {};

/* Polls every shared flag and counter, as the progress monitor does, until stopped. */
int PollLikeAMonitor(C_MAP_UPG_PLUGIN* p_plugin) {
    long long l_seen = 0;
    while (p_plugin->m_monitor_space_continue && !p_plugin->m_user_cancel) {
        l_seen += p_plugin->m_step_upgrade_in_run + p_plugin->m_free_space_before_upgrade +
                  p_plugin->m_icon_brands_size + p_plugin->m_used_blocks_before_upgrade +
                  (p_plugin->m_deleting_mappe ? 1 : 0) + (p_plugin->m_upgrade_task_running ? 1 : 0);
        taskDelay(1);
    }
    return l_seen >= 0 ? 0 : -1;
}

TEST_F(SharedFlagsTest, OneTaskWritesWhileAnotherPolls) {
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    l_plugin->SetMonitorSpaceContinue(true);
    int l_task =
        taskSpawn("tSpaces", 100, VX_FP_TASK, 32768, reinterpret_cast<FUNCPTR>(PollLikeAMonitor),
                  (_Vx_usr_arg_t)l_plugin, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(l_task, ERROR);
    for (int l_round = 1; l_round <= 20; l_round++) {
        l_plugin->m_upgrade_task_running = true;
        l_plugin->SetStepUpgradeInRun(l_round);
        l_plugin->m_free_space_before_upgrade = 1000LL * l_round;
        l_plugin->m_icon_brands_size = l_round;
        l_plugin->m_used_blocks_before_upgrade = 10L * l_round;
        l_plugin->m_deleting_mappe = (l_round % 2) == 0;
        taskDelay(1);
    }
    /* The manager's cancel ends the poll. */
    l_plugin->m_user_cancel = true;
    while (taskIdVerify(l_task) == OK) {
        taskDelay(1);
    }
    EXPECT_EQ(l_plugin->GetFreeSpaceBeforeUpgrade(), 20000);
    l_plugin->m_user_cancel = false;
    l_plugin->m_upgrade_task_running = false;
}

}  // namespace
