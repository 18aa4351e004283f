/*
 * The sequence of an upgrade as the unit's manager runs it.
 */
#include "upgrade_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include <platform/kernel.h>
#include <platform/sim.h>

#include "card_guard.h"
#include "card_verify.h"

namespace mapupg {

namespace {

namespace fs = std::filesystem;

const int k_compatible = 5;
const int k_media_ok = 1;
const int k_upgrade_ok = 1;
/* Tasks of a step that ended still finish their last calls. */
const long k_last_tasks_ms = 2000;

fs::path absolutePath(const std::string& p_path) {
    std::error_code l_error;
    fs::path l_path = fs::weakly_canonical(fs::absolute(p_path, l_error), l_error);
    if (l_path.empty()) {
        l_path = p_path;
    }
    /* "card/" names the folder "card", whose neighbour the default unit folder is. */
    return l_path.has_filename() || !l_path.has_parent_path() ? l_path : l_path.parent_path();
}

bool isInside(const fs::path& p_path, const fs::path& p_folder) {
    auto l_mismatch = std::mismatch(p_folder.begin(), p_folder.end(), p_path.begin(), p_path.end());
    return l_mismatch.first == p_folder.end();
}

bool isCid(const std::string& p_text) {
    return p_text.size() == 3 && std::isdigit(static_cast<unsigned char>(p_text[0])) &&
           std::isdigit(static_cast<unsigned char>(p_text[1])) &&
           std::isdigit(static_cast<unsigned char>(p_text[2]));
}

/* Drives the steps; the unit and the module live as long as it does. */
class Driver {
  public:
    Driver(const RunOptions& p_options, RunSummary& p_summary, RunObserver& p_observer)
        : m_options(p_options), m_summary(p_summary), m_observer(p_observer) {}

    ~Driver() {
        m_summary.steps = m_session->steps();
        /* A plugin task that still runs would use the plugin, the module and the unit after
           they went: they are left to the end of the process. */
        if (!harness::waitForPluginTasksToEnd(k_last_tasks_ms)) {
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
        if (m_unit->started()) {
            m_summary.records = harness::records();
            /* A successful end archives the log: the newest is then "_1". */
            std::error_code l_error;
            if (!fs::exists(m_summary.step_log, l_error) &&
                fs::exists(m_summary.step_log + "_1", l_error)) {
                m_summary.step_log += "_1";
            }
        }
    }

    int run() {
        startUnit();
        loadModule();
        harness::StepOutcome l_step1 = runStep(harness::Step::CheckCompatibility);
        m_summary.countries = m_session->readCountries();
        m_observer.countriesRead(m_summary);
        if (*l_step1.result != k_compatible) {
            return 1;
        }
        pushChoice();
        if (m_options.until == Until::Compatibility) {
            return 0;
        }
        if (*runStep(harness::Step::CheckMedia).result != k_media_ok) {
            return 1;
        }
        if (m_options.until == Until::Media) {
            return 0;
        }
        harness::Fault l_fault;
        if (m_options.cancel_at_percent) {
            l_fault.action = harness::Fault::Action::Cancel;
            l_fault.percent = *m_options.cancel_at_percent;
        } else if (m_options.remove_medium_at_percent) {
            l_fault.action = harness::Fault::Action::RemoveMedium;
            l_fault.percent = *m_options.remove_medium_at_percent;
        }
        int l_upgrade = *runStep(harness::Step::Upgrade, l_fault).result;
        runStep(harness::Step::EndOfUpgrade);
        if (!m_session->waitForUnloadRequest(0)) {
            throw ModuleError("the end of the upgrade did not ask to unload the plugin");
        }
        return l_upgrade == k_upgrade_ok ? 0 : 1;
    }

  private:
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
        if (m_options.dry_run) {
            m_card_guard.lock("/sdhc:0");
        }
        m_summary.start_tick = tickGet();
        m_observer.unitReady(m_summary);
    }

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
    }

