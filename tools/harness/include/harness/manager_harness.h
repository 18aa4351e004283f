/*
 * The simulated unit's upgrade manager, for the integration tests and the
 * bench program: it maps a unit onto host folders, loads the plugin module by
 * path and finds its entry points by name, as the unit's loader does, drives
 * the steps, reads the country list, pushes a choice and gives back what the
 * manager received (results, progress, notifications, reboot, unload).
 *
 * The simulated platform and host are one per process: one SimulatedUnit
 * (and the sessions run in it) at a time, driven from one thread. Nothing
 * here waits without limit; every wait takes real milliseconds.
 */
#ifndef HARNESS_MANAGER_HARNESS_H
#define HARNESS_MANAGER_HARNESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class C_UPG_PLUGIN_Interface;

namespace harness {

/* ---- The unit ------------------------------------------------------------ */

/* "VER" written into a missing media.inf: the first value of an interface-6 host. */
extern const char* const k_version6_media_inf;

struct UnitOptions {
    std::string medium;         /* host folder mapped as "/bd0" (FAT); must exist */
    std::string card;           /* host folder mapped as "/sdhc:0" (FAT); "" leaves it unmapped */
    std::string unit;           /* host folder; its "SYSTEM" and "SYSTEM_TMP_DATA" (created)
                                   are mapped as "/SYSTEM" and "/SYSTEM_TMP_DATA" */
    int64_t card_capacity = -1; /* bytes; -1: the host folder's own free space */
    long tick_micros = 2000;    /* the unit's 2 ms */
    bool manager = true;        /* the upgrade manager exists (C_BCM_UPGRADE::Instance) */
    std::vector<std::string> hidden_symbols; /* missing from the symbol table */
    /* Host file that receives the plugin's console lines ("" keeps them in memory only). */
    std::string console_file;
};

/*
 * While started, the unit owns the process's simulated platform and host:
 * start() resets the host, removes every fault point, maps the devices, creates
 * "SYSTEM/Data_base/media.inf" (VER = k_version6_media_inf) when absent, sets
 * the tick, hides the symbols, captures the console and creates the manager.
 * stop() (also by the destructor) puts everything back and removes every
 * fault point armed meanwhile.
 */
class SimulatedUnit {
  public:
    SimulatedUnit() = default;
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    /* true, or false with error() naming the folder that is missing or not a folder. */
    bool start(const UnitOptions& p_options);
    void stop();
    bool started() const { return m_started; }
    const std::string& error() const { return m_error; }
    const UnitOptions& options() const { return m_options; }

    /* Host paths of what the plugin and the host write under the unit folder. */
    std::string logDir() const;      /* .../SYSTEM_TMP_DATA/spy/UPG */
    std::string stepLogPath() const; /* .../UPG_MAP_log.txt */
    std::string historyPath() const; /* .../UPG_history.txt */
    std::string syslogPath() const;  /* .../SYSTEM_TMP_DATA/syslog.txt */

    /* Console lines written so far (every queued line flushed first). */
    std::vector<std::string> consoleLines() const;

  private:
    UnitOptions m_options;
    bool m_started = false;
    std::string m_error;
    mutable std::mutex m_console_mutex;
    std::vector<std::string> m_console;
};

/* ---- What the manager received -------------------------------------------- */

enum class Step { CheckCompatibility, CheckMedia, Upgrade, EndOfUpgrade };
/* "compatibility", "media", "upgrade", "end". */
const char* stepName(Step p_step);

struct ProgressReport {
    int percent = 0;  /* as the plugin sent it (a signed char) */
    int position = 0; /* the country's position in the upgrade, from 0 */
    unsigned long tick = 0;
};

struct ResultReport {
    Step step = Step::CheckCompatibility; /* CheckCompatibility, CheckMedia or Upgrade */
    int value = 0;
    unsigned long tick = 0;
};

/* Built from the host's records of the current unit. */
struct Records {
    std::vector<ResultReport> results; /* in the order reported */
    std::vector<ProgressReport> progress;
    /* Looked-up host operations called, in order: "EndOfUpgrade",
       "UpgradeAbortedByExtraction", "SendPluginMessage", "SetMediaContinentID",
       "PluginWantToRebootSystem". */
    std::vector<std::string> notifications;
    bool reboot_requested = false; /* PluginWantToRebootSystem called */
    bool rebooted = false;         /* RebootSystem or EmergencyReboot called */
    bool unload_requested = false; /* PluginUnloadUpgradePlugin called */

