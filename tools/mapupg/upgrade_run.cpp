/*
 * The sequence of an upgrade as the unit's manager runs it.
 */
#include "upgrade_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <system_error>

#include <host/simulation.h>
#include <platform/kernel.h>
#include <platform/sim.h>

#include <medium/folders_apart.h>

#include "card_guard.h"
#include "card_lock.h"
#include "card_verify.h"
#include "interrupts.h"
#include "result_names.h"
#include "upgrade_cancel.h"

namespace mapupg {

namespace {

namespace fs = std::filesystem;

/* Tasks of a step that ended still finish their last calls. */
const long k_last_tasks_ms = 2000;
/* How long a paused step 3 waits for the interrupt (a run left alone still ends). */
const long k_pause_ms = 60000;
/* Error lines of the step log told with a failed run. */
const size_t k_reason_lines = 6;

// weakly_canonical resolves the leading parts that exist and keeps the rest as written. If both
// calls fail, the error code leaves the path empty, and the text given is used as is.
fs::path absolutePath(const std::string& p_path) {
    std::error_code l_error;
    fs::path l_path = fs::weakly_canonical(fs::absolute(p_path, l_error), l_error);
    if (l_path.empty()) {
        l_path = p_path;
    }
    /* "card/" names the folder "card", whose neighbour the default unit folder is. */
    return l_path.has_filename() || !l_path.has_parent_path() ? l_path : l_path.parent_path();
}

// Accepts exactly three ASCII digits, such as "040". The cast keeps isdigit defined for chars with
// the high bit set.
bool isCid(const std::string& p_text) {
    return p_text.size() == 3 && std::isdigit(static_cast<unsigned char>(p_text[0])) &&
           std::isdigit(static_cast<unsigned char>(p_text[1])) &&
           std::isdigit(static_cast<unsigned char>(p_text[2]));
}

/* The plugin's constructor says in the system log when it will delete the whole cartography. */
bool cartographyWillBeReplaced() {
    // Scans every system log line. Any one of the three messages is enough.
    for (const std::string& l_line : host::syslogLines()) {
        if (l_line.find("format needed") != std::string::npos ||
            l_line.find("need to format the SD!!") != std::string::npos ||
            l_line.find("No continent on the target") != std::string::npos) {
            return true;
        }
    }
    return false;
}

/* The step log's error lines, without their tick, each once. */
std::vector<std::string> errorLines(const std::string& p_step_log) {
    // A line is kept if it holds any of the four markers; all other lines are skipped.
    std::vector<std::string> l_lines;
    std::ifstream l_in(p_step_log, std::ios::binary);
    for (std::string l_line; std::getline(l_in, l_line);) {
        if (l_line.find("ERROR") == std::string::npos &&
            l_line.find("FAILED") == std::string::npos &&
            l_line.find("failed") == std::string::npos &&
            l_line.find("Error") == std::string::npos) {
            continue;
        }
        // The leading run of digits, spaces, dashes and tabs is taken as the tick and dropped:
        // "0042 - ERROR open" becomes "ERROR open".
        size_t l_text = l_line.find_first_not_of("0123456789 -\t");
        l_line = l_text == std::string::npos ? l_line : l_line.substr(l_text);
        while (!l_line.empty() && std::isspace(static_cast<unsigned char>(l_line.back()))) {
            l_line.pop_back();
        }
        // Trailing whitespace is removed before the comparison, so lines that differ only in it
        // count as one. They are kept in order of first appearance.
        if (std::find(l_lines.begin(), l_lines.end(), l_line) == l_lines.end()) {
            l_lines.push_back(l_line);
        }
    }
    // Only the last k_reason_lines (6) distinct lines remain. Of 9 lines, the first 3 are erased.
    if (l_lines.size() > k_reason_lines) {
        l_lines.erase(l_lines.begin(), l_lines.end() - static_cast<long>(k_reason_lines));
    }
    return l_lines;
}

/* A Ctrl-C before step 3: the run stops after the step it was in. */
class Interrupted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/* Drives the steps; the unit and the module live as long as it does. */
class Driver {
  public:
    // Holds references to the options, the summary and the observer. The destructor fills the
    // summary, so the summary must outlive the Driver.
    Driver(const RunOptions& p_options, RunSummary& p_summary, RunObserver& p_observer)
        : m_options(p_options), m_summary(p_summary), m_observer(p_observer) {}

