/*
 * Base class of the upgrade plugins: construction, the step launchers and
 * their tasks, the notifications to the upgrade manager and the look-up of
 * host operations by name.
 */
#include "C_UPG_PLUGIN_Interface.h"

#include <string.h>

#include <host/C_ActiveMessage.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/context_data.h>
#include <host/file_helpers.h>
#include <host/systool.h>
#include <platform/fileio.h>
#include <platform/kernel.h>
#include <platform/symtab.h>

#include "frame_console.h"

namespace {

/* Marks a launch in progress, before the spawned task's id is known. */
const int k_launch_pending = -1;

// Looked up by name in the running system's symbol table by GetAddrSymbol; each address found is
// called through the function-pointer types below, with the manager object as first argument.
const char* const k_end_of_upgrade_symbol = "_ZN13C_BCM_UPGRADE12EndOfUpgradeEv";
const char* const k_aborted_by_extraction_symbol =
    "_ZN13C_BCM_UPGRADE26UpgradeAbortedByExtractionEv";
const char* const k_send_plugin_message_symbol =
    "_ZN13C_BCM_UPGRADE17SendPluginMessageE24C_BCM_UPGRADE_msg_plugin";
// Init reads this file's VER field, which decides whether interface version 6 is embedded.
const char* const k_media_inf_file = "/SYSTEM/Data_base/media.inf";

/* Host interface versions above this one embed version 6. */
const int k_last_version_before_6 = 20103;

typedef int (*t_bcm_operation)(C_BCM_UPGRADE*);
typedef int (*t_bcm_send_message)(C_BCM_UPGRADE*, C_BCM_UPGRADE_msg_plugin);

// The tick count, cast to the argument type that Console takes for its format values.
_Vx_usr_arg_t Tick() { return (_Vx_usr_arg_t)tickGet(); }

using frame_console::Console;

/* The step tasks and the launcher share the task id without a lock. */
void StoreTaskId(std::atomic<int>* p_id, int p_value) {
    // The release pairs with the acquire of LaunchTask's compare-exchange, so the next step sees
    // what this step's body wrote.
    p_id->store(p_value, std::memory_order_release);
}

/* 1 when the medium's root still opens as a folder. */
int IsMediumPresent(const CMMString& p_root) {
    // The folder is closed at once because only whether it opened matters; an unplugged medium
    // gives 0.
    DIR* l_dir = fsOpendir(p_root.GetBuffer());
    if (l_dir == nullptr) {
        return 0;
    }
    closedir(l_dir);
    return 1;
}

int ReadUpgradeState() {
    // The result of Get is not checked: the caller sees 0 unless Get wrote a value.
    int l_upgrade_state = 0;
    (void)C_CONTEXT_DYNAMIC_DATA::Get(CDD_ITEM_UPGRADE_STATE, &l_upgrade_state,
                                      sizeof(l_upgrade_state));
    return l_upgrade_state;
}

}  // namespace

// Only sets members to idle values and creates the log lock. The manager, root path, sub-version
// and host addresses come from Init.
C_UPG_PLUGIN_Interface::C_UPG_PLUGIN_Interface()
    : m_bcm(nullptr),
      m_plugin_upgrade_task_ID(0),
      m_hour(0),
      m_minute(0),
      m_year(0),
      m_month(0),
      m_day(0),
      m_iLogFile(-1),
      m_LogFilePtr(nullptr),
      m_stdout_fd(0),
      m_log_archived_once(false),
      m_interface_version6_embedded(false),
      m_addr_BCM_UPG_END_OF_UPGRADE(nullptr),
      m_addr_BCM_UPG_ABORTED_BY_EXTRACT(nullptr),
      m_addr_BCM_SEND_PLUGIN_MESSAGE(nullptr),
      m_hardware_code(0),
      m_plugin_partition_block_size(0),
      m_last_step_task_ID(0),
      m_log_lock(semBCreate(SEM_Q_FIFO, SEM_FULL)) {
    Console("%ld - (C_UPG_PLUGIN_Interface) Constructor : init of attributes \n", Tick());
}