    /* A step that the plugin refuses, or that reports nothing in time, ends the run. */
    harness::StepOutcome runStep(harness::Step p_step, const harness::Fault& p_fault = {}) {
        m_observer.stepStarted(p_step);
        harness::StepOutcome l_outcome = m_session->runStep(
            p_step, m_options.step_timeout_s * 1000, p_fault,
            [this](const harness::ProgressReport& p_report) { m_observer.progress(p_report); });
        m_observer.stepEnded(l_outcome);
        if (l_outcome.launch != 0) {
            throw ModuleError("the plugin refused to launch '" + stepTitle(p_step) + "' (see " +
                              m_summary.syslog + ")");
        }
        if (!l_outcome.task_ended) {
            throw ModuleError("'" + stepTitle(p_step) + "' did not end within " +
                              std::to_string(m_options.step_timeout_s) +
                              " s; raise --step-timeout or read " + m_summary.step_log);
        }
        if (p_step != harness::Step::EndOfUpgrade && !l_outcome.result) {
            throw ModuleError("'" + stepTitle(p_step) +
                              "' ended without reporting a result; read " + m_summary.step_log);
        }
        return l_outcome;
    }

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
    std::unique_ptr<harness::SimulatedUnit> m_unit{new harness::SimulatedUnit()};
    CardGuard m_card_guard;
    std::unique_ptr<harness::ModuleSession> m_session{new harness::ModuleSession()};
};

}  // namespace

RunOptions resolveOptions(const RunOptions& p_options) {
    RunOptions l_options = p_options;
    std::error_code l_error;
    if (p_options.medium.empty() || !fs::is_directory(p_options.medium, l_error)) {
        throw UsageError("--medium: the folder '" + p_options.medium +
                         "' does not exist; give the folder that holds the medium's DATA/");
    }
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
    fs::path l_unit = p_options.unit.empty()
                          ? l_card.parent_path() / (l_card.filename().string() + ".unit")
                          : absolutePath(p_options.unit);
    if (isInside(l_unit, l_card)) {
        throw UsageError("--unit: '" + l_unit.string() + "' lies inside the card folder '" +
                         l_card.string() + "'; choose a folder outside the card");
    }
    if (isInside(l_unit, l_medium)) {
        throw UsageError("--unit: '" + l_unit.string() + "' lies inside the medium folder '" +
                         l_medium.string() + "'; choose a folder outside the medium");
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

int runUpgrade(const RunOptions& p_options, RunSummary& p_summary, RunObserver& p_observer) {
    auto l_start = std::chrono::steady_clock::now();
    p_summary.options = p_options;
    p_summary.tool_version = MAPUPG_VERSION;
    std::time_t l_now = std::time(nullptr);
    char l_date[40];
    if (std::strftime(l_date, sizeof l_date, "%Y-%m-%d %H:%M:%S %z", std::localtime(&l_now)) > 0) {
        p_summary.started_at = l_date;
    }
    try {
        p_summary.options = resolveOptions(p_options);
        {
            Driver l_driver(p_summary.options, p_summary, p_observer);
            p_summary.exit_status = l_driver.run();
        }
        const RunOptions& l_options = p_summary.options;
        if (!l_options.dry_run && !l_options.skip_verify && l_options.until == Until::Upgrade &&
            p_summary.result(harness::Step::Upgrade) == k_upgrade_ok) {
            auto l_verify_start = std::chrono::steady_clock::now();
            p_summary.verify = verifyCard(l_options.card, l_options.medium, p_summary.selected);
            p_summary.verify_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - l_verify_start)
                    .count();
            if (!p_summary.verify->faithful) {
                p_summary.exit_status = 1;
            }
        }
    } catch (const UsageError& l_error) {
        p_summary.error = l_error.what();
        p_summary.exit_status = 2;
    } catch (const ModuleError& l_error) {
        p_summary.error = l_error.what();
        p_summary.exit_status = 3;
    }
    bool l_upgrade_launched = std::any_of(
        p_summary.steps.begin(), p_summary.steps.end(),
        [](const harness::StepOutcome& p_step) { return p_step.step == harness::Step::Upgrade; });
    if (l_upgrade_launched) {
        p_summary.outcomes =
            readCountryOutcomes(p_summary.options.card, p_summary.countries, p_summary.selected);
    }
    p_summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - l_start).count();
    return p_summary.exit_status;
}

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

std::string resultWords(harness::Step p_step, int p_value) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            return p_value == 5   ? "compatible"
                   : p_value == 2 ? "too old"
                   : p_value == 1 ? "not authorised"
                                  : "unknown result";
        case harness::Step::CheckMedia:
            return p_value == 1   ? "medium intact"
                   : p_value == 3 ? "data corrupted"
                                  : "unknown result";
        case harness::Step::Upgrade:
            return p_value == 1   ? "upgrade OK"
                   : p_value == 2 ? "aborted by the user"
                   : p_value == 3 ? "aborted: medium removed"
                   : p_value == 4 ? "upgrade failed"
                                  : "unknown result";
        case harness::Step::EndOfUpgrade:
            break;
    }
    return "";
}

}  // namespace mapupg