    // Runs on every way out of run(), thrown or not. The Ctrl-C handler set in upgrade() is
    // dropped first, so a late signal no longer reaches m_cancel.
    ~Driver() {
        onInterrupt(nullptr);
        m_summary.steps = m_session->steps();
        /* A plugin task that still runs would use the plugin, the module and the unit after
           they went: they are left to the end of the process. */
        if (!harness::waitForPluginTasksToEnd(k_last_tasks_ms)) {
            // Unit and session are released without being deleted, so their destructors never run
            // while a task uses them. runCommand then ends the process with _Exit.
            m_summary.tasks_left_running = true;
            m_summary.records = harness::records();
            (void)m_unit.release();
            (void)m_session.release();
            return;
        }
        /* Whatever ended the run, the manager's records are read before the unit goes. */
        if (m_session->loaded()) {
            m_session->callFinit();
            m_session->unload();
        }
        // Records are read only from a unit that started; otherwise the summary keeps its empty
        // records.
        if (m_unit->started()) {
            m_summary.records = harness::records();
            /* A successful end archives the log: the newest is then "_1". */
            std::error_code l_error;
            // If the step log is gone and its "_1" copy exists, the summary points at that copy.
            if (!fs::exists(m_summary.step_log, l_error) &&
                fs::exists(m_summary.step_log + "_1", l_error)) {
                m_summary.step_log += "_1";
            }
        }
    }

    // Fixed order: unit, module, step 1, country list, choice, step 2, step 3, end of upgrade.
    // Returns 0 on success and 1 when step 1, 2 or 3 reports anything but its success value.
    // Usage, module and interrupt errors are thrown.
    int run() {
        startUnit();
        loadModule();
        harness::StepOutcome l_step1 = runStep(harness::Step::CheckCompatibility);
        // The countries are read even when step 1 fails, so the observer can still show them.
        m_summary.countries = m_session->readCountries();
        m_observer.countriesRead(m_summary);
        // runStep throws when steps 1 to 3 end without a result, so result is set here.
        if (*l_step1.result != k_compatible) {
            return 1;
        }
        // The choice is pushed before the Until::Compatibility return, so an unknown --select CID
        // is refused even in that mode.
        pushChoice();
        if (m_options.until == Until::Compatibility) {
            return 0;
        }
        // An interrupt is checked only between steps, so a Ctrl-C during step 1 or 2 lets that
        // step finish first.
        stopIfInterrupted("step 1");
        if (*runStep(harness::Step::CheckMedia).result != k_media_ok) {
            return 1;
        }
        if (m_options.until == Until::Media) {
            return 0;
        }
        stopIfInterrupted("step 2");
        int l_upgrade = upgrade();
        // The end of upgrade runs whatever step 3 reported. It has no result of its own to check.
        runStep(harness::Step::EndOfUpgrade);
        // A timeout of 0 only checks whether the unload request has already come.
        if (!m_session->waitForUnloadRequest(0)) {
            throw ModuleError("the end of the upgrade did not ask to unload the plugin");
        }
        return l_upgrade == k_upgrade_ok ? 0 : 1;
    }

  private:
    // Throws UsageError when the unit cannot start. The log paths are copied into the summary so
    // later errors can name them.
    void startUnit() {
        harness::UnitOptions l_unit;
        l_unit.medium = m_options.medium;
        l_unit.card = m_options.card;
        l_unit.unit = m_options.unit;
        l_unit.card_capacity = m_options.card_capacity;
        l_unit.tick_micros = m_options.tick_us;
        l_unit.hidden_symbols = m_options.hidden_symbols;
        l_unit.console_file =
            (fs::path(m_options.unit) / "SYSTEM_TMP_DATA" / "console.txt").string();
        if (!m_unit->start(l_unit)) {
            throw UsageError(m_unit->error());
        }
        m_summary.log_dir = m_unit->logDir();
        m_summary.step_log = m_unit->stepLogPath();
        m_summary.history = m_unit->historyPath();
        m_summary.syslog = m_unit->syslogPath();
        m_summary.console_log = l_unit.console_file;
        // In a dry run the card guard locks "/sdhc:0" before the card's free space is read.
        if (m_options.dry_run) {
            m_card_guard.lock("/sdhc:0");
        }
        m_summary.start_tick = tickGet();
        m_summary.card_free = platform::freeBytes("/sdhc:0/");
        m_observer.unitReady(m_summary);
    }