C_UPG_PLUGIN_Interface::~C_UPG_PLUGIN_Interface() {
    Console("%ld - (C_UPG_PLUGIN_Interface) Destructor : reset of attributes \n", Tick());
    /* A log left open by the plugin would leak its descriptor and stream. */
    CloseLogFiles();
    m_bcm = nullptr;
    m_hardware_description.Purge();
    m_plugin_sub_version.Purge();
    m_upgrade_root_path.Purge();
    m_history_sub_version.Purge();
    // Setting the guard to 0 does not stop a running step task; it only makes the object look
    // idle.
    StoreTaskId(&m_plugin_upgrade_task_ID, 0);
    if (m_log_lock != nullptr) {
        semDelete(m_log_lock);
        m_log_lock = nullptr;
    }
}

// Without a manager, the root path and sub-version stay unset, so every later launch is refused
// for an empty root path; the host addresses are still looked up.
void C_UPG_PLUGIN_Interface::Init(const CMMString& p_root) {
    m_bcm = C_BCM_UPGRADE::Instance();
    if (m_bcm == nullptr) {
        SYSTOOL_logError("C_UPG_PLUGIN_Interface", "Constructor", "C_BCM_UPGRADE Pointer is null",
                         6);
    } else {
        m_upgrade_root_path = p_root;

        CMMString l_inf_file = p_root + "/UpgPlugin.out.inf";
        char l_sub_version[GETINFVALUE_BUFFER_SIZE];
        memset(l_sub_version, 0, sizeof(l_sub_version));
        // SUBVER is kept only when GetInfValue returns 0; otherwise the sub-version keeps its
        // previous value. The zeroed buffer leaves the text terminated.
        if (GetInfValue(l_inf_file.GetBuffer(), "SUBVER", l_sub_version, sizeof(l_sub_version)) ==
            0) {
            Console("(C_UPG_PLUGIN_Interface) Constructor : SUBVER = '%s' from '%s'\n",
                    (_Vx_usr_arg_t)l_sub_version, (_Vx_usr_arg_t)l_inf_file.GetBuffer());
            m_plugin_sub_version = l_sub_version;
        }
    }

    // Both addresses are looked up even without a manager; each Send function checks the manager
    // before using them.
    m_addr_BCM_UPG_END_OF_UPGRADE = nullptr;
    m_addr_BCM_UPG_END_OF_UPGRADE = GetAddrSymbol(k_end_of_upgrade_symbol);
    m_addr_BCM_UPG_ABORTED_BY_EXTRACT = nullptr;
    m_addr_BCM_UPG_ABORTED_BY_EXTRACT = GetAddrSymbol(k_aborted_by_extraction_symbol);

    CMMString l_version;
    if (m_bcm != nullptr) {
        CMMString l_media_inf(k_media_inf_file);
        // A failed read is logged and counted as version "0", which leaves version 6 off.
        if (m_bcm->GetValueInFile(l_media_inf, CMMString("VER"), l_version) == -1) {
            Console("(C_APPLI_UPG_PLUGIN) GetValueInFile ('%s', 'VER') ERROR !!!\n",
                    (_Vx_usr_arg_t)k_media_inf_file);
            l_version = "0";
        }
    }

    m_plugin_partition_block_size = 0;
    // Example: VER 20104 gives 20104 > 20103, so version 6 is embedded; VER 20103, or the fallback
    // "0", leaves it off, and the step entries then send no notifications.
    m_interface_version6_embedded = l_version.ToInt() > k_last_version_before_6;
}

