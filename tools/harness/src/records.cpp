/*
 * What the simulated manager received, read back from the host's records.
 */
#include <harness/records.h>
#include <host/simulation.h>

namespace harness {

// Any value outside the four steps gives "?".
const char* stepName(Step p_step) {
    switch (p_step) {
        case Step::CheckCompatibility:
            return "compatibility";
        case Step::CheckMedia:
            return "media";
        case Step::Upgrade:
            return "upgrade";
        case Step::EndOfUpgrade:
            return "end";
    }
    return "?";
}

// Scans every result and keeps the step's last one, so a later report overrides an earlier one;
// empty when the step never reported, which is always so for EndOfUpgrade.
std::optional<int> Records::lastResult(Step p_step) const {
    std::optional<int> l_last;
    for (const ResultReport& l_result : results) {
        if (l_result.step == p_step) {
            l_last = l_result.value;
        }
    }
    return l_last;
}

// Walks every host call once, in recorded order, so results, progress and notifications keep the
// order they were made. UnloadPlugin and the reboots only set flags. A reboot request sets its
// flag and is also listed as a notification. Navigation and context calls are skipped.
Records records() {
    Records l_records;
    for (const host::Call& l_call : host::calls()) {
        switch (l_call.op) {
            case host::Op::ResultOfCheckCompatibility:
                l_records.results.push_back(
                    {Step::CheckCompatibility, static_cast<int>(l_call.a), l_call.tick});
                break;
            case host::Op::ResultOfCheckMedia:
                l_records.results.push_back(
                    {Step::CheckMedia, static_cast<int>(l_call.a), l_call.tick});
                break;
            case host::Op::ResultOfUpgrade:
                l_records.results.push_back(
                    {Step::Upgrade, static_cast<int>(l_call.a), l_call.tick});
                break;
            // a is the percent and b the country's position.
            case host::Op::ProgressBar:
                l_records.progress.push_back(
                    {static_cast<int>(l_call.a), static_cast<int>(l_call.b), l_call.tick});
                break;
            case host::Op::UnloadPlugin:
                l_records.unload_requested = true;
                break;
            case host::Op::PluginWantToRebootSystem:
                l_records.reboot_requested = true;
                l_records.notifications.push_back(host::opName(l_call.op));
                break;
            case host::Op::EndOfUpgrade:
            case host::Op::UpgradeAbortedByExtraction:
            case host::Op::SendPluginMessage:
            case host::Op::SetMediaContinentID:
                l_records.notifications.push_back(host::opName(l_call.op));
                break;
            case host::Op::RebootSystem:
            case host::Op::EmergencyReboot:
                l_records.rebooted = true;
                break;
            case host::Op::NavStartUpgrade:
            case host::Op::NavStopUpgrade:
            case host::Op::ContextSet:
                break;
        }
    }
    return l_records;
}

}  // namespace harness