    // Load, init and getInstance("/bd0/") must come in this order. The versions and the upgrade
    // type are read only once an instance exists. The system log is scanned last, after the
    // plugin's constructor has written it.
    void loadModule() {
        if (!m_session->load(m_options.plugin)) {
            throw ModuleError(m_session->error() +
                              "; give a module built for this unit with --plugin FILE");
        }
        m_session->callInit();
        if (!m_session->getInstance("/bd0/")) {
            throw ModuleError("upgplugin_GetInstance gave no plugin (see " + m_summary.syslog +
                              ")");
        }
        m_summary.version_of_interface = m_session->versionOfInterface();
        m_summary.version_of_plugin = m_session->versionOfPlugin();
        m_summary.sub_version = m_session->subVersionOfPlugin();
        m_summary.upgrade_type = m_session->upgradeType();
        m_summary.cartography_replaced = cartographyWillBeReplaced();
    }

    // The Interrupted exception is caught in runUpgrade, which gives exit status 1.
    void stopIfInterrupted(const std::string& p_after) {
        if (interruptRequested()) {
            m_summary.interrupted = true;
            m_observer.interrupted("stopped after " + p_after);
            throw Interrupted("interrupted: the run stopped after " + p_after +
                              "; step 3 was not launched and no country was changed");
        }
    }

    /* Step 3, with a person's Ctrl-C turned into the plugin's cancel. */
    int upgrade() {
        // cancel_at_percent wins when both options are given. With neither, the default Fault is
        // passed.
        harness::Fault l_fault;
        if (m_options.cancel_at_percent) {
            l_fault.action = harness::Fault::Action::Cancel;
            l_fault.percent = *m_options.cancel_at_percent;
        } else if (m_options.remove_medium_at_percent) {
            l_fault.action = harness::Fault::Action::RemoveMedium;
            l_fault.percent = *m_options.remove_medium_at_percent;
        }
        tellWhatIsComing();
        // The cancel is armed and the handler installed before the last interrupt check. A Ctrl-C
        // that came earlier stops the run here; one that comes later becomes the plugin's cancel.
        m_cancel.stepStarting(*m_session);
        onInterrupt([this] { m_cancel.request(); });
        stopIfInterrupted("step 2");
        pauseForTests();
        // Filtering summary.countries by the selection keeps the plugin's list order rather than
        // the --select order, which is the order the tracker expects.
        std::vector<harness::CountryInfo> l_chosen;
        for (const harness::CountryInfo& l_country : m_summary.countries) {
            if (std::find(m_summary.selected.begin(), m_summary.selected.end(), l_country.cid) !=
                m_summary.selected.end()) {
                l_chosen.push_back(l_country);
            }
        }
        std::string l_card = m_options.card;
        ProgressTracker l_tracker(
            l_chosen, m_summary.cartography_replaced,
            [] { return host::syslogContains("Delete of Current MAPPE"); },
            [l_card, l_chosen](const std::string& p_cid) {
                for (const harness::CountryInfo& l_country : l_chosen) {
                    if (l_country.cid == p_cid) {
                        return countryOutcome(l_card, l_country).state ==
                               CountryOutcome::State::Installed;
                    }
                }
                return false;
            });
        harness::StepOutcome l_outcome = runStep(
            harness::Step::Upgrade, l_fault,
            [&](const harness::ProgressReport& p_report) {
                std::optional<CountryProgress> l_closed;
                CountryProgress l_country =
                    l_tracker.next(p_report, platform::freeBytes("/sdhc:0/"), l_closed);
                if (l_closed) {
                    closeCountry(*l_closed, l_chosen);
                }
                // One entry per report, so progress_cids stays aligned with records.progress.
                m_summary.progress_cids.push_back(l_country.cid);
                m_observer.progress(p_report, l_country);
                // Marking progress last means a pending cancel is sent only after the first report
                // has been shown.
                m_cancel.progressSeen();
            },
            [&] {
                // Runs after the step's task ended but before stepEnded is told. Clearing the
                // session wakes a paused test, and the handler is dropped so a later Ctrl-C
                // requests nothing.
                m_cancel.stepEnded();
                onInterrupt(nullptr);
                m_summary.cancel_sent = m_cancel.sent();
                if (interruptRequested()) {
                    m_summary.interrupted = true;
                    m_observer.interrupted(m_summary.cancel_sent
                                               ? "the upgrade was cancelled"
                                               : "the upgrade step had ended; nothing cancelled");
                }
                // The tracker's last country has no following report to close it, so it is closed
                // here.
                if (std::optional<CountryProgress> l_last = l_tracker.finish()) {
                    closeCountry(*l_last, l_chosen);
                }
                for (const harness::CountryInfo& l_country : l_chosen) {
                    m_summary.outcomes.push_back(countryOutcome(m_options.card, l_country));
                }
            });
        // runStep has already thrown if step 3 gave no result.
        return *l_outcome.result;
    }

