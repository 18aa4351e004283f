/*
 * The map upgrade plugin: the only concrete plugin of the module. It finds
 * the countries of the medium that may be installed, reports them with
 * their versions and sizes, and installs the ones the user chose.
 *
 * Results follow the base class: 0 / -1 unless a comment says otherwise,
 * 1 / 0 for yes/no helpers. Members that hide the base's: GetSize (the base's
 * form takes a double) and m_plugin_partition_block_size.
 */
#ifndef MAPPLUGIN_C_MAP_UPG_PLUGIN_H
#define MAPPLUGIN_C_MAP_UPG_PLUGIN_H

#include <atomic>
#include <string>

#include <C_MAP_UPG_CARTOTREE.h>
#include <C_SPACE_MONITOR_GATE.h>
#include <C_UPG_PLUGIN_Interface.h>
#include <CMMArray.h>
#include <host/CMMString.h>

typedef C_MAP_UPG_CARTOTREE::t_plugin_cid_element t_plugin_cid_element;

class C_MAP_UPG_PLUGIN : public C_UPG_PLUGIN_Interface {
  public:
    explicit C_MAP_UPG_PLUGIN(const CMMString& p_root);
    ~C_MAP_UPG_PLUGIN() override;

    /* ---- Virtual operations of the base ------------------------------------ */
    int GetVersionOfInterface() override;
    int GetVersionOfPlugin() override;
    int GetNumberOfInfos() override;
    void GetSubVersionOfPlugin(CMMString& p_sub_version) override;
    void GetOldVersionOfData(CMMString& p_version) override;
    void GetVersionOfData(CMMString& p_version) override;
    void GetIdentifier(CMMString& p_identifier) override;
    void CheckCompatibilityTask() override;
    void CheckMediaTask() override;
    void UpgradeTask() override;
    void EndOfUpgradeTask() override;
    void SetIndexOfInfos(int p_index) override;
    void ResetElementsToUpgrade() override;
    long long GetOldSizeOfData() override;
    long long GetSizeOfData() override;
    int ShowStatus() override;
    int CancelCurrentAction() override;
    int EndOfExternalTreatment() override;
    int GetUpgradeName(CMMString& p_name) override;
    int GetUpgradeType() override;
    /* See C_UPG_PLUGIN_Interface; also logs the name and the CID. */
    void PushElements(const std::string& p_name, const long long& p_size,
                      const std::string& p_cid) override;

    /* ---- Country list -------------------------------------------------------- */
    /* 0 when the country was added; -1 leaves the list unchanged. */
    int AddThisCIDInfoToTheList(const CMMString& p_cid, CMMArray<t_upg_descri_dat_elt> p_list);
    int GetCIDValuesFromDVD(const CMMString& p_cid, CMMString& p_name, CMMString& p_quarter,
                            CMMString& p_year, CMMString& p_date, CMMString& p_provider);
    /* 0 with the value after the p_n-th comma, -1 when the line has fewer. */
    int ExtractValueAfterComma(const char* p_line, int p_n, CMMString& p_value);

    /* ---- Sizes ------------------------------------------------------------------ */
    int GetCIDSize(const CMMString& p_file, CMMString& p_value);
    /* Hides the base's GetSize(file, key, double&): reads the other-file size key. */
    int GetSize(const CMMString& p_file, CMMString& p_value);
    /* -1 without a base path or tree; otherwise 1 when both lookups failed, else 0. */
    int GetOtherSize(CMMString& p_base, CMMString& p_epc, CMMString& p_phonemes,
                     CMMString& p_third);
    void ComputeOtherSize(long long& p_total, const CMMString& p_epc, const CMMString& p_phonemes,
                          const CMMString& p_third);
    void GetIconBrandsSize();

    /* ---- Group validity ---------------------------------------------------------- */
    int UpgCheckIfGruppoIsValid(CMMString& p_name, CMMString& p_dir, const CMMString& p_cid);
    int UpgIsGruppoValid(CMMString& p_name, CMMString& p_dir, const CMMString& p_cid);

