/*
 * The module, loaded by path and driven through the entry points that it
 * exports by name, as the unit's upgrade manager drives it.
 */
#include <dlfcn.h>

#include <chrono>
#include <thread>

#include <harness/module_session.h>
#include <host/CMMString.h>
#include <host/simulation.h>
#include <platform/kernel.h>
#include <platform/sim.h>

#include "upgplugin_entry.h"

namespace harness {

// The module's entry points, one pointer each, typed after the declarations in upgplugin_entry.h;
// each stays null until findAll finds it exported.
struct ModuleSession::Entries {
    decltype(&upgplugin_GetInstance) GetInstance = nullptr;
    decltype(&upgplugin_GetVersionOfInterface) GetVersionOfInterface = nullptr;
    decltype(&upgplugin_GetVersionOfPlugin) GetVersionOfPlugin = nullptr;
    decltype(&upgplugin_GetSubVersionOfPlugin) GetSubVersionOfPlugin = nullptr;
    decltype(&upgplugin_GetUpgradeType) GetUpgradeType = nullptr;
    decltype(&upgplugin_GetNumberOfInfos) GetNumberOfInfos = nullptr;
    decltype(&upgplugin_SetIndexOfInfos) SetIndexOfInfos = nullptr;
    decltype(&upgplugin_GetUpgradeName) GetUpgradeName = nullptr;
    decltype(&upgplugin_GetIdentifier) GetIdentifier = nullptr;
    decltype(&upgplugin_GetVersionOfData) GetVersionOfData = nullptr;
    decltype(&upgplugin_GetOldVersionOfData) GetOldVersionOfData = nullptr;
    decltype(&upgplugin_GetSizeOfData) GetSizeOfData = nullptr;
    decltype(&upgplugin_GetOldSizeOfData) GetOldSizeOfData = nullptr;
    decltype(&upgplugin_ResetElementsToUpgrade) ResetElementsToUpgrade = nullptr;
    decltype(&upgplugin_PushElements) PushElements = nullptr;
    decltype(&upgplugin_ShowStatus) ShowStatus = nullptr;
    decltype(&upgplugin_CancelCurrentAction) CancelCurrentAction = nullptr;
    decltype(&upgplugin_EndOfExternalTreatment) EndOfExternalTreatment = nullptr;
    decltype(&upgplugin_LaunchCheckCompatibility) LaunchCheckCompatibility = nullptr;
    decltype(&upgplugin_LaunchCheckMedia) LaunchCheckMedia = nullptr;
    decltype(&upgplugin_LaunchUpgrade) LaunchUpgrade = nullptr;
    decltype(&upgplugin_LaunchEndOfUpgrade) LaunchEndOfUpgrade = nullptr;
    decltype(&_init) Init = nullptr;
    decltype(&_finit) Finit = nullptr;