    // With an empty CID (the deletion, or an unknown position) or a CID not chosen, the outcome
    // carries only the name and its default state.
    void closeCountry(const CountryProgress& p_country,
                      const std::vector<harness::CountryInfo>& p_chosen) {
        CountryOutcome l_outcome;
        l_outcome.name = p_country.name;
        for (const harness::CountryInfo& l_country : p_chosen) {
            if (l_country.cid == p_country.cid && !p_country.cid.empty()) {
                l_outcome = countryOutcome(m_options.card, l_country);
            }
        }
        m_observer.countryDone(p_country, l_outcome);
    }

    /* What a person should know before the card is changed. */
    void tellWhatIsComing() {
        // Free space is simulated country by country in the plugin's list order, starting from the
        // card as it is now.
        long long l_free = platform::freeBytes("/sdhc:0/");
        bool l_replaced = m_summary.cartography_replaced;
        if (l_replaced) {
            m_summary.notes.push_back(
                "the card's cartography is of another continent, or the card holds none: the "
                "plugin deletes the whole cartography first and reboots the unit at the end");
        }
        // With a replacement, every country on the card (an old version of "." means absent) is
        // deleted first. Its old size is added back: 1000 free plus old copies of 300 and 200
        // gives 1500.
        for (const harness::CountryInfo& l_country : m_summary.countries) {
            bool l_on_card = l_country.old_version != ".";
            if (l_replaced && l_on_card) {
                l_free += l_country.old_size;
            }
        }
        for (const harness::CountryInfo& l_country : m_summary.countries) {
            if (std::find(m_summary.selected.begin(), m_summary.selected.end(), l_country.cid) ==
                m_summary.selected.end()) {
                continue;
            }
            // After a replacement, no country counts as being on the card.
            bool l_on_card = l_country.old_version != "." && !l_replaced;
            if (l_on_card && l_country.old_version == l_country.version) {
                m_summary.notes.push_back(l_country.cid + " " + l_country.name +
                                          " is already at version " + l_country.version +
                                          " on the card; it is installed again");
            }
            /* As the plugin goes: with room for both copies the old one goes after the copy;
               without, it goes first, and a country new to the card cannot be installed. */
            if (l_country.size < l_free) {
                // Both copies fit. Free 1000, size 400, old 300 leaves 900. The test is strict, so
                // a size equal to the free space goes on to the next test.
                l_free -= l_country.size - (l_on_card ? l_country.old_size : 0);
                continue;
            }
            // The old copy goes first. Size 500, free 300, old 250: 500 is at most 550, so 50
            // bytes stay free.
            if (l_on_card && l_country.size <= l_free + l_country.old_size) {
                l_free += l_country.old_size - l_country.size;
                continue;
            }
            // A country that does not fit leaves the free space unchanged for the next one. A
            // negative value is shown as 0.
            m_summary.warnings.push_back(
                l_country.cid + " " + l_country.name + " (" + std::to_string(l_country.size) +
                " bytes) will not fit: " + std::to_string(l_free < 0 ? 0 : l_free) +
                " bytes free when its turn comes" +
                (l_on_card ? ", its old data included"
                           : "; a country new to the card needs room beside the others"));
        }
        // Told once all notes and warnings are collected.
        m_observer.upgradeComing(m_summary);
    }

