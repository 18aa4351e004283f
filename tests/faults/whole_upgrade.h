/*
 * One whole upgrade of a card through the manager harness, as the unit's
 * manager drives it: the unit started on the folders, the module loaded, the
 * questions before step 1, steps 1 and 2, the choice, step 3 with faults armed
 * just before it, the end of the upgrade, the unload and the unit stopped.
 * Shared by the in-process fault suite and the driver program that the
 * power-cut tests kill. Every wait is bounded.
 */
#ifndef TESTS_FAULTS_WHOLE_UPGRADE_H
#define TESTS_FAULTS_WHOLE_UPGRADE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace faults {

struct UpgradeSetup {
    std::string module; /* host path of the plugin module */
    std::string medium;
    std::string card;
    std::string unit;
    std::vector<std::string> select; /* CIDs to install among those offered; empty: all */
    int64_t card_capacity = -1;      /* bytes; -1: the host folder's free space */
    bool write_cache = false;        /* the card keeps unsynced bytes only until a power cut */
};

struct UpgradeReport {
    std::string error;         /* why the run could not reach step 3; empty otherwise */
    std::optional<int> result; /* of step 3, as the manager received it */
    bool task_ended = false;   /* the step task of step 3 ended in time */
    bool read_only = false;    /* the card volume once the upgrade step ended */
    bool unload_requested = false;
    bool unloaded = false; /* the plugin's tasks ended and the module was closed */
};

/* Called just before step 3 is launched, with the session (to cancel from an action). */
using ArmFaults = std::function<void(harness::ModuleSession&)>;

UpgradeReport runWholeUpgrade(const UpgradeSetup& p_setup, const ArmFaults& p_arm = nullptr);

}  // namespace faults

#endif  // TESTS_FAULTS_WHOLE_UPGRADE_H
