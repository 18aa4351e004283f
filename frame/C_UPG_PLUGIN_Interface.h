/*
 * Base class of every upgrade plugin: the boundary with the unit's upgrade
 * manager. It holds what every plugin needs, runs each step in a task of its
 * own and tells the manager when a step ends, and offers the helpers shared
 * by all plugin kinds (logs and history, continents, hardware checks,
 * temporary folders, the extractor bridge, file utilities).
 *
 * The order of the virtual operations is part of the interface with the
 * manager, which holds the plugin as a C_UPG_PLUGIN_Interface: never reorder.
 *
 * Results: an int operation returns 0 on success and -1 on failure unless its
 * comment says otherwise; a yes/no helper returns 1 or 0. Nothing throws.
 * Waits: no call waits without limit except those marked "waits"; the step
 * bodies run as long as their step and are called only in the step task.
 */
#ifndef FRAME_C_UPG_PLUGIN_INTERFACE_H
#define FRAME_C_UPG_PLUGIN_INTERFACE_H

#include <stdio.h>

#include <atomic>
#include <string>

#include <host/CMMString.h>
#include <host/context_data.h>
#include <platform/kernel.h>

#include <untgz_entry_rule.h>

class C_BCM_UPGRADE;
class C_BCM_UPGRADE_msg_plugin;
class C_FS_STORAGE_ENTITY;

/* Log kinds: each has its file under "/SYSTEM_TMP_DATA/spy/UPG/". */
enum t_upg_log : int {
    UPG_LOG_NONE = 0,
    UPG_LOG_MAP = 1,
    UPG_LOG_SKIN = 2,
    UPG_LOG_ZAR = 3,
    UPG_LOG_POI = 4,
    UPG_LOG_COPY = 5,
    UPG_LOG_POI_USER = 6,
    UPG_LOG_MODULE_DRIVER = 7,
    UPG_LOG_RADIO_LOGOS = 8,
    UPG_LOG_INTERACTIVE_MANUAL = 9,
    UPG_LOG_BT_STACK = 10,
    UPG_LOG_PERSONNAL_PICTURE = 11,
    UPG_LOG_PMS_PICTOS = 12,
    UPG_LOG_GENERIC = 13,
    UPG_LOG_COPY_DELETE = 14,
    UPG_LOG_ST_LIBELLE = 15,
};

/* Commands of SetUpgradeLogging. */
enum t_upgrade_log_state : int {
    UPG_LOG_START = 1,
    UPG_LOG_STOP = 2,
    UPG_LOG_STOP_AND_ARCHIVE = 3,
};

class C_UPG_PLUGIN_Interface {
  public:
    C_UPG_PLUGIN_Interface();