    /* For tests that interrupt step 3 at a known point: the step task waits for the cancel
       when it first creates a folder under "MAPPE/TEMP_" (MAPUPG_PAUSE_IN_UPGRADE set). */
    void pauseForTests() {
        // Without the environment variable, nothing is armed.
        if (std::getenv("MAPUPG_PAUSE_IN_UPGRADE") == nullptr) {
            return;
        }
        // The callback runs in the step's task and blocks it up to k_pause_ms (60 s), until the
        // cancel is sent or the step ends.
        platform::armFault(platform::FaultOp::MakeDir, "/sdhc:0/MAPPE/TEMP_", 1,
                           [this](const std::string&) {
                               std::cerr << "mapupg: paused in step 3 until Ctrl-C or SIGTERM "
                                            "(MAPUPG_PAUSE_IN_UPGRADE)"
                                         << std::endl;
                               m_cancel.waitUntilSent(k_pause_ms);
                           });
    }

    /* A step that the plugin refuses, or that reports nothing in time, ends the run. */
    harness::StepOutcome runStep(harness::Step p_step, const harness::Fault& p_fault = {},
                                 const harness::ProgressObserver& p_progress = nullptr,
                                 const std::function<void()>& p_before_end = nullptr) {
        // The timeout is passed in milliseconds: the default 900 s becomes 900000. New
        // notifications are shown before the checks, so a refused or timed-out step still shows
        // them before the throw.
        m_observer.stepStarted(p_step);
        harness::StepOutcome l_outcome =
            m_session->runStep(p_step, m_options.step_timeout_s * 1000, p_fault, p_progress);
        if (p_before_end) {
            p_before_end();
        }
        m_observer.stepEnded(l_outcome);
        std::vector<std::string> l_notifications = harness::records().notifications;
        // m_notifications_seen carries over between steps, so each notification is told only once.
        for (size_t l_i = m_notifications_seen; l_i < l_notifications.size(); l_i++) {
            m_observer.notification(l_notifications[l_i]);
        }
        m_notifications_seen = l_notifications.size();
        // A non-zero launch value means the plugin refused the step.
        if (l_outcome.launch != 0) {
            throw ModuleError("the plugin refused to launch '" + stepTitle(p_step) + "' (see " +
                              m_summary.syslog + ")");
        }
        if (!l_outcome.task_ended) {
            throw ModuleError("'" + stepTitle(p_step) + "' did not end within " +
                              std::to_string(m_options.step_timeout_s) +
                              " s; raise --step-timeout or read " + m_summary.step_log);
        }
        // Only the end of upgrade may end without a result.
        if (p_step != harness::Step::EndOfUpgrade && !l_outcome.result) {
            throw ModuleError("'" + stepTitle(p_step) +
                              "' ended without reporting a result; read " + m_summary.step_log);
        }
        return l_outcome;
    }

    // An empty --select takes every offered country in list order. Otherwise the countries follow
    // the --select order, with repeats kept. An unknown CID throws before anything is pushed, and
    // selected is filled only after the push.
    void pushChoice() {
        std::vector<harness::CountryInfo> l_chosen;
        if (m_options.select.empty()) {
            l_chosen = m_summary.countries;
        }
        for (const std::string& l_cid : m_options.select) {
            auto l_found = std::find_if(
                m_summary.countries.begin(), m_summary.countries.end(),
                [&](const harness::CountryInfo& p_country) { return p_country.cid == l_cid; });
            if (l_found == m_summary.countries.end()) {
                std::string l_offered;
                for (const harness::CountryInfo& l_country : m_summary.countries) {
                    l_offered += (l_offered.empty() ? "" : ", ") + l_country.cid;
                }
                throw UsageError("--select: the medium offers no country " + l_cid +
                                 " (offered: " + (l_offered.empty() ? "none" : l_offered) +
                                 "); choose among them or use --select all");
            }
            l_chosen.push_back(*l_found);
        }
        m_session->pushChoice(l_chosen);
        for (const harness::CountryInfo& l_country : l_chosen) {
            m_summary.selected.push_back(l_country.cid);
        }
    }