    /* Finds every entry point; the names of the missing ones go to p_missing. */
    void findAll(void* p_handle, std::vector<std::string>& p_missing) {
        find(p_handle, "upgplugin_GetInstance", GetInstance, p_missing);
        find(p_handle, "upgplugin_GetVersionOfInterface", GetVersionOfInterface, p_missing);
        find(p_handle, "upgplugin_GetVersionOfPlugin", GetVersionOfPlugin, p_missing);
        find(p_handle, "upgplugin_GetSubVersionOfPlugin", GetSubVersionOfPlugin, p_missing);
        find(p_handle, "upgplugin_GetUpgradeType", GetUpgradeType, p_missing);
        find(p_handle, "upgplugin_GetNumberOfInfos", GetNumberOfInfos, p_missing);
        find(p_handle, "upgplugin_SetIndexOfInfos", SetIndexOfInfos, p_missing);
        find(p_handle, "upgplugin_GetUpgradeName", GetUpgradeName, p_missing);
        find(p_handle, "upgplugin_GetIdentifier", GetIdentifier, p_missing);
        find(p_handle, "upgplugin_GetVersionOfData", GetVersionOfData, p_missing);
        find(p_handle, "upgplugin_GetOldVersionOfData", GetOldVersionOfData, p_missing);
        find(p_handle, "upgplugin_GetSizeOfData", GetSizeOfData, p_missing);
        find(p_handle, "upgplugin_GetOldSizeOfData", GetOldSizeOfData, p_missing);
        find(p_handle, "upgplugin_ResetElementsToUpgrade", ResetElementsToUpgrade, p_missing);
        find(p_handle, "upgplugin_PushElements", PushElements, p_missing);
        find(p_handle, "upgplugin_ShowStatus", ShowStatus, p_missing);
        find(p_handle, "upgplugin_CancelCurrentAction", CancelCurrentAction, p_missing);
        find(p_handle, "upgplugin_EndOfExternalTreatment", EndOfExternalTreatment, p_missing);
        find(p_handle, "upgplugin_LaunchCheckCompatibility", LaunchCheckCompatibility, p_missing);
        find(p_handle, "upgplugin_LaunchCheckMedia", LaunchCheckMedia, p_missing);
        find(p_handle, "upgplugin_LaunchUpgrade", LaunchUpgrade, p_missing);
        find(p_handle, "upgplugin_LaunchEndOfUpgrade", LaunchEndOfUpgrade, p_missing);
        find(p_handle, "_init", Init, p_missing);
        find(p_handle, "_finit", Finit, p_missing);
    }

  private:
    // Function is deduced from the slot, so each pointer takes the type of its declaration; a null
    // dlsym result leaves the slot null and records the name.
    template <class Function>
    static void find(void* p_handle, const char* p_name, Function*& p_slot,
                     std::vector<std::string>& p_missing) {
        p_slot = reinterpret_cast<Function*>(dlsym(p_handle, p_name));
        if (p_slot == nullptr) {
            p_missing.push_back(p_name);
        }
    }
};

namespace {

/* The plugin's own tasks: the step, the progress monitor, the extractor's writer. */
const std::vector<std::string> k_plugin_tasks = {"UPG_Plug", "tSpaces", "TarWrtTask"};

/* Between two looks at a running step. */
const auto k_poll = std::chrono::microseconds(200);
// Longest wait for one progress report while the step task lives; it also paces runStep's loop
// when that loop watches the reports.
const long k_progress_slice_ms = 5;

// The host operation carrying the step's result; EndOfUpgrade has none, so runStep leaves its
// result unset.
std::optional<host::Op> resultOp(Step p_step) {
    switch (p_step) {
        case Step::CheckCompatibility:
            return host::Op::ResultOfCheckCompatibility;
        case Step::CheckMedia:
            return host::Op::ResultOfCheckMedia;
        case Step::Upgrade:
            return host::Op::ResultOfUpgrade;
        case Step::EndOfUpgrade:
            break;
    }
    return std::nullopt;
}

bool stepTaskRunning() { return platform::liveTasksNamed("UPG_Plug") > 0; }

// A null buffer gives an empty string instead of building a std::string from a null pointer.
std::string text(const CMMString& p_text) {
    const char* l_buffer = p_text.GetBuffer();
    return l_buffer != nullptr ? std::string(l_buffer) : std::string();
}

}  // namespace

// Polls every k_poll until no task of any given name lives (true) or the deadline passes (false);
// the names are checked before the deadline, so a timeout of 0 still returns true when they have
// already ended.
bool waitForTasksToEnd(const std::vector<std::string>& p_names, long p_timeout_ms) {
    auto l_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_timeout_ms);
    for (;;) {
        bool l_running = false;
        for (const std::string& l_name : p_names) {
            l_running = l_running || platform::liveTasksNamed(l_name) > 0;
        }
        if (!l_running) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= l_deadline) {
            return false;
        }
        std::this_thread::sleep_for(k_poll);
    }
}

