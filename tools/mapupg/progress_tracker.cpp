/*
 * Turns the plugin's raw reports (a position and a percentage) into per-country progress. It
 * detects when a new country or a retry pass begins, names the country from the chosen list, and
 * labels the current phase from the percentage. It is constructed with the chosen countries,
 * whether a whole-cartography deletion comes first, and callbacks for "is the deletion over" and
 * "is this cid installed". next is called for each report, and finish hands back the last open
 * entry.
 */
#include "progress_tracker.h"

#include <algorithm>

namespace mapupg {

namespace {

/* Where the plugin's bar hands over from one phase to the next (copy then removal with room
   for both copies, removal then copy without). */
const int k_removal_start = 92;
// With room for both copies, below 92 means copying and 92 onward means putting in place; without
// room, below 8 means removing the old data and the rest is copying.
const int k_low_space_copy_start = 8;

}  // namespace

ProgressTracker::ProgressTracker(std::vector<harness::CountryInfo> p_chosen, bool p_deletion_first,
                                 std::function<bool()> p_deletion_over,
                                 std::function<bool(const std::string&)> p_installed)
    : m_chosen(std::move(p_chosen)),
      m_deletion_over(std::move(p_deletion_over)),
      m_installed(std::move(p_installed)),
      m_deleting(p_deletion_first),
      m_pass_countries(m_chosen) {}

// p_closed receives the entry that was just left whenever a new one begins, so the caller can
// report it done before the new one is shown.
CountryProgress ProgressTracker::next(const harness::ProgressReport& p_report,
                                      long long p_free_bytes,
                                      std::optional<CountryProgress>& p_closed) {
    p_closed.reset();
    bool l_new = !m_current;
    if (m_current && m_deleting) {
        /* The deletion's values may run past 100, or stay at 0 when it is quick. */
        l_new = m_deletion_over();
        if (l_new) {
            m_deleting = false;
        }
    } else if (m_current) {
        // A new country begins when the position changes or the percentage falls below the
        // previous raw value, for example 100 then 3 at the same position.
        l_new = p_report.position != m_position || p_report.percent < m_last_raw;
    }
    if (l_new) {
        p_closed = m_current;
        begin(p_report.position, p_free_bytes);
    }
    // Kept unclamped so the fall test compares the plugin's own values.
    m_last_raw = p_report.percent;
    CountryProgress& l_current = *m_current;
    l_current.percent = std::clamp(p_report.percent, 0, 100);
    if (m_deleting) {
        l_current.doing = "deleting";
    } else if (m_room_for_both) {
        l_current.doing = l_current.percent < k_removal_start ? "copying" : "putting in place";
    } else {
        l_current.doing =
            l_current.percent < k_low_space_copy_start ? "removing the old data" : "copying";
    }
    return l_current;
}

void ProgressTracker::begin(int p_position, long long p_free_bytes) {
    CountryProgress l_progress;
    l_progress.count = static_cast<int>(m_chosen.size());
    if (m_deleting) {
        l_progress.name = "the whole cartography";
        m_current = l_progress;
        m_position = p_position;
        return;
    }
    int l_count = l_progress.count;
    // A position not beyond the last one, after a real country (number above 0), means the plugin
    // started another pass over the countries it has not yet installed.
    if (m_current && m_current->number > 0 && p_position <= m_position) {
        /* A later pass: the countries not yet installed, in the list's order, take the last
           positions. */
        m_pass++;
        std::vector<harness::CountryInfo> l_left;
        for (const harness::CountryInfo& l_country : m_chosen) {
            if (!m_installed(l_country.cid)) {
                l_left.push_back(l_country);
            }
        }
        // With 5 chosen and position 3, the last 2 positions are retried. If the installed check
        // disagrees with that count, the last 2 of the previous pass's list are taken instead.
        size_t l_retried = static_cast<size_t>(std::max(0, l_count - p_position));
        if (l_left.size() != l_retried && m_pass_countries.size() >= l_retried) {
            l_left.assign(m_pass_countries.end() - static_cast<long>(l_retried),
                          m_pass_countries.end());
        }
        m_pass_countries = l_left;
    }
    // The pass list is aligned to the last positions: with 5 chosen and 2 in the pass, position 3
    // gives index 0 and position 4 gives index 1.
    int l_index = p_position - (l_count - static_cast<int>(m_pass_countries.size()));
    l_progress.number = p_position + 1;
    l_progress.pass = m_pass;
    if (l_index >= 0 && l_index < static_cast<int>(m_pass_countries.size())) {
        const harness::CountryInfo& l_country = m_pass_countries[static_cast<size_t>(l_index)];
        l_progress.cid = l_country.cid;
        l_progress.name = l_country.name;
        // Room for both copies when the country's size is below the free space reported.
        m_room_for_both = l_country.size < p_free_bytes;
    } else {
        // A position outside the pass list still gets an entry, and room for both is assumed.
        l_progress.name = "country at position " + std::to_string(p_position);
        m_room_for_both = true;
    }
    m_current = l_progress;
    m_position = p_position;
}

// Returns the open entry and clears it, so the next call to next starts a new entry.
std::optional<CountryProgress> ProgressTracker::finish() {
    std::optional<CountryProgress> l_last = m_current;
    m_current.reset();
    return l_last;
}

}  // namespace mapupg