    /* ---- Upgrade execution: services, shared files, deletion, progress, steps 3 and 4 ---- */
    /* 1 when root + "/UpgPlugin.out" opens, else 0. */
    int CheckIfUpgradeInserted(const CMMString& p_root);
    /* 1 only without a cancel, with the medium in place and p_error 0; else 0. */
    int CanUpgContinue(int p_error);
    /* Navigation into / out of upgrade mode: 0 or -1; each waits 300 ticks after success. */
    int UpgStopTheNAV_Nit();
    int UpgStartTheNAV_Nit();
    /* Card volume read/write (0) or read-only (1): the platform's result, -1 without it. */
    int ChangeFSVolFormat(int p_mode);
    int UpgChangeFSVolFormat(int p_mode);
    /* The extractor bridge: 0 or -1; waits for the whole extraction. The rule says where
     * the archive's entries may go (UnCompress). */
    int UnCompressData(const CMMString& p_source, const CMMString& p_destination,
                       t_untgz_entry_rule p_rule = UNTGZ_ENTRY_ANY,
                       const char* p_rule_folder = nullptr);
    /* Shared-file decision into p_must_update: 0, or -1 / the lookup's result (no decision). */
    int IsGruppoOrDbnlUpgradable(const CMMString& p_file, bool& p_must_update);
    /* Deletes the card's whole cartography: 0, -1, or the recursive delete's result. Waits
       without limit for a monitor still running (see WaitSpaceMonitorEnd). */
    int DeleteMappe();
    /* Starts the country's monitor "tSpaces": 0, or -1 when it cannot be spawned. Waits
       without limit for a monitor still running, so call WaitSpaceMonitorEnd first. */
    int LaunchInstallTaskOfProgression4GUI(int p_new_mb, int p_old_mb);
    /* Clears m_monitor_space_continue and waits, without limit, until no monitor runs. */
    void WaitSpaceMonitorEnd();
    static void StaticDeleteMappeSpacesTask(C_MAP_UPG_PLUGIN* p_plugin);
    static void StaticInstallSpacesTask(C_MAP_UPG_PLUGIN* p_plugin, int p_new_mb, int p_old_mb);
    /* Monitor bodies, run in "tSpaces"; each returns once its flags are cleared. Every value
       reported lies in 0..100 and never goes below the one before in the same phase: the
       deletion 0..95; a country 0..92 then 92..99, or 0..7 then 8..98 on a card low on space. */
    void UpgMonitorDeleteMappeSpaceTask();
    void InstallUpgMonitorSpaceTask(int p_new_mb, int p_old_mb);
    void UpgCopyProgress(C_FS_STORAGE_ENTITY p_volume, long long p_free_start, long long p_new_size,
                         char p_start);
    void UpgRemoveProgress(C_FS_STORAGE_ENTITY p_volume, char p_start, long long p_old_size);
    void UpgUnsifficientSpaceRemoveProgress(C_FS_STORAGE_ENTITY p_volume, char p_start,
                                            long long p_old_size);
    void UpgUnsifficientSpaceCopyProgress(C_FS_STORAGE_ENTITY p_volume, long long p_free_start,
                                          long long p_new_size, char p_start);
    /* The passes of step 3 over the chosen countries: the last country's result (0, -1 or a
       step's own non-zero result); p_installed counts the countries installed. */
    int InstallSelectedCountries(int& p_installed);
    /* The failure report of step 3: removal of the medium, cancel, or KO. */
    void ReportUpgradeFailure(int p_to_install, int p_installed);
    /* Free bytes of the card's cartography volume: 0, or -1 (p_bytes unchanged). */
    int ReadCardFreeSpace(long long& p_bytes);