int C_UPG_PLUGIN_Interface::LaunchCheckCompatibility(C_UPG_PLUGIN_Interface* p_instance) {
    // Each launcher hands its static entry and the instance to LaunchTask; a refusal is only
    // logged and passed back as -1.
    int l_result = LaunchTask(reinterpret_cast<FUNCPTR>(StaticCheckCompatibilityTask),
                              (_Vx_usr_arg_t)p_instance);
    if (l_result == -1) {
        Console("%ld - (C_UPG_PLUGIN_Interface) LaunchTask (CheckCompatibilityTask) error !!\n",
                Tick());
    }
    return l_result;
}

int C_UPG_PLUGIN_Interface::LaunchCheckMedia(C_UPG_PLUGIN_Interface* p_instance) {
    int l_result =
        LaunchTask(reinterpret_cast<FUNCPTR>(StaticCheckMediaTask), (_Vx_usr_arg_t)p_instance);
    if (l_result == -1) {
        Console("%ld - (C_UPG_PLUGIN_Interface) LaunchTask (LaunchCheckMedia) error !!!\n", Tick());
    }
    return l_result;
}

int C_UPG_PLUGIN_Interface::LaunchUpgrade(C_UPG_PLUGIN_Interface* p_instance) {
    int l_result =
        LaunchTask(reinterpret_cast<FUNCPTR>(StaticUpgradeTask), (_Vx_usr_arg_t)p_instance);
    if (l_result == -1) {
        Console("%ld - (C_UPG_PLUGIN_Interface) LaunchTask (LaunchUpgrade) error !!!\n", Tick());
    }
    return l_result;
}

int C_UPG_PLUGIN_Interface::LaunchEndOfUpgrade(C_UPG_PLUGIN_Interface* p_instance) {
    int l_result =
        LaunchTask(reinterpret_cast<FUNCPTR>(StaticEndOfUpgradeTask), (_Vx_usr_arg_t)p_instance);
    if (l_result == -1) {
        Console("%ld - (C_UPG_PLUGIN_Interface) LaunchTask (LaunchEndOfUpgrade) error !!!\n",
                Tick());
    }
    return l_result;
}

