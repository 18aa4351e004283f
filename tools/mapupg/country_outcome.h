/*
 * What the card holds of one selected country once the upgrade step has
 * worked on it: the new data, the old data kept, or nothing, and whether a
 * whole copy still waits under "TEMP_" or "OLD_" for the next upgrade.
 */
#ifndef MAPUPG_COUNTRY_OUTCOME_H
#define MAPUPG_COUNTRY_OUTCOME_H

#include <string>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace mapupg {

struct CountryOutcome {
    enum class State { Installed, OldKept, Absent };
    std::string cid;
    std::string name;
    State state = State::Absent;
    std::string card_version; /* "VERSION.RELEASE" of the card's folder; "" when absent */
    bool temp_left = false;   /* "MAPPE/TEMP_<cid>" exists */
    bool old_left = false;    /* "MAPPE/OLD_<cid>" exists */
};

/* Read from the card folder (host path), compared with what the medium offered. */
CountryOutcome countryOutcome(const std::string& p_card, const harness::CountryInfo& p_country);

/* "installed", "old_kept", "absent". */
std::string stateName(CountryOutcome::State p_state);

/* "installed 7.2", "old data 6.1 kept; MAPPE/TEMP_002 (the new data, whole or not) is left" */
std::string outcomeWords(const CountryOutcome& p_outcome);

}  // namespace mapupg

#endif  // MAPUPG_COUNTRY_OUTCOME_H
