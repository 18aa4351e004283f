/*
 * Output for a program that follows the run: one JSON object per line for
 * each event as it happens (the unit, step start and end, progress,
 * notifications, each country done, the card check), then the object that
 * --json prints, on one line, last.
 */
#ifndef MAPUPG_JSON_EVENTS_H
#define MAPUPG_JSON_EVENTS_H

#include <ostream>

#include "upgrade_run.h"

namespace mapupg {

class JsonEvents : public RunObserver {
  public:
    explicit JsonEvents(std::ostream& p_out) : m_out(p_out) {}

    void unitReady(const RunSummary& p_summary) override;
    void countriesRead(const RunSummary& p_summary) override;
    void stepStarted(harness::Step p_step) override;
    void upgradeComing(const RunSummary& p_summary) override;
    void progress(const harness::ProgressReport& p_report,
                  const CountryProgress& p_country) override;
    void countryDone(const CountryProgress& p_country, const CountryOutcome& p_outcome) override;
    void stepEnded(const harness::StepOutcome& p_outcome) override;
    void notification(const std::string& p_name) override;
    void interrupted(const std::string& p_what) override;
    void verifyStarted() override;
    void verifyProgress(int p_percent) override;
    void verifyEnded(const VerifyResult& p_result) override;

  private:
    std::ostream& m_out;
};

}  // namespace mapupg

#endif  // MAPUPG_JSON_EVENTS_H