    /* ---- Construction helpers and accessors ------------------------------------------ */
    /* 1 when the card lacks "MAPPE/024" (or its directory is unknown), 0 when it has it. */
    int IsMappeNeedToBeFormattedDueToTurkey();
    CMMString GetSD_DeviceName() { return m_sd_device_name; }
    void RemoveAllCIDInfos();
    int GetNumberOfCIDIntoTheList() { return m_cid_list.GetSize(); }
    int GetNumberOfCountriesToUpgrade() { return m_countries_to_upgrade.GetSize(); }
    t_plugin_cid_element* GetCIDElement(int p_index) { return m_cid_list.GetPtr(p_index); }
    int GetNumberOfCidOnMedia() { return m_number_of_cid_on_media; }
    void SetNumberOfCidOnMedia(int p_number) { m_number_of_cid_on_media = p_number; }
    void SetStepUpgradeInRun(int p_step) {
        m_step_upgrade_in_run.store(p_step, std::memory_order_relaxed);
    }
    void SetMonitorSpaceContinue(bool p_continue) {
        m_monitor_space_continue.store(p_continue, std::memory_order_relaxed);
    }
    long long GetFreeSpaceBeforeUpgrade() {
        return m_free_space_before_upgrade.load(std::memory_order_relaxed);
    }
    C_MAP_UPG_CARTOTREE* GetCartoTree() { return m_cartotree; }

    /* Step log of the map plugin: same as UpgradePluginLog, including its wait for the lock. */
    void UpgLogPlugin(const char* p_format, ...) __attribute__((format(printf, 2, 3)));

    static C_MAP_UPG_PLUGIN* m_pInstance;

    /* ---- Attributes, in declaration order ------------------------------------------------ */
    /*
     * The atomics are written by one task and polled by others (the step task, the
     * progress monitor, the manager's task that cancels), without a lock. None of
     * them publishes other data, so relaxed loads and stores are enough; a plain
     * assignment or read (sequentially consistent) is correct too. Everything else
     * is written by one step at a time, and the step guard orders the steps.
     */
    int m_plugin_type;
    /* Found by the size lookups; hides the base's, which only its own lookup uses. */
    int m_plugin_partition_block_size;
    int m_number_of_cid_on_media;
    int m_index_of_infos;
    std::atomic<int> m_step_upgrade_in_run;
    std::atomic<bool> m_monitor_space_continue;
    bool m_is_db_dwnl_new;
    bool m_is_gruppo_new;
    std::atomic<bool> m_user_cancel;
    bool m_upgrade_ok;
    std::atomic<bool> m_upgrade_task_running;
    bool m_logs_started;
    bool m_format_needed;
    std::atomic<bool> m_deleting_mappe;
    bool m_upgrade_done;
    bool m_gruppo_valid;
    std::atomic<long long> m_free_space_before_upgrade;
    std::atomic<long long> m_icon_brands_size;
    std::atomic<long> m_used_blocks_before_upgrade;
    int m_installed_continent;
    int m_media_continent;
    CMMString m_sd_device_name;
    void* m_addr_NAV_BUILD_DEST_INSTANCE;
    void* m_addr_NAV_START_UPGRADE;
    void* m_addr_NAV_STOP_UPGRADE;
    void* m_nav_build_dest;
    void* m_addr_BCM_SET_MEDIA_CONTINENT_ID;
    void* m_addr_BCM_WANT_TO_REBOOT;
    void* m_addr_VOLUME_READ_ONLY_SET;
    CMMArray<t_plugin_cid_element> m_cid_list;
    CMMArray<t_plugin_cid_element> m_countries_to_upgrade;
    C_MAP_UPG_CARTOTREE* m_cartotree;
    /* Upgrade execution: full while no "tSpaces" monitor runs. */
    C_SPACE_MONITOR_GATE m_space_monitor_gate;

  private:
    C_MAP_UPG_PLUGIN(const C_MAP_UPG_PLUGIN&) = delete;
    C_MAP_UPG_PLUGIN& operator=(const C_MAP_UPG_PLUGIN&) = delete;
};

/* Creates the plugin on first call; later calls return the same object. */
extern "C" C_UPG_PLUGIN_Interface* upgplugin_GetInstance(const CMMString& p_root);

#endif /* MAPPLUGIN_C_MAP_UPG_PLUGIN_H */