    /* Last result reported for the step (Upgrade: also a cancel's), if any. */
    std::optional<int> lastResult(Step p_step) const;
};
Records records();

/* ---- The module ------------------------------------------------------------ */

/* One country as the info getters answer it. */
struct CountryInfo {
    std::string cid;
    std::string name;
    std::string version;     /* "VERSION.RELEASE" on the medium */
    std::string old_version; /* on the card; "." when the card lacks it */
    long long size = 0;
    long long old_size = 0;
};

/* What the harness does, from its own thread, when a progress report of the
   upgrade step first reaches percent. */
struct Fault {
    enum class Action { None, Cancel, RemoveMedium };
    Action action = Action::None;
    int percent = 0;
};

/* Sees each progress report while a step runs, from the harness's thread. */
using ProgressObserver = std::function<void(const ProgressReport&)>;

struct StepOutcome {
    Step step = Step::CheckCompatibility;
    int launch = -1;           /* the Launch entry: 0 started, -1 refused */
    std::optional<int> result; /* the step's result (end of upgrade: none) */
    bool task_ended = false;   /* the step task (and its notifications) ended in time */
    bool fault_done = false;   /* the fault's action was taken */
    unsigned long launch_tick = 0;
    unsigned long end_tick = 0;
};

/*
 * The loaded module and its plugin, driven as the manager drives it. Every
 * call after a failed load, or an entry call before getInstance(), answers
 * what the module would answer without a plugin where that is defined, and
 * does nothing otherwise.
 */
class ModuleSession {
  public:
    ModuleSession();
    /* Unloads the module if still loaded (unload()). */
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    /* dlopen by path, then dlsym of every entry point. false with error()
       naming the path and the loader's message, or the missing entry points
       (missingEntryPoints()); the module is then closed again. */
    bool load(const std::string& p_path);
    bool loaded() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }
    const std::vector<std::string>& missingEntryPoints() const { return m_missing; }
    /* Address of any symbol of the loaded module, or null. */
    void* symbol(const char* p_name) const;

    /* The module hooks, called by name as the manager calls them. */
    void callInit();
    void callFinit();

    /* upgplugin_GetInstance(root); false when it gives null. */
    bool getInstance(const std::string& p_root = "/bd0/");
    C_UPG_PLUGIN_Interface* plugin() const { return m_plugin; }

    int versionOfInterface();
    int versionOfPlugin();
    std::string subVersionOfPlugin();
    int upgradeType();

    /* The info entries, one by one. */
    int numberOfInfos();
    void setIndexOfInfos(int p_index);
    int upgradeName(std::string& p_name);
    std::string identifier();
    std::string versionOfData();
    std::string oldVersionOfData();
    long long sizeOfData();
    long long oldSizeOfData();
    /* The whole list: numberOfInfos() entries (none when it is not positive). */
    std::vector<CountryInfo> readCountries();

    void resetElementsToUpgrade();
    void pushElements(const std::string& p_name, long long p_size, const std::string& p_cid);
    /* Reset, then one push per country (name, size, CID). */
    void pushChoice(const std::vector<CountryInfo>& p_chosen);

    int showStatus();
    int cancelCurrentAction();
    int endOfExternalTreatment();

    /* The Launch entry alone: 0 started, -1 refused. */
    int launch(Step p_step);
    /*
     * Launches the step and waits, at most p_timeout_ms, for its task to end,
     * acting on the fault from this thread when a progress report first
     * reaches its percent, and showing each progress report to the observer
     * (may be null); then reads the step's result. A step that reports
     * nothing ends with no result once its task has ended.
     */
    StepOutcome runStep(Step p_step, long p_timeout_ms, const Fault& p_fault = Fault(),
                        const ProgressObserver& p_observer = nullptr);
    /* Every step run so far, in order. */
    const std::vector<StepOutcome>& steps() const { return m_steps; }

    /* Waits for PluginUnloadUpgradePlugin. */
    bool waitForUnloadRequest(long p_timeout_ms);

    /*
     * Waits (bounded) for the plugin's tasks ("UPG_Plug", "tSpaces",
     * "TarWrtTask") to end, then dlclose. false, with the module left loaded
     * rather than pulled from under a running task, when they do not end.
     */
    bool unload(long p_timeout_ms = 10000);

  private:
    struct Entries;
    std::unique_ptr<Entries> m_entries;
    void* m_handle = nullptr;
    C_UPG_PLUGIN_Interface* m_plugin = nullptr;
    std::string m_error;
    std::vector<std::string> m_missing;
    std::vector<StepOutcome> m_steps;
};

/* Waits until no live task has one of these names; false on timeout. */
bool waitForTasksToEnd(const std::vector<std::string>& p_names, long p_timeout_ms);
/* The same for the plugin's own tasks ("UPG_Plug", "tSpaces", "TarWrtTask"). */
bool waitForPluginTasksToEnd(long p_timeout_ms);

}  // namespace harness

#endif /* HARNESS_MANAGER_HARNESS_H */
