/*
 * Step 4, the end of the upgrade (reboot after a new continent, logs closed,
 * unload asked), and the user's cancel, which arrives in the host's task.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <host/C_BCM_UPGRADE.h>
#include <host/reboot.h>
#include <host/systool.h>
#include <platform/kernel.h>

namespace {
// The host's reboot request is stored as a raw address in m_addr_BCM_WANT_TO_REBOOT and is called
// through this type.
typedef int (*t_bcm_operation)(C_BCM_UPGRADE* p_manager);
}

void C_MAP_UPG_PLUGIN::EndOfUpgradeTask() {
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) << EndOfUpgradeTask + >>");
    if (m_bcm == nullptr) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) << NO instance of BCM_UPGRADE : EndOfUpgradeTask - >>");
        return;
    }
    if (m_format_needed) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) UpgradeTask: Reboot must be asked after Inter-Continental upgrade");
    }
    // A reboot happens only when both a format was needed and the upgrade was done; otherwise the
    // method goes straight to closing logs and unloading.
    if (m_format_needed && m_upgrade_done) {
        if (m_addr_BCM_WANT_TO_REBOOT == nullptr) {
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) UpgradeTask: PluginWantToRebootSystem pointer ERROR ");
        } else {
            t_bcm_operation l_want = reinterpret_cast<t_bcm_operation>(m_addr_BCM_WANT_TO_REBOOT);
            if (l_want(m_bcm) == -1) {
                UpgradePluginLog("(C_MAP_UPG_PLUGIN) UpgradeTask: PluginWantToRebootSystem KO ");
            } else {
                UpgradePluginLog(
                    "(C_MAP_UPG_PLUGIN) UpgradeTask: PluginWantToRebootSystem OK Result");
            }
        }
        // The reboot goes through the failsoft object when the pointer table has one, and through
        // EmergencyReboot otherwise; the lines below run only if that call returns.
        C_BCM_FAILSOFT* l_failsoft =
            static_cast<C_BCM_FAILSOFT*>(C_OBJ_PTR_Table::GetObjPtr(OBJ_PTR_FAILSOFT, 0));
        taskDelay(100);
        if (l_failsoft != nullptr) {
            l_failsoft->RebootSystem(true);
        } else {
            EmergencyReboot();
        }
    } else {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) mappe_formatted or upg done = false");
    }
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) << Stop of LOGS >>");
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) << EndOfUpgradeTask - >>");
    m_logs_started = false;
    // Logs are archived only when m_upgrade_ok is set; otherwise they are just stopped.
    SetUpgradeLogging(m_upgrade_ok ? UPG_LOG_STOP_AND_ARCHIVE : UPG_LOG_STOP, UPG_LOG_MAP);
    m_bcm->PluginUnloadUpgradePlugin();
}

// Always returns 0. While the upgrade task runs, it cancels the extraction; otherwise it reports
// an aborted-by-user result to the manager itself.
int C_MAP_UPG_PLUGIN::CancelCurrentAction() {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << CancelCurrentAction + >>",
                           (long)tickGet());
    if (m_upgrade_task_running) {
        /* The flag first: the stopped extraction must not be tried again. */
        m_user_cancel = true;
        CancelUnCompress();
    } else if (m_bcm != nullptr) {
        m_bcm->PluginSetResultOfUpgrade(UPG_PLUGIN_UPGRADE_ABORTED_BY_USER);
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << CancelCurrentAction - >>",
                           (long)tickGet());
    return 0;
}