// The step, the progress monitor and the extractor's writer must all be gone before the module's
// code may be unmapped.
bool waitForPluginTasksToEnd(long p_timeout_ms) {
    return waitForTasksToEnd(k_plugin_tasks, p_timeout_ms);
}

ModuleSession::ModuleSession() : m_entries(new Entries()) {}

// A loaded module is unloaded with unload's default wait; if its tasks outlive that wait, the
// module stays loaded.
ModuleSession::~ModuleSession() {
    if (loaded()) {
        unload();
    }
}

// Refuses a second load so the handle in use is never lost. Entry points go into a local Entries
// first, so m_entries changes only once all 24 are found. With any missing, the handle is closed
// and the error lists them, e.g. "lacks the entry points upgplugin_ShowStatus, _init".
bool ModuleSession::load(const std::string& p_path) {
    if (loaded()) {
        m_error = "a module is already loaded";
        return false;
    }
    // What a previous module left is cleared before anything can fail, so error() and the missing
    // list describe this attempt only.
    m_error.clear();
    m_missing.clear();
    m_steps.clear();
    // RTLD_NOW resolves every undefined symbol now, so a module with an unresolved symbol fails
    // here rather than mid-step; RTLD_LOCAL keeps its symbols out of lookups by other objects.
    void* l_handle = dlopen(p_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l_handle == nullptr) {
        const char* l_reason = dlerror();
        m_error =
            "cannot load the module '" + p_path + "': " + (l_reason ? l_reason : "unknown error");
        return false;
    }
    Entries l_entries;
    l_entries.findAll(l_handle, m_missing);
    if (!m_missing.empty()) {
        m_error = "the module '" + p_path + "' lacks the entry point";
        m_error += m_missing.size() > 1 ? "s" : "";
        for (size_t l_i = 0; l_i < m_missing.size(); l_i++) {
            m_error += (l_i == 0 ? " " : ", ") + m_missing[l_i];
        }
        dlclose(l_handle);
        return false;
    }
    *m_entries = l_entries;
    m_handle = l_handle;
    return true;
}

// Raw lookup by name in the loaded module; null when none is loaded or the name is not exported.
void* ModuleSession::symbol(const char* p_name) const {
    return loaded() ? dlsym(m_handle, p_name) : nullptr;
}

void ModuleSession::callInit() {
    if (loaded()) {
        m_entries->Init();
    }
}

// The instance pointer is dropped with _finit, so a later launch passes null rather than the old
// instance.
void ModuleSession::callFinit() {
    if (loaded()) {
        m_entries->Finit();
        m_plugin = nullptr;
    }
}

// The instance kept in m_plugin is what launch passes to every step, so this must come before any
// step.
bool ModuleSession::getInstance(const std::string& p_root) {
    if (!loaded()) {
        return false;
    }
    m_plugin = m_entries->GetInstance(CMMString(p_root.c_str()));
    return m_plugin != nullptr;
}

// Each query gives a fixed value when no module is loaded: 0 for versions, type and sizes, -1 for
// numberOfInfos, upgradeName and the status calls, and an empty string for texts.
int ModuleSession::versionOfInterface() {
    return loaded() ? m_entries->GetVersionOfInterface() : 0;
}

int ModuleSession::versionOfPlugin() { return loaded() ? m_entries->GetVersionOfPlugin() : 0; }

std::string ModuleSession::subVersionOfPlugin() {
    CMMString l_text;
    if (loaded()) {
        m_entries->GetSubVersionOfPlugin(l_text);
    }
    return text(l_text);
}

int ModuleSession::upgradeType() { return loaded() ? m_entries->GetUpgradeType() : 0; }

// The -1 for an unloaded module makes readCountries read no country.
int ModuleSession::numberOfInfos() { return loaded() ? m_entries->GetNumberOfInfos() : -1; }

