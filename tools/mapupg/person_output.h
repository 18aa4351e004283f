/*
 * Output for a person: the countries as a table, each step's result in words
 * and number, a progress bar per country on a terminal (plain lines
 * otherwise), the time taken and where the logs and the report are.
 */
#ifndef MAPUPG_PERSON_OUTPUT_H
#define MAPUPG_PERSON_OUTPUT_H

#include <ostream>
#include <string>
#include <vector>

#include "upgrade_run.h"

namespace mapupg {

/* "1.5 MiB", "812 B". */
std::string humanSize(long long p_bytes);

/* CID, name, versions and sizes on the medium and on the card. */
std::string countryTable(const std::vector<harness::CountryInfo>& p_countries);

class PersonOutput : public RunObserver {
  public:
    /* p_terminal: draw the bar in place; otherwise a line when the country or what it does
       changes, and one per tenth. */
    PersonOutput(std::ostream& p_out, bool p_terminal) : m_out(p_out), m_terminal(p_terminal) {}

    void unitReady(const RunSummary& p_summary) override;
    void countriesRead(const RunSummary& p_summary) override;
    void stepStarted(harness::Step p_step) override;
    void upgradeComing(const RunSummary& p_summary) override;
    void progress(const harness::ProgressReport& p_report,
                  const CountryProgress& p_country) override;
    void countryDone(const CountryProgress& p_country, const CountryOutcome& p_outcome) override;
    void stepEnded(const harness::StepOutcome& p_outcome) override;
    void interrupted(const std::string& p_what) override;
    void verifyStarted() override;
    void verifyProgress(int p_percent) override;
    void verifyEnded(const VerifyResult& p_result) override;

    /* Results, verify, time and paths once the run is over. */
    void finish(const RunSummary& p_summary, const std::string& p_report_path);

  private:
    void endBar();

    std::ostream& m_out;
    bool m_terminal;
    std::string m_shown; /* the country and what it does, as last shown */
    int m_percent = -1;
    bool m_bar_open = false;
};

}  // namespace mapupg

#endif  // MAPUPG_PERSON_OUTPUT_H