    const RunOptions& m_options;
    RunSummary& m_summary;
    RunObserver& m_observer;
    UpgradeCancel m_cancel;
    size_t m_notifications_seen = 0;
    std::unique_ptr<harness::SimulatedUnit> m_unit{new harness::SimulatedUnit()};
    CardGuard m_card_guard;
    std::unique_ptr<harness::ModuleSession> m_session{new harness::ModuleSession()};
};

}  // namespace

// Checks the folders, their separation, the CIDs and the module. Returns a copy with absolute
// paths.
RunOptions resolveOptions(const RunOptions& p_options) {
    RunOptions l_options = p_options;
    std::error_code l_error;
    if (p_options.medium.empty() || !fs::is_directory(p_options.medium, l_error)) {
        throw UsageError("--medium: the folder '" + p_options.medium +
                         "' does not exist; give the folder that holds the medium's DATA/");
    }
    // Existence and folder are tested apart, so a file given as the card gets its own message.
    if (p_options.card.empty() || !fs::exists(p_options.card, l_error)) {
        throw UsageError("--card: the folder '" + p_options.card +
                         "' does not exist; create it (an empty card) or give the card's folder");
    }
    if (!fs::is_directory(p_options.card, l_error)) {
        throw UsageError("--card: '" + p_options.card +
                         "' is a file, not a folder; give the folder that stands for the card");
    }
    fs::path l_medium = absolutePath(p_options.medium);
    fs::path l_card = absolutePath(p_options.card);
    // The default unit folder sits beside the card: "/tmp/card" gives "/tmp/card.unit".
    fs::path l_unit = p_options.unit.empty()
                          ? l_card.parent_path() / (l_card.filename().string() + ".unit")
                          : absolutePath(p_options.unit);
    // The paths are checked as given, except the derived unit path. A non-empty result is the
    // error text itself.
    const std::string l_overlap = medium::foldersApart(
        {{"--medium", p_options.medium},
         {"--card", p_options.card},
         {"--unit", p_options.unit.empty() ? l_unit.string() : p_options.unit}});
    if (!l_overlap.empty()) {
        throw UsageError(l_overlap);
    }
    for (const std::string& l_cid : p_options.select) {
        if (!isCid(l_cid)) {
            throw UsageError("--select: '" + l_cid +
                             "' is not a CID (three digits, such as 040) nor 'all'");
        }
    }
    l_options.medium = l_medium.string();
    l_options.card = l_card.string();
    l_options.unit = l_unit.string();
    // Without --plugin, the medium's UpgPlugin.out must be a regular file; otherwise ModuleError
    // gives status 3.
    if (p_options.plugin.empty()) {
        fs::path l_module = l_medium / "UpgPlugin.out";
        if (!fs::is_regular_file(l_module, l_error)) {
            throw ModuleError("the medium has no UpgPlugin.out (" + l_module.string() +
                              "); give the module with --plugin FILE");
        }
        l_options.plugin = l_module.string();
    } else {
        l_options.plugin = absolutePath(p_options.plugin).string();
    }
    return l_options;
}

// Exit status 0 means success. Status 1 means a step result, an interrupt or a card that differs
// after the upgrade. Status 2 means a usage error, and 3 a module error. The summary is filled in
// every case.
int runUpgrade(const RunOptions& p_options, RunSummary& p_summary, RunObserver& p_observer) {
    auto l_start = std::chrono::steady_clock::now();
    p_summary.options = p_options;
    p_summary.tool_version = MAPUPG_VERSION;
    std::time_t l_now = std::time(nullptr);
    char l_date[40];
    // strftime returns 0 when the text does not fit, and started_at then stays empty.
    if (std::strftime(l_date, sizeof l_date, "%Y-%m-%d %H:%M:%S %z", std::localtime(&l_now)) > 0) {
        p_summary.started_at = l_date;
    }
    // Declared outside the try, so the lock is held until the function returns, through the
    // catches too.
    CardLock l_lock;
    try {
        p_summary.options = resolveOptions(p_options);
        const RunOptions& l_options = p_summary.options;
        l_lock.acquire(l_options.card, !l_options.dry_run);
        try {
            // The Driver lives in its own scope, so its destructor reads the records and unloads
            // the module before reasons are gathered and the card is checked.
            Driver l_driver(l_options, p_summary, p_observer);
            p_summary.exit_status = l_driver.run();
        } catch (const Interrupted& l_interrupted) {
            p_summary.error = l_interrupted.what();
            p_summary.exit_status = 1;
        }
        if (p_summary.exit_status != 0 && !p_summary.step_log.empty()) {
            p_summary.reasons = errorLines(p_summary.step_log);
        }
        // The card is checked only when it was written, step 3 ran to OK and no skip was asked.
        if (!l_options.dry_run && !l_options.skip_verify && l_options.until == Until::Upgrade &&
            p_summary.result(harness::Step::Upgrade) == k_upgrade_ok) {
            if (interruptRequested()) {
                p_summary.interrupted = true;
                p_observer.interrupted("the check of the card is skipped");
            } else {
                p_observer.verifyStarted();
                auto l_verify_start = std::chrono::steady_clock::now();
                // l_shown keeps the shown percentage rising: reports of 10, 5, 10, 20 are shown as
                // 10 and 20.
                int l_shown = -1;
                p_summary.verify = verifyCard(l_options.card, l_options.medium, p_summary.selected,
                                              [&](int p_percent) {
                                                  int l_percent = std::clamp(p_percent, 0, 100);
                                                  if (l_percent > l_shown) {
                                                      l_shown = l_percent;
                                                      p_observer.verifyProgress(l_percent);
                                                  }
                                              });
                p_summary.verify_seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - l_verify_start)
                        .count();
                p_observer.verifyEnded(*p_summary.verify);
                // A card that differs from the medium turns a successful run into status 1.
                if (!p_summary.verify->faithful) {
                    p_summary.exit_status = 1;
                }
            }
        }
    } catch (const UsageError& l_error) {
        p_summary.error = l_error.what();
        p_summary.exit_status = 2;
    } catch (const ModuleError& l_error) {
        p_summary.error = l_error.what();
        p_summary.exit_status = 3;
    }
    // The time covers the whole run, including one that failed early.
    p_summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - l_start).count();
    return p_summary.exit_status;
}

