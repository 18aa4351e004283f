/*
 * Everything a run learnt, for the person's output, the JSON object and the
 * HTML report.
 */
#ifndef MAPUPG_RUN_SUMMARY_H
#define MAPUPG_RUN_SUMMARY_H

#include <optional>
#include <string>
#include <vector>

#include <harness/manager_harness.h>

#include "country_outcome.h"
#include "run_options.h"

namespace mapupg {

struct VerifyResult {
    bool faithful = false;
    std::vector<std::string> differences; /* one line each */
};

struct RunSummary {
    RunOptions options; /* with the folders resolved */
    std::optional<int> upgrade_type;
    int version_of_interface = 0;
    int version_of_plugin = 0;
    std::string sub_version;
    std::vector<harness::CountryInfo> countries;
    std::vector<std::string> selected;
    harness::Records records;
    std::vector<harness::StepOutcome> steps;
    unsigned long start_tick = 0;
    double seconds = 0;
    std::string log_dir;
    std::string step_log;
    std::string history;
    std::string console_log;
    std::string syslog;
    std::optional<VerifyResult> verify;
    int exit_status = 0;
    std::string error; /* why the run ended early, if it did */
    /* A plugin task still ran at the end: the module and the unit were left as they were, and
       the process must end without unwinding them. */
    bool tasks_left_running = false;
    std::string tool_version;  /* mapupg's own */
    std::string started_at;    /* local date and time the run began, "2026-12-13 09:22:05 +0100" */
    double verify_seconds = 0; /* the card check after the upgrade, when it ran */
    /* Each selected country as the card holds it once step 3 was launched. */
    std::vector<CountryOutcome> outcomes;

    std::optional<int> result(harness::Step p_step) const { return records.lastResult(p_step); }
};

/* "Step 1, compatibility check", ... */
std::string stepTitle(harness::Step p_step);

/* Words for a step's result ("compatible", "data corrupted", ...). */
std::string resultWords(harness::Step p_step, int p_value);

}  // namespace mapupg

#endif  // MAPUPG_RUN_SUMMARY_H
