/*
 * Deletion of the card's whole cartography when the continent changes, with
 * its own progress monitor, which follows the used blocks of the card.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <errno.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "progress_formula.h"
#include "space_monitor_task.h"

namespace {
/* Blocks that stay used once the cartography is gone; the bar reaches 95 there. */
const long k_blocks_left_at_end = 60000;
/*
 * The bar's top: a card that holds fewer blocks than that, or frees more than
 * it held, would otherwise show more than 100 %.
 */
const int k_deletion_ceiling = 95;

// Adapter for the monitor task: it turns the task argument back into the plugin and always returns
// 0.
int DeleteMappeSpacesEntry(_Vx_usr_arg_t p_plugin) {
    C_MAP_UPG_PLUGIN::StaticDeleteMappeSpacesTask(reinterpret_cast<C_MAP_UPG_PLUGIN*>(p_plugin));
    return 0;
}
}  // namespace

// Returns -1 when the volume stays read-only or the navigation will not stop; otherwise it returns
// xdelete's result. A ChangeFSVolFormat value other than -1 or 0 deletes nothing and returns 0.
int C_MAP_UPG_PLUGIN::DeleteMappe() {
    int l_result = 0;
    C_FS_STORAGE_ENTITY l_volume;
    C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    struct unit_statfs l_figures;
    // If fsStatfs fails, m_used_blocks_before_upgrade keeps its earlier value, and the monitor
    // measures against that.
    if (fsStatfs(l_volume.GetName().GetBuffer(), &l_figures) == 0) {
        // Used blocks are total minus free: 500000 total and 200000 free give 300000.
        m_used_blocks_before_upgrade = l_figures.f_blocks - l_figures.f_bfree;
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) DeleteMappe : number of used blocks before upg = %ld",
                         (long)m_used_blocks_before_upgrade);
    }

    // Set before the spawn so the monitor's loop does not end at once; the loop also needs
    // m_deleting_mappe, which this method does not set.
    m_monitor_space_continue = true;
    // The gate is entered before the spawn. It is left by the task when it ends, or here if the
    // spawn fails, so WaitSpaceMonitorEnd's WaitIdle does not block forever.
    m_space_monitor_gate.Enter();
    if (SpawnSpaceMonitor(reinterpret_cast<FUNCPTR>(DeleteMappeSpacesEntry), (_Vx_usr_arg_t)this) ==
        ERROR) {
        m_space_monitor_gate.Leave();
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) DeleteMappe : (tSpaces) error '0x%X'",
                         (unsigned)errnoGet());
    }
    if (m_bcm != nullptr) {
        m_bcm->PluginSetProgressBar(0, 0);
    }

    int l_switch = ChangeFSVolFormat(0);
    if (l_switch == -1) {
        UpgradePluginLog("C_MAP_UPG_PLUGIN::DeleteMappe  %s still in Read mode\n",
                         m_sd_device_name.GetBuffer());
        l_result = -1;
    } else {
        UpgradePluginLog("C_MAP_UPG_PLUGIN::DeleteMappe  %s is in Read/Write mode\n",
                         m_sd_device_name.GetBuffer());
        if (l_switch == 0) {
            if (UpgStopTheNAV_Nit() == -1) {
                UpgradePluginLog("C_MAP_UPG_PLUGIN::DeleteMappe: Nav status error!");
                l_result = -1;
            } else {
                CMMString l_mappe = m_sd_device_name + "MAPPE/";
                CMMString l_old = m_sd_device_name + "MAPPE_OLD";
                // MAPPE is created when absent, so that mv always has a folder to rename.
                DIR* l_dir = fsOpendir(l_mappe.GetBuffer());
                if (l_dir != nullptr) {
                    closedir(l_dir);
                } else {
                    fsMkdir(l_mappe.GetBuffer(), 0777);
                }
                // Renaming first, then deleting the renamed folder, takes MAPPE out of the way at
                // once; the mv result is not checked.
                mv(l_mappe.GetBuffer(), l_old.GetBuffer());
                taskDelay(500);
                CMMString l_versions = m_sd_device_name + "CURR_VERS_NAVI.DAT";
                if (rm(l_versions.GetBuffer()) == -1) {
                    UpgradePluginLog(
                        "C_MAP_UPG_PLUGIN::DeleteMappe : Remove of '%sCURR_VERS_NAVI.DAT' failed, "
                        "but continue process!",
                        m_sd_device_name.GetBuffer());
                }
                taskDelay(100);
                logMsg("(UpgradeTask) xdelete '%s'\n", (_Vx_usr_arg_t)l_old.GetBuffer(), 0, 0, 0, 0,
                       0);
                UpgradePluginLog("C_MAP_UPG_PLUGIN::DeleteMappe: Delete directory MAPPE \n");
                l_result = xdelete(l_old.GetBuffer());
                taskDelay(100);
                // The monitor is told to stop only on this path; after an earlier error it ends
                // only when m_deleting_mappe is cleared.
                m_monitor_space_continue = false;
            }
        }
    }
    UpgradePluginLog("C_MAP_UPG_PLUGIN::DeleteMappe: return status is %d\n", l_result);
    return l_result;
}

void C_MAP_UPG_PLUGIN::StaticDeleteMappeSpacesTask(C_MAP_UPG_PLUGIN* p_plugin) {
    if (p_plugin != nullptr) {
        p_plugin->UpgMonitorDeleteMappeSpaceTask();
        /* Last touch of the plugin: whoever waits for the monitor may destroy it now. */
        p_plugin->m_space_monitor_gate.Leave();
    }
}

// l_before is read once, so the whole bar measures freed blocks against the count taken in
// DeleteMappe.
void C_MAP_UPG_PLUGIN::UpgMonitorDeleteMappeSpaceTask() {
    long l_before = m_used_blocks_before_upgrade;
    int l_shown = 0; /* DeleteMappe has shown 0 % */
    int l_polls = 0;
    while (m_monitor_space_continue && m_deleting_mappe) {
        taskDelay(k_monitor_poll_ticks);
        // The flags are tested again after the sleep, so a stop that arrives during the delay ends
        // the task without one more measure.
        if (!m_monitor_space_continue || !m_deleting_mappe) {
            return;
        }
        if (++l_polls < k_monitor_polls_per_measure) {
            continue;
        }
        l_polls = 0;
        // If fsStatfs fails, l_left stays at -60000 and the freed count becomes l_before+60000;
        // the ceiling then bounds what is shown.
        long l_left = -k_blocks_left_at_end;
        C_FS_STORAGE_ENTITY l_volume;
        C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
        struct unit_statfs l_figures;
        if (fsStatfs(l_volume.GetName().GetBuffer(), &l_figures) == 0) {
            // Blocks still to free are the used blocks minus the 60000 that stay. With l_before
            // 300000 and 180000 used, l_left is 120000 and 180000 is passed as done.
            l_left = (l_figures.f_blocks - l_figures.f_bfree) - k_blocks_left_at_end;
        }
        if (m_bcm != nullptr) {
            int l_percent = ProgressPercentSingle(0, (float)(l_before - l_left), (float)l_before,
                                                  (float)k_deletion_ceiling);
            // As in the per-country phases, the shown value stays within 0..95 and never drops
            // below the last one, so the char cast fits.
            l_shown = ProgressShown(l_shown, l_percent, 0, k_deletion_ceiling);
            m_bcm->PluginSetProgressBar((char)l_shown, 0);
        }
    }
}
