/*
 * One upgrade, driven as the unit's upgrade manager drives it: the unit
 * mapped, the module loaded, steps 1 to 3 and the end of the upgrade, the
 * choice pushed between them, the module unloaded.
 */
#ifndef MAPUPG_UPGRADE_RUN_H
#define MAPUPG_UPGRADE_RUN_H

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

#include "country_outcome.h"
#include "progress_tracker.h"
#include "run_options.h"
#include "run_summary.h"

namespace mapupg {

/* Told what happens while the run goes on (all from the calling thread). */
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void unitReady(const RunSummary& /*p_summary*/) {}
    virtual void countriesRead(const RunSummary& /*p_summary*/) {}
    virtual void stepStarted(harness::Step /*p_step*/) {}
    /* Warnings and notes before step 3 (p_summary.warnings, p_summary.notes). */
    virtual void upgradeComing(const RunSummary& /*p_summary*/) {}
    virtual void progress(const harness::ProgressReport& /*p_report*/,
                          const CountryProgress& /*p_country*/) {}
    /* The plugin is done with a country (or with the deletion of the cartography). */
    virtual void countryDone(const CountryProgress& /*p_country*/,
                             const CountryOutcome& /*p_outcome*/) {}
    virtual void stepEnded(const harness::StepOutcome& /*p_outcome*/) {}
    /* A host operation looked up by name was called ("EndOfUpgrade", ...). */
    virtual void notification(const std::string& /*p_name*/) {}
    /* Ctrl-C or SIGTERM came; p_what says what the run does about it. */
    virtual void interrupted(const std::string& /*p_what*/) {}
    virtual void verifyStarted() {}
    /* Percent of the card checked, each value once, rising. */
    virtual void verifyProgress(int /*p_percent*/) {}
    virtual void verifyEnded(const VerifyResult& /*p_result*/) {}
};

/*
 * Runs what p_options ask and fills p_summary, also when the run ends early
 * (p_summary.error, p_summary.exit_status). Returns the exit status: 0 when
 * the last step run reported success, 1 when a step reported another result
 * or the upgraded card differs from the medium, 2 for a wrong argument, 3
 * when the module cannot be used or a step never reports.
 */
int runUpgrade(const RunOptions& p_options, RunSummary& p_summary, RunObserver& p_observer);

/* The folders and CIDs checked and made absolute; throws UsageError or ModuleError. */
RunOptions resolveOptions(const RunOptions& p_options);

}  // namespace mapupg

#endif  // MAPUPG_UPGRADE_RUN_H
