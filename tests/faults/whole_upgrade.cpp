/*
 * Drives one upgrade through a simulated unit and a loaded plugin session, in the order the
 * manager uses. The unit starts on the setup's folders, the module is loaded and initialised, an
 * instance is taken for the medium root, and the version and type queries run before step 1. The
 * country choice follows step 1 and precedes step 2, and the caller's faults are armed only then,
 * just before step 3. Any failure before step 3 returns early with only the error filled. After
 * step 3 the faults are cleared, the card's read-only state is sampled, and the end step, unload
 * wait, finit and unload follow.
 */
#include "whole_upgrade.h"

#include <algorithm>

#include <platform/sim.h>

namespace faults {

namespace {

const long k_step_ms = 60000;
/* A test's tick: the plugin's waits of hundreds of ticks cost microseconds. */
const long k_tick_micros = 10;

// With no selection every offered country is kept. Otherwise the offered order is kept and CIDs
// that were not offered are ignored: offered A,B,C with select C,A gives A,C.
std::vector<harness::CountryInfo> chosen(const std::vector<harness::CountryInfo>& p_offered,
                                         const std::vector<std::string>& p_select) {
    if (p_select.empty()) return p_offered;
    std::vector<harness::CountryInfo> l_chosen;
    for (const harness::CountryInfo& l_country : p_offered) {
        if (std::find(p_select.begin(), p_select.end(), l_country.cid) != p_select.end()) {
            l_chosen.push_back(l_country);
        }
    }
    return l_chosen;
}

}  // namespace

UpgradeReport runWholeUpgrade(const UpgradeSetup& p_setup, const ArmFaults& p_arm) {
    UpgradeReport l_report;
    harness::UnitOptions l_options;
    l_options.medium = p_setup.medium;
    l_options.card = p_setup.card;
    l_options.unit = p_setup.unit;
    l_options.card_capacity = p_setup.card_capacity;
    l_options.tick_micros = k_tick_micros;
    harness::SimulatedUnit l_unit;
    harness::ModuleSession l_session;
    // The two errors are concatenated, so whichever side failed supplies the message; the module
    // is not loaded when the unit fails to start.
    if (!l_unit.start(l_options) || !l_session.load(p_setup.module)) {
        l_report.error = l_unit.error() + l_session.error();
        return l_report;
    }
    if (p_setup.write_cache) platform::setDeviceWriteCache("/sdhc:0", true);
    l_session.callInit();
    if (!l_session.getInstance("/bd0/")) {
        l_report.error = "no plugin instance";
        return l_report;
    }
    // The manager's queries before step 1: the upgrade type prepares the plugin for it.
    l_session.versionOfInterface();
    l_session.versionOfPlugin();
    l_session.upgradeType();
    harness::StepOutcome l_step = l_session.runStep(harness::Step::CheckCompatibility, k_step_ms);
    // Step 1 must report 5 and step 2 must report 1 for the run to go on; a step that produced no
    // result shows as -1 in the error.
    if (l_step.result != 5) {
        l_report.error = "step 1 reported " + std::to_string(l_step.result.value_or(-1));
        return l_report;
    }
    l_session.pushChoice(chosen(l_session.readCountries(), p_setup.select));
    l_step = l_session.runStep(harness::Step::CheckMedia, k_step_ms);
    if (l_step.result != 1) {
        l_report.error = "step 2 reported " + std::to_string(l_step.result.value_or(-1));
        return l_report;
    }
    if (p_arm) p_arm(l_session);
    l_step = l_session.runStep(harness::Step::Upgrade, k_step_ms);
    // Cleared right after step 3, so the faults armed for it apply to that step only and not to
    // the end step or the unload.
    platform::clearFaults();
    l_report.result = l_step.result;
    l_report.task_ended = l_step.task_ended;
    l_report.read_only = platform::isDeviceReadOnly("/sdhc:0");
    l_session.runStep(harness::Step::EndOfUpgrade, k_step_ms);
    l_report.unload_requested = l_session.waitForUnloadRequest(k_step_ms);
    l_session.callFinit();
    l_report.unloaded = l_session.unload();
    l_unit.stop();
    return l_report;
}

}  // namespace faults
