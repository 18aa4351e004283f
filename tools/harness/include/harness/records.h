/*
 * What the simulated upgrade manager received from the plugin (step results,
 * progress, notifications, reboot, unload), read back from the host's
 * records of the current unit.
 */
#ifndef HARNESS_RECORDS_H
#define HARNESS_RECORDS_H

#include <optional>
#include <string>
#include <vector>

namespace harness {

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

}  // namespace harness

#endif /* HARNESS_RECORDS_H */