void ModuleSession::setIndexOfInfos(int p_index) {
    if (loaded()) {
        m_entries->SetIndexOfInfos(p_index);
    }
}

// The name comes back through p_name, empty when unloaded; the return value is the module's own
// result.
int ModuleSession::upgradeName(std::string& p_name) {
    CMMString l_text;
    int l_result = loaded() ? m_entries->GetUpgradeName(l_text) : -1;
    p_name = text(l_text);
    return l_result;
}

std::string ModuleSession::identifier() {
    CMMString l_text;
    if (loaded()) {
        m_entries->GetIdentifier(l_text);
    }
    return text(l_text);
}

std::string ModuleSession::versionOfData() {
    CMMString l_text;
    if (loaded()) {
        m_entries->GetVersionOfData(l_text);
    }
    return text(l_text);
}

std::string ModuleSession::oldVersionOfData() {
    CMMString l_text;
    if (loaded()) {
        m_entries->GetOldVersionOfData(l_text);
    }
    return text(l_text);
}

long long ModuleSession::sizeOfData() { return loaded() ? m_entries->GetSizeOfData() : 0; }

long long ModuleSession::oldSizeOfData() { return loaded() ? m_entries->GetOldSizeOfData() : 0; }

// The getters take no index, so each country is selected with SetIndexOfInfos before its fields
// are read; e.g. a count of 3 reads indices 0, 1 and 2 in that order.
std::vector<CountryInfo> ModuleSession::readCountries() {
    std::vector<CountryInfo> l_countries;
    int l_count = numberOfInfos();
    for (int l_i = 0; l_i < l_count; l_i++) {
        setIndexOfInfos(l_i);
        CountryInfo l_country;
        upgradeName(l_country.name);
        l_country.cid = identifier();
        l_country.version = versionOfData();
        l_country.old_version = oldVersionOfData();
        l_country.size = sizeOfData();
        l_country.old_size = oldSizeOfData();
        l_countries.push_back(l_country);
    }
    return l_countries;
}

void ModuleSession::resetElementsToUpgrade() {
    if (loaded()) {
        m_entries->ResetElementsToUpgrade();
    }
}

void ModuleSession::pushElements(const std::string& p_name, long long p_size,
                                 const std::string& p_cid) {
    if (loaded()) {
        m_entries->PushElements(p_name, p_size, p_cid);
    }
}

// The module's list is reset first, so what was pushed before is cleared; each country then goes
// in with its name, new size and identifier.
void ModuleSession::pushChoice(const std::vector<CountryInfo>& p_chosen) {
    resetElementsToUpgrade();
    for (const CountryInfo& l_country : p_chosen) {
        pushElements(l_country.name, l_country.size, l_country.cid);
    }
}

int ModuleSession::showStatus() { return loaded() ? m_entries->ShowStatus() : -1; }

int ModuleSession::cancelCurrentAction() {
    return loaded() ? m_entries->CancelCurrentAction() : -1;
}

int ModuleSession::endOfExternalTreatment() {
    return loaded() ? m_entries->EndOfExternalTreatment() : -1;
}

// Every step gets the instance from getInstance; -1 when no module is loaded.
int ModuleSession::launch(Step p_step) {
    if (!loaded()) {
        return -1;
    }
    switch (p_step) {
        case Step::CheckCompatibility:
            return m_entries->LaunchCheckCompatibility(m_plugin);
        case Step::CheckMedia:
            return m_entries->LaunchCheckMedia(m_plugin);
        case Step::Upgrade:
            return m_entries->LaunchUpgrade(m_plugin);
        case Step::EndOfUpgrade:
            return m_entries->LaunchEndOfUpgrade(m_plugin);
    }
    return -1;
}