    /* ---- Virtual operations, in the manager's slot order ---------------- */
    /* Does not stop a running step task: see WaitForStepTaskEnd. */
    virtual ~C_UPG_PLUGIN_Interface();
    /* Values: the interface version, the plugin version. */
    virtual int GetVersionOfInterface() = 0;
    virtual int GetVersionOfPlugin() = 0;
    /* Value: the number of entries the manager may read; -1 when there is no list. */
    virtual int GetNumberOfInfos() = 0;
    virtual void GetSubVersionOfPlugin(CMMString& p_sub_version) = 0;
    /* The entry getters read the entry chosen by SetIndexOfInfos; they never fail. */
    virtual void GetOldVersionOfData(CMMString& p_version) = 0;
    virtual void GetVersionOfData(CMMString& p_version) = 0;
    virtual void GetIdentifier(CMMString& p_identifier) = 0;
    /* Step bodies: run in the step task, report their result to the manager themselves. */
    virtual void CheckCompatibilityTask() = 0;
    virtual void CheckMediaTask() = 0;
    virtual void UpgradeTask() = 0;
    virtual void EndOfUpgradeTask() = 0;
    virtual void SetIndexOfInfos(int p_index) = 0;
    virtual void ResetElementsToUpgrade() = 0;
    virtual long long GetOldSizeOfData() = 0;
    virtual long long GetSizeOfData() = 0;
    /* 0 / -1. CancelCurrentAction runs in the manager's task and only asks the step to stop. */
    virtual int ShowStatus() = 0;
    virtual int CancelCurrentAction() = 0;
    virtual int EndOfExternalTreatment() = 0;
    virtual int GetUpgradeName(CMMString& p_name) = 0;
    /* 0 when the step task was spawned, -1 when the launch was refused (a step runs, no
     * root path, spawn failure). They return at once; the step runs in its own task. */
    virtual int LaunchCheckCompatibility(C_UPG_PLUGIN_Interface* p_instance);
    virtual int LaunchCheckMedia(C_UPG_PLUGIN_Interface* p_instance);
    virtual int LaunchUpgrade(C_UPG_PLUGIN_Interface* p_instance);
    virtual int LaunchEndOfUpgrade(C_UPG_PLUGIN_Interface* p_instance);
    /* Value: a t_upg_plugin_type, NONE (0) when unknown. */
    virtual int GetUpgradeType() = 0;
    /* Adds one country to the user's choice, after ResetElementsToUpgrade: its name and
     * size in bytes as the info getters gave them, and its three-digit CID, which marks the
     * country of the list whose CID starts with the same three characters. Every push is
     * kept, in order; nothing is checked or returned. */
    virtual void PushElements(const std::string& p_name, const long long& p_size,
                              const std::string& p_cid) = 0;
    /* 0 / -1; -1 when the volume switch is missing, though the folders are still removed. */
    virtual int ManageOldTempFolders(CMMString& p_base, CMMString& p_folder);
    /* 0 / -1; -1 also without a manager, as nothing was sent. */
    virtual int SendMessageToBCM(C_BCM_UPGRADE_msg_plugin p_msg);
    /* 0 / -1, as the Launch operations. The argument carries the plugin pointer, so it is
     * pointer-sized. */
    virtual int LaunchTask(FUNCPTR p_entry, _Vx_usr_arg_t p_arg);
    virtual int CheckHardwareCompatibility();
    /* 0 / -1; a failure pauses 100 ticks before it returns. */
    virtual int VerifyCRC32ofFileForPlugin(const CMMString& p_file, unsigned long p_expected,
                                           unsigned long& p_computed);

    /* ---- Construction and steps ----------------------------------------- */
    /* Called first by the derived constructor; failures leave the root path empty. */
    void Init(const CMMString& p_root);
    bool GetInterfaceVersion6Embedded() const { return m_interface_version6_embedded; }
    /* Notifications to the manager; silent without one. */
    void SendUpgradeEnded();
    void SendUpgradeAbortedByExtraction();
    int SetPluginCDDState(t_bcm_upgrade_state p_state);
    /* Value: the address of the named symbol of the running system, or null. */
    void* GetAddrSymbol(const char* p_name);
    /* Waits, at most p_max_ticks ticks, until the last step task has ended, unless that
     * task is the caller or has already ended. 0 when none runs any more, -1 when it
     * still runs after the wait. Call it before the plugin is destroyed. */
    int WaitForStepTaskEnd(int p_max_ticks);

    /* Entries of the step task: -1 for a null instance, 0 otherwise. Each runs its step
     * body, then clears the step guard (not when the medium was gone at the start). */
    static int StaticCheckCompatibilityTask(C_UPG_PLUGIN_Interface* p_instance);
    static int StaticCheckMediaTask(C_UPG_PLUGIN_Interface* p_instance);
    static int StaticUpgradeTask(C_UPG_PLUGIN_Interface* p_instance);
    static int StaticEndOfUpgradeTask(C_UPG_PLUGIN_Interface* p_instance);

    /* ---- Step log and history ------------------------------------------- */
    /* 0 / -1; -1 leaves the path unchanged for a kind without a file. */
    int GetCorrespondingLogFilePath(t_upg_log p_kind, CMMString& p_path);
    /* 0 / -1. The stop commands pause 500 ticks before they close the log. */
    int SetUpgradeLogging(t_upgrade_log_state p_command, t_upg_log p_kind);
    void MakeLogArchive(t_upg_log& p_kind);
    /* Waits for the log lock, which another task holds only while it writes one line. */
    void UpgradePluginLog(const char* p_format, ...) __attribute__((format(printf, 2, 3)));
    int AddUPGHistoryHeader(const CMMString& p_upgrade_type, bool p_ended);
    void LogsOnTelnet();

    /* ---- Continents ----------------------------------------------------- */
    /* Values: the continent code of the medium, of the card; 0 when none is recognised. */
    int GetMediaContinent();
    int GetInstalledContinent();

