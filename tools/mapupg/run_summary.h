/*
 * Everything a run learnt, for the person's output, the JSON object and the
 * HTML report.
 */
#ifndef MAPUPG_RUN_SUMMARY_H
#define MAPUPG_RUN_SUMMARY_H

#include <optional>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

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
    std::string tool_version;  /* mapupg's own, as --version shows it */
    std::string started_at;    /* local date and time the run began, "2026-12-13 09:22:05 +0100" */
    double verify_seconds = 0; /* the card check after the upgrade, when it ran */
    std::string report;        /* the HTML report written, if any */
    /* The country of each progress report, in the order of records.progress; "" for none. */
    std::vector<std::string> progress_cids;
    /* The plugin deletes the whole cartography and reboots the unit (a continent change). */
    bool cartography_replaced = false;
    /* Bytes free on the card when the unit started, as the plugin reads them; -1 unknown. */
    long long card_free = -1;
    /* Told before step 3: countries that will not fit, the continent change, countries current. */
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    /* Each selected country after step 3, in the order of the plugin's list. */
    std::vector<CountryOutcome> outcomes;
    /* Error lines of the step log of a failed run. */
    std::vector<std::string> reasons;
    bool interrupted = false; /* Ctrl-C or SIGTERM came */
    bool cancel_sent = false; /* and reached the plugin as its cancel */

    std::optional<int> result(harness::Step p_step) const { return records.lastResult(p_step); }
};

/* "Step 1, compatibility check", ... */
std::string stepTitle(harness::Step p_step);

/* Words for a step's result ("compatible", "data corrupted", ...). */
std::string resultWords(harness::Step p_step, int p_value);

}  // namespace mapupg

#endif  // MAPUPG_RUN_SUMMARY_H