// "A step" covers a value outside the enum.
std::string stepTitle(harness::Step p_step) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            return "Step 1, compatibility check";
        case harness::Step::CheckMedia:
            return "Step 2, media check";
        case harness::Step::Upgrade:
            return "Step 3, upgrade";
        case harness::Step::EndOfUpgrade:
            return "End of upgrade";
    }
    return "A step";
}

// Words for a person, unlike resultName's words for scripts. The end of upgrade, and any value
// outside the enum, give "".
std::string resultWords(harness::Step p_step, int p_value) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            return p_value == UPG_PLUGIN_COMPATIBILITY_OK               ? "compatible"
                   : p_value == UPG_PLUGIN_COMPATIBILITY_TOO_OLD        ? "too old"
                   : p_value == UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED ? "not authorised"
                                                                        : "unknown result";
        case harness::Step::CheckMedia:
            return p_value == UPG_PLUGIN_MEDIA_OK               ? "medium intact"
                   : p_value == UPG_PLUGIN_MEDIA_DATA_CORRUPTED ? "data corrupted"
                                                                : "unknown result";
        case harness::Step::Upgrade:
            return p_value == UPG_PLUGIN_UPGRADE_OK                      ? "upgrade OK"
                   : p_value == UPG_PLUGIN_UPGRADE_ABORTED_BY_USER       ? "aborted by the user"
                   : p_value == UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION ? "aborted: medium removed"
                   : p_value == UPG_PLUGIN_UPGRADE_KO                    ? "upgrade failed"
                                                                         : "unknown result";
        case harness::Step::EndOfUpgrade:
            break;
    }
    return "";
}

}  // namespace mapupg