    /* ---- Hardware and host-symbol checks -------------------------------- */
    int CheckHardwareFamilly();
    /* Value: the configuration key's value as the host gives it. */
    int IsNavigationFlagActivated();
    /* 0 with the address set, -1 when the symbol is missing. */
    int CheckAndGetSymblolAddress(const char* p_display_name, const char* p_symbol,
                                  void*& p_address);

    /* ---- Temporary folders, block size, extractor bridge ---------------- */
    /* Value: the block size in bytes of the file system holding the path, or -1. */
    int GetPartitionBlockSize(const CMMString& p_path);
    /* 0 / -1. Waits: runs the whole extraction in the caller's task; CancelUnCompress, from
     * another task, makes it end early. p_rule (with p_rule_folder, see untgz_entry_rule.h)
     * says where this archive's entries may go; an entry that breaks it gives -1. */
    int UnCompress(const CMMString& p_archive, const CMMString& p_destination,
                   t_untgz_entry_rule p_rule = UNTGZ_ENTRY_ANY,
                   const char* p_rule_folder = nullptr);
    static int CancelUnCompress();
    /* 0 / -1; -1 leaves the size unchanged, also when the block size cannot be read. The
     * map plugin hides it with its own GetSize (name it C_UPG_PLUGIN_Interface::GetSize). */
    int GetSize(CMMString p_file, CMMString p_key, double& p_size);

    /* ---- File utilities ------------------------------------------------- */
    /* 1 / 0. */
    int PluginIsDirExist(const char* p_path);
    int DeleteSDTemporaryFiles(C_FS_STORAGE_ENTITY& p_volume, CMMString& p_folder);
    /* Always 0: each folder's failure is only logged. */
    int RemoveTemporaryFolders(C_FS_STORAGE_ENTITY& p_volume);
    int PluginGetValueInFile(const CMMString& p_file, const CMMString& p_field, CMMString& p_value);
    /* 0 / -1; adds to what p_total holds. */
    int ComputeTheSizeOfDirectory(const CMMString& p_folder, long long& p_total);
    /* 0 / -1; -1 without a manager, with the type unchanged. */
    int ReadVehicleTypeFromSystem(CMMString& p_type);
    int RetrieveStringFromFile(const CMMString& p_file, const CMMString& p_key, CMMString& p_value);
    int RetrieveStringFromFileWithoutSpace(const CMMString& p_file, const CMMString& p_key,
                                           CMMString& p_value);
    /* Always 0; hands the text to the asynchronous log. */
    int AddLogs(const CMMString& p_text);

    /* ---- Attributes, in declaration order ------------------------------- */
    C_BCM_UPGRADE* m_bcm;
    CMMString m_hardware_description;
    CMMString m_plugin_sub_version;
    CMMString m_upgrade_root_path;
    CMMString m_history_sub_version;
    /* Id of the running step task, 0 when idle; -1 while a launch is spawning
     * its task. The step task clears it and the launcher claims it: acquire/release,
     * so a step sees what the previous one wrote. */
    std::atomic<int> m_plugin_upgrade_task_ID;
    int m_hour;
    int m_minute;
    int m_year;
    int m_month;
    int m_day;
    int m_iLogFile;
    FILE* m_LogFilePtr;
    int m_stdout_fd;
    bool m_log_archived_once;
    bool m_interface_version6_embedded;
    void* m_addr_BCM_UPG_END_OF_UPGRADE;
    void* m_addr_BCM_UPG_ABORTED_BY_EXTRACT;
    void* m_addr_BCM_SEND_PLUGIN_MESSAGE;
    int m_hardware_code;
    /* Used by the base's GetSize only; the map plugin hides it with its own. */
    int m_plugin_partition_block_size;

  private:
    /* Id of the last step task spawned; unlike the guard it stays set after the step
     * body, as the task still reads the plugin until it ends. */
    std::atomic<int> m_last_step_task_ID;
    /* Serialises step-log lines written by several tasks (created by the constructor). */
    SEM_ID m_log_lock;

    void TakeLogLock();
    void GiveLogLock();
    /* Closes the step log's descriptor and stream, if open. */
    void CloseLogFiles();

    C_UPG_PLUGIN_Interface(const C_UPG_PLUGIN_Interface&) = delete;
    C_UPG_PLUGIN_Interface& operator=(const C_UPG_PLUGIN_Interface&) = delete;
};

#endif /* FRAME_C_UPG_PLUGIN_INTERFACE_H */
