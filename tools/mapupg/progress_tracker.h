/*
 * Which country a progress report of the upgrade step is about. The plugin
 * sends only a percentage and the country's position in its sequence: the
 * selected countries in the order of its list, positions from 0; a country
 * tried again in a later pass takes one of the last positions (the R
 * countries left take the last R). A cartography deletion, when the
 * continent changes, reports at position 0 before the first country. Each
 * country's bar restarts at 0, so a report at another position, or lower
 * than the one before at the same position, begins the next country.
 */
#ifndef MAPUPG_PROGRESS_TRACKER_H
#define MAPUPG_PROGRESS_TRACKER_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace mapupg {

struct CountryProgress {
    std::string cid;  /* "" while the cartography is deleted, or for an unknown position */
    std::string name; /* the country's, or what is done */
    int number = 0;   /* from 1 among the countries of the upgrade (0: the deletion) */
    int count = 0;    /* countries of the upgrade */
    int pass = 1;     /* 2 and 3: tried again */
    int percent = 0;  /* the plugin's value, kept within 0 to 100 */
    std::string doing;
};

class ProgressTracker {
  public:
    /* p_chosen: the selected countries in the order of the plugin's list. p_deletion_first:
       the plugin deletes the whole cartography before the first country; p_deletion_over
       tells when it has. p_installed tells whether a country is now installed, to know which
       ones a later pass takes again. */
    ProgressTracker(std::vector<harness::CountryInfo> p_chosen, bool p_deletion_first,
                    std::function<bool()> p_deletion_over,
                    std::function<bool(const std::string& p_cid)> p_installed);

    /* The country of the report; p_closed receives the one it ends, if any. p_free_bytes: the
       card's free space now, for the plugin's choice of order (room for both copies or not). */
    CountryProgress next(const harness::ProgressReport& p_report, long long p_free_bytes,
                         std::optional<CountryProgress>& p_closed);
    /* The last one, once the step ended. */
    std::optional<CountryProgress> finish();

  private:
    void begin(int p_position, long long p_free_bytes);

    std::vector<harness::CountryInfo> m_chosen;
    std::function<bool()> m_deletion_over;
    std::function<bool(const std::string&)> m_installed;
    bool m_deleting = false;
    std::vector<harness::CountryInfo> m_pass_countries;
    int m_pass = 1;
    std::optional<CountryProgress> m_current;
    int m_position = -1;
    int m_last_raw = 0;
    bool m_room_for_both = true;
};

}  // namespace mapupg

#endif  // MAPUPG_PROGRESS_TRACKER_H
