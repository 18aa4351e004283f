/*
 * The simulated unit's upgrade manager around the loadable module: it loads
 * the module by path and finds its entry points by name, as the unit's
 * loader does, drives the steps, reads the country list, pushes a choice and
 * gives back what the manager received. Runs inside a started SimulatedUnit;
 * nothing here waits without limit, every wait takes real milliseconds.
 */
#ifndef HARNESS_MODULE_SESSION_H
#define HARNESS_MODULE_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <harness/records.h>
#include <harness/simulated_unit.h>

class C_UPG_PLUGIN_Interface;

namespace harness {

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
    bool getInstance(const std::string& p_root = k_medium_root);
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

#endif /* HARNESS_MODULE_SESSION_H */
