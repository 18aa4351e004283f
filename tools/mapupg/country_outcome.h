/*
 * What the card holds of each selected country once a run is over, read from
 * the card itself: a failed or cancelled upgrade leaves each country new,
 * old, gone, or waiting as a whole copy in "MAPPE/TEMP_<cid>" or
 * "MAPPE/OLD_<cid>".
 */
#ifndef MAPUPG_COUNTRY_OUTCOME_H
#define MAPUPG_COUNTRY_OUTCOME_H

#include <string>
#include <vector>

#include <harness/manager_harness.h>

namespace mapupg {

enum class CountryState {
    Installed,     /* the medium's version */
    OldKept,       /* the version the card held before */
    OtherVersion,  /* neither (or no readable version) */
    WaitingAsTemp, /* only "TEMP_<cid>" */
    WaitingAsOld,  /* only "OLD_<cid>" (and perhaps "TEMP_<cid>") */
    Absent
};

struct CountryOutcome {
    std::string cid;
    CountryState state = CountryState::Absent;
    std::string version_on_card; /* "VERSION.RELEASE" of the folder found, or "" */
};

/* "installed", "old kept", "waiting in TEMP_002", ... */
std::string outcomeWords(const CountryOutcome& p_outcome);

/* One outcome per selected CID, in the order of p_countries (the plugin's order). */
std::vector<CountryOutcome> readCountryOutcomes(
    const std::string& p_card, const std::vector<harness::CountryInfo>& p_countries,
    const std::vector<std::string>& p_selected);

}  // namespace mapupg

#endif  // MAPUPG_COUNTRY_OUTCOME_H