int C_UPG_PLUGIN_Interface::LaunchTask(FUNCPTR p_entry, _Vx_usr_arg_t p_arg) {
    /* Claim the guard before spawning: a step that ends at once clears it
     * itself, and only a claim still pending is replaced by the task's id. */
    int l_expected = 0;
    // Example: a guard at 0 becomes -1 and the launch goes on; a guard already at -1 or at a task
    // id fails the exchange, so a second launch is refused while a step spawns or runs.
    if (!m_plugin_upgrade_task_ID.compare_exchange_strong(
            l_expected, k_launch_pending, std::memory_order_acq_rel, std::memory_order_acquire)) {
        Console("%ld - LaunchTask : m_plugin_upgrade_task_ID != NULL !!!\n", Tick());
        return -1;
    }
    // Each refusal after the claim puts the guard back to 0, so that later launches are not
    // blocked.
    if (m_upgrade_root_path.IsEmpty()) {
        StoreTaskId(&m_plugin_upgrade_task_ID, 0);
        Console("%ld - LaunchTask : m_upgrade_root_path is empty !!!!\n", Tick());
        return -1;
    }

    int l_task_id =
        taskSpawn("UPG_Plug", 150, VX_FP_TASK, 20000, p_entry, p_arg, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (l_task_id == ERROR) {
        int l_errno = errnoGet();
        StoreTaskId(&m_plugin_upgrade_task_ID, 0);
        Console("%ld - LaunchTask : taskSpawn error (errno = 0x%X)\n", Tick(),
                (_Vx_usr_arg_t)l_errno);
        return -1;
    }

    // Recorded before the guard update, so WaitForStepTaskEnd can find the task even if it has
    // already cleared the guard.
    m_last_step_task_ID.store(l_task_id, std::memory_order_release);
    int l_pending = k_launch_pending;
    m_plugin_upgrade_task_ID.compare_exchange_strong(
        l_pending, l_task_id, std::memory_order_acq_rel, std::memory_order_acquire);
    return 0;
}

int C_UPG_PLUGIN_Interface::WaitForStepTaskEnd(int p_max_ticks) {
    /* Ids are not reused while their task lives, so an ended task's id never waits. */
    int l_task = m_last_step_task_ID.load(std::memory_order_acquire);
    // A step task calling this would wait on itself, so it gets 0 at once, as it does when no task
    // was spawned or the task has ended.
    if (l_task == 0 || l_task == taskIdSelf() || taskIdVerify(l_task) != OK) {
        return 0;
    }
    Console("%ld - (C_UPG_PLUGIN_Interface) WaitForStepTaskEnd : task 0x%X still running\n", Tick(),
            (_Vx_usr_arg_t)l_task);
    // Example: with p_max_ticks 3, the task is checked at counts 0 to 3 with three one-tick
    // delays, and -1 comes back if it still lives at the fourth check; with 0, -1 comes back
    // without any delay.
    for (int l_tick = 0; taskIdVerify(l_task) == OK; l_tick++) {
        if (l_tick >= p_max_ticks) {
            return -1;
        }
        taskDelay(1);
    }
    return 0;
}

int C_UPG_PLUGIN_Interface::StaticCheckCompatibilityTask(C_UPG_PLUGIN_Interface* p_instance) {
    if (p_instance == nullptr) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckCompatibilityTask : p_instance is null "
            "!!! >>\n",
            Tick());
        return -1;
    }
    p_instance->CheckCompatibilityTask();
    // The guard is cleared right after the body and before any notification, so a launch the
    // manager makes in reaction to a notice is not refused as busy. After that only a version-6
    // interface notifies: state BCM_UPGRADE_ENDED_KO sends the end notice, and otherwise a medium
    // that no longer opens sends only the extraction notice.
    StoreTaskId(&p_instance->m_plugin_upgrade_task_ID, 0);

    int l_upgrade_state = ReadUpgradeState();
    Console(
        "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckCompatibilityTask : l_upgrade_state = %d "
        ">>\n",
        Tick(), (_Vx_usr_arg_t)l_upgrade_state);

    if (!p_instance->GetInterfaceVersion6Embedded()) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckCompatibilityTask : Version 6 not "
            "embedded >>\n",
            Tick());
        return 0;
    }
    if (l_upgrade_state == BCM_UPGRADE_ENDED_KO) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckCompatibilityTask : BCM_UPGRADE_ENDED_KO "
            ">>\n",
            Tick());
        p_instance->SendUpgradeEnded();
        return 0;
    }
    if (!IsMediumPresent(p_instance->m_upgrade_root_path)) {
        p_instance->SendUpgradeAbortedByExtraction();
    }
    return 0;
}

// Same order as the compatibility entry, except that the medium must open before the body runs,
// and a removal found after the body sends both the extraction notice and the end notice.
int C_UPG_PLUGIN_Interface::StaticCheckMediaTask(C_UPG_PLUGIN_Interface* p_instance) {
    if (p_instance == nullptr) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckMediaTask : p_instance is null !!! "
            ">>\n",
            Tick());
        return -1;
    }
    /* The medium is gone: no step, no report, and the guard stays set. */
    if (!IsMediumPresent(p_instance->m_upgrade_root_path)) {
        return -1;
    }
    Console("%ld - (C_UPG_PLUGIN_Interface) << StaticCheckMediaTask : Key still pluged >>\n",
            Tick());
    p_instance->CheckMediaTask();
    StoreTaskId(&p_instance->m_plugin_upgrade_task_ID, 0);

    int l_upgrade_state = ReadUpgradeState();
    Console("%ld - (C_UPG_PLUGIN_Interface) << StaticCheckMediaTask : l_upgrade_state = %d >>\n",
            Tick(), (_Vx_usr_arg_t)l_upgrade_state);

    if (!p_instance->GetInterfaceVersion6Embedded()) {
        return 0;
    }
    if (l_upgrade_state == BCM_UPGRADE_ENDED_KO) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckMediaTask : BCM_UPGRADE_ENDED_KO >>\n",
            Tick());
        p_instance->SendUpgradeEnded();
        return 0;
    }
    // Tested again because the medium can be removed while the body runs.
    if (!IsMediumPresent(p_instance->m_upgrade_root_path)) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << StaticCheckMediaTask : "
            "SendUpgradeAbortedByExtraction >>\n",
            Tick());
        p_instance->SendUpgradeAbortedByExtraction();
        p_instance->SendUpgradeEnded();
    }
    return 0;
}