// Result and progress counts are taken before the launch, so only what this step reports is read.
// A fault is armed only for Upgrade with an action other than None. The loop ends when the step
// task has ended and no unseen report is left, or at p_timeout_ms; task_ended tells which.
StepOutcome ModuleSession::runStep(Step p_step, long p_timeout_ms, const Fault& p_fault,
                                   const ProgressObserver& p_observer) {
    StepOutcome l_outcome;
    l_outcome.step = p_step;
    std::optional<host::Op> l_result_op = resultOp(p_step);
    size_t l_results_before = l_result_op ? host::countOf(*l_result_op) : 0;
    size_t l_progress_seen = host::countOf(host::Op::ProgressBar);
    bool l_armed = p_step == Step::Upgrade && p_fault.action != Fault::Action::None;

    auto l_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_timeout_ms);
    l_outcome.launch_tick = tickGet();
    l_outcome.launch = launch(p_step);
    /* Launched or refused, the step task is over once no task of its name lives: the launch
       returns only after the spawn, and one step runs at a time. */
    bool l_watching = l_armed || p_observer != nullptr;
    for (;;) {
        bool l_running = stepTaskRunning();
        /* Reports made before the end are still shown once the end is seen. */
        host::Call l_progress;
        // Waits up to k_progress_slice_ms for the ProgressBar call numbered l_progress_seen + 1
        // while the task lives, and only checks once the task has ended, so each report reaches
        // the observer once and in order.
        if (l_watching &&
            host::waitForCall(host::Op::ProgressBar, l_running ? k_progress_slice_ms : 0,
                              &l_progress, l_progress_seen + 1)) {
            l_progress_seen++;
            if (p_observer) {
                p_observer({static_cast<int>(l_progress.a), static_cast<int>(l_progress.b),
                            l_progress.tick});
            }
            /* A cancel after the step would be reported as a result of its own. */
            if (l_armed && l_running && l_progress.a >= p_fault.percent) {
                // Fires once, on the first report at or past p_fault.percent: with percent 40 and
                // reports 10, 35, 42, it fires at 42. Cancel goes through the entry point; the
                // other action makes the medium device absent.
                l_armed = false;
                l_outcome.fault_done = true;
                if (p_fault.action == Fault::Action::Cancel) {
                    cancelCurrentAction();
                } else {
                    platform::setDevicePresent(k_medium_device, false);
                }
            }
        } else if (!l_running) {
            l_outcome.task_ended = true;
            break;
        } else if (!l_watching) {
            // When not watching, nothing else paces the loop, so it sleeps k_poll between looks at
            // the task.
            std::this_thread::sleep_for(k_poll);
        }
        // Checked after every pass, so a step that keeps reporting progress still stops at the
        // deadline.
        if (std::chrono::steady_clock::now() >= l_deadline) {
            break;
        }
    }
    l_outcome.end_tick = tickGet();
    // Only result calls newer than those counted before the launch are taken, and the last of them
    // wins; with none, result keeps StepOutcome's own value.
    if (l_result_op) {
        std::vector<host::Call> l_results = host::calls(*l_result_op);
        if (l_results.size() > l_results_before) {
            l_outcome.result = static_cast<int>(l_results.back().a);
        }
    }
    // Every outcome, timed out or not, is kept in m_steps, which load clears.
    m_steps.push_back(l_outcome);
    return l_outcome;
}

bool ModuleSession::waitForUnloadRequest(long p_timeout_ms) {
    return host::waitForCall(host::Op::UnloadPlugin, p_timeout_ms);
}

// True when nothing is loaded. The module's code must stay mapped while any of its tasks runs, so
// on a timeout the handle is kept and error() says so; otherwise the handle and the instance are
// dropped.
bool ModuleSession::unload(long p_timeout_ms) {
    if (!loaded()) {
        return true;
    }
    if (!waitForPluginTasksToEnd(p_timeout_ms)) {
        m_error = "the plugin's tasks still run: the module stays loaded";
        return false;
    }
    dlclose(m_handle);
    m_handle = nullptr;
    m_plugin = nullptr;
    return true;
}

}  // namespace harness