int C_UPG_PLUGIN_Interface::StaticUpgradeTask(C_UPG_PLUGIN_Interface* p_instance) {
    Console("%ld - (C_UPG_PLUGIN_Interface) << StaticUpgrade + >>\n", Tick());
    if (p_instance == nullptr) {
        Console("%ld - (C_UPG_PLUGIN_Interface) << StaticUpgradeTask : p_instance is null !!! >>\n",
                Tick());
        return -1;
    }
    // When the medium does not open, the body never runs and -1 comes back with the guard still
    // set, so later launches are refused.
    if (!IsMediumPresent(p_instance->m_upgrade_root_path)) {
        return -1;
    }
    Console("%ld - (C_UPG_PLUGIN_Interface) << StaticUpgradeTask : launch of Upgrade task >>\n",
            Tick());
    p_instance->UpgradeTask();
    StoreTaskId(&p_instance->m_plugin_upgrade_task_ID, 0);

    // With version 6, the end notice follows every upgrade body, whatever the upgrade state.
    if (p_instance->GetInterfaceVersion6Embedded()) {
        p_instance->SendUpgradeEnded();
    }
    return 0;
}

int C_UPG_PLUGIN_Interface::StaticEndOfUpgradeTask(C_UPG_PLUGIN_Interface* p_instance) {
    if (p_instance == nullptr) {
        return -1;
    }
    // No medium check and no notification: the body runs, then the guard is cleared.
    p_instance->EndOfUpgradeTask();
    StoreTaskId(&p_instance->m_plugin_upgrade_task_ID, 0);
    return 0;
}

// Calls the manager's end-of-upgrade operation at the address found by Init. Any result other than
// -1 counts as success, and either way only a console line reports it.
void C_UPG_PLUGIN_Interface::SendUpgradeEnded() {
    if (m_bcm == nullptr) {
        return;
    }
    if (m_addr_BCM_UPG_END_OF_UPGRADE == nullptr) {
        Console(
            " (C_UPG_PLUGIN_Interface) : SendUpgradeEnded : m_addr_BCM_UPG_END_OF_UPGRADE is "
            "NULL!! \n");
        return;
    }
    Console(" (C_UPG_PLUGIN_Interface) : SendUpgradeEnded : call of EndOfUpgrade\n");
    t_bcm_operation l_operation = reinterpret_cast<t_bcm_operation>(m_addr_BCM_UPG_END_OF_UPGRADE);
    if (l_operation(m_bcm) == -1) {
        Console(" (C_UPG_PLUGIN_Interface) SendUpgradeEnded: Call of EndOfUpgrade failed");
    } else {
        Console(" (C_UPG_PLUGIN_Interface) SendUpgradeEnded: Call of EndOfUpgrade succeeded");
    }
}

// Same pattern as SendUpgradeEnded, using the extraction address.
void C_UPG_PLUGIN_Interface::SendUpgradeAbortedByExtraction() {
    if (m_bcm == nullptr) {
        return;
    }
    if (m_addr_BCM_UPG_ABORTED_BY_EXTRACT == nullptr) {
        Console(
            " (C_UPG_PLUGIN_Interface) : SendUpgradeAbortedByExtraction : "
            "m_addr_BCM_UPG_ABORTED_BY_EXTRACT is NULL!! \n");
        return;
    }
    Console(
        " (C_UPG_PLUGIN_Interface) : SendUpgradeAbortedByExtraction : call of "
        "AbortedByExtraction\n");
    t_bcm_operation l_operation =
        reinterpret_cast<t_bcm_operation>(m_addr_BCM_UPG_ABORTED_BY_EXTRACT);
    if (l_operation(m_bcm) == -1) {
        Console(
            " (C_UPG_PLUGIN_Interface) SendUpgradeAbortedByExtraction: Call of AbortedByExtraction "
            "failed");
    } else {
        Console(
            " (C_UPG_PLUGIN_Interface) SendUpgradeAbortedByExtraction: Call of AbortedByExtraction "
            "succeeded");
    }
}

int C_UPG_PLUGIN_Interface::SendMessageToBCM(C_BCM_UPGRADE_msg_plugin p_msg) {
    // The address is looked up again on every call, before the manager check, so the stored value
    // follows the current symbol table even when -1 is returned.
    m_addr_BCM_SEND_PLUGIN_MESSAGE = nullptr;
    m_addr_BCM_SEND_PLUGIN_MESSAGE = GetAddrSymbol(k_send_plugin_message_symbol);
    /* Without a manager the message reaches nobody. */
    if (m_bcm == nullptr) {
        return -1;
    }
    if (m_addr_BCM_SEND_PLUGIN_MESSAGE == nullptr) {
        SYSTOOL_LogMsgNoFormat(
            false,
            "%ld - (C_PLUGIN_Interface) << SendMessageToBCM >> BCM send message pointer is NULL!",
            (long)tickGet());
        return -1;
    }
    t_bcm_send_message l_send =
        reinterpret_cast<t_bcm_send_message>(m_addr_BCM_SEND_PLUGIN_MESSAGE);
    // The message is passed by value to the function found at that address; its content is logged
    // in hex on both outcomes.
    if (l_send(m_bcm, p_msg) == -1) {
        SYSTOOL_LogMsgNoFormat(
            false,
            "%ld - (C_PLUGIN_Interface) << SendMessageToBCM >> Send message 0x%X to BCM returns "
            "error!",
            (long)tickGet(), (unsigned int)p_msg.GetMsgContent());
        return -1;
    }
    SYSTOOL_LogMsgNoFormat(
        false, "%ld - (C_PLUGIN_Interface) << SendMessageToBCM >> Send message 0x%X to BCM",
        (long)tickGet(), (unsigned int)p_msg.GetMsgContent());
    return 0;
}

int C_UPG_PLUGIN_Interface::SetPluginCDDState(t_bcm_upgrade_state p_state) {
    // Copied into an int so the stored item has the int size that ReadUpgradeState reads back.
    int l_state = p_state;
    if (C_CONTEXT_DYNAMIC_DATA::Set(CDD_GROUP_UPGRADE, CDD_ITEM_UPGRADE_STATE, &l_state,
                                    sizeof(l_state)) != 0) {
        Console(
            "%ld - (C_UPG_PLUGIN_Interface) << SetPluginCDDState : SetCDDState (0x%X) ERROR >>\n",
            Tick(), (_Vx_usr_arg_t)l_state);
        return -1;
    }
    Console("%ld - (C_UPG_PLUGIN_Interface) << SetPluginCDDState : SetCDDState (0x%X) >>\n", Tick(),
            (_Vx_usr_arg_t)l_state);
    return 0;
}

// Returns the value the system symbol table holds for the name. A miss is written to the step log,
// which takes the log lock, and gives null; a null name is logged as empty.
void* C_UPG_PLUGIN_Interface::GetAddrSymbol(const char* p_name) {
    char* l_value = nullptr;
    if (symFindByName(sysSymTbl, p_name, &l_value, nullptr) != OK) {
        UpgradePluginLog("%ld - (C_UPG_PLUGIN_Interface) GetAddrSymbol (%s) return ERROR\n",
                         (long)tickGet(), p_name != nullptr ? p_name : "");
        return nullptr;
    }
    return l_value;
}
