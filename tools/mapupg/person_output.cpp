/*
 * The bench program's text for a person.
 */
#include "person_output.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <host/C_BCM_UPGRADE.h>

namespace mapupg {

namespace {

// Width of both progress bars in characters: filled = percent * 20 / 100, so 47 % gives 9 '#' and
// 11 '-'.
const int k_bar_width = 20;

std::string stepWords(harness::Step p_step) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            return "which countries can the medium install?";
        case harness::Step::CheckMedia:
            return "are the medium's files intact?";
        case harness::Step::Upgrade:
            return "installing the chosen countries on the card";
        case harness::Step::EndOfUpgrade:
            return "closing the logs, unloading the plugin";
    }
    // Reached only for a value outside the four enumerated steps.
    return "";
}

/* "[2/3] 003 ESPANA", "[2/3] 003 ESPANA (pass 2)", "deleting the cartography". */
std::string countryLabel(const CountryProgress& p_country) {
    // Number 0 is the deletion of the whole cartography, not a country, so it gets no position
    // label.
    if (p_country.number == 0) {
        return "cartography";
    }
    // Number 2, count 3, cid "003", name "ESPANA" give "[2/3] 003 ESPANA"; an empty cid drops both
    // the cid and its space.
    std::string l_label = "[" + std::to_string(p_country.number) + "/" +
                          std::to_string(p_country.count) + "] " +
                          (p_country.cid.empty() ? "" : p_country.cid + " ") + p_country.name;
    if (p_country.pass > 1) {
        l_label += " (pass " + std::to_string(p_country.pass) + ")";
    }
    return l_label;
}

/* The whole step: countries before this one done, this one at its percentage. */
int overallPercent(const CountryProgress& p_country) {
    // A count of 0 or less would divide by zero, and the deletion entry (number 0) has no place in
    // the sequence.
    if (p_country.count <= 0 || p_country.number == 0) {
        return 0;
    }
    // Country 2 of 4 at 50 % gives (1 * 100 + 50) / 4 = 37; the clamp keeps stray percentages or
    // numbers within 0..100.
    return std::clamp(((p_country.number - 1) * 100 + p_country.percent) / p_country.count, 0, 100);
}

std::string padded(const std::string& p_text, size_t p_width) {
    // Pads on the right but never truncates a longer text.
    return p_text.size() >= p_width ? p_text : p_text + std::string(p_width - p_text.size(), ' ');
}

}  // namespace

// Divides by 1024 until the magnitude drops below 1024 or TiB is reached, so negatives scale too:
// 1572864 gives "1.5 MiB". Under 1024 the exact integer is printed with "B".
std::string humanSize(long long p_bytes) {
    const char* l_units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double l_value = static_cast<double>(p_bytes);
    int l_unit = 0;
    while ((l_value >= 1024 || l_value <= -1024) && l_unit < 4) {
        l_value /= 1024;
        l_unit++;
    }
    char l_text[32];
    if (l_unit == 0) {
        std::snprintf(l_text, sizeof l_text, "%lld B", p_bytes);
    } else {
        std::snprintf(l_text, sizeof l_text, "%.1f %s", l_value, l_units[l_unit]);
    }
    return l_text;
}

// A header row comes first; each column is as wide as its widest cell, header included. An old
// version of "." is shown as "-".
std::string countryTable(const std::vector<harness::CountryInfo>& p_countries) {
    std::vector<std::vector<std::string>> l_rows = {
        {"CID", "NAME", "MEDIUM", "CARD", "SIZE", "ON CARD"}};
    for (const harness::CountryInfo& l_country : p_countries) {
        l_rows.push_back({l_country.cid, l_country.name, l_country.version,
                          l_country.old_version == "." ? "-" : l_country.old_version,
                          humanSize(l_country.size), humanSize(l_country.old_size)});
    }
    // The column count comes from the header, and every data row pushes the same six cells.
    std::vector<size_t> l_widths(l_rows.front().size(), 0);
    for (const auto& l_row : l_rows) {
        for (size_t l_i = 0; l_i < l_row.size(); l_i++) {
            l_widths[l_i] = std::max(l_widths[l_i], l_row[l_i].size());
        }
    }
    std::ostringstream l_out;
    for (const auto& l_row : l_rows) {
        l_out << " ";
        for (size_t l_i = 0; l_i < l_row.size(); l_i++) {
            // Each cell is padded to its width plus one and preceded by a space, so columns sit at
            // least two spaces apart.
            l_out << " " << padded(l_row[l_i], l_widths[l_i] + 1);
        }
        l_out << "\n";
    }
    return l_out.str();
}

void PersonOutput::unitReady(const RunSummary& p_summary) {
    m_out << "Medium " << p_summary.options.medium << "\n"
          << "Card   " << p_summary.options.card << "\n"
          << "Unit   " << p_summary.options.unit << " (the unit's own files and the logs)\n";
}

void PersonOutput::countriesRead(const RunSummary& p_summary) {
    if (p_summary.countries.empty()) {
        m_out << "  The medium offers no country to install.\n";
        return;
    }
    m_out << "  Countries offered (version and size on the medium, then on the card):\n"
          << countryTable(p_summary.countries);
}

void PersonOutput::stepStarted(harness::Step p_step) {
    m_out << stepTitle(p_step) << ": " << stepWords(p_step) << "\n";
    m_out.flush();
    // Clearing these makes the first progress line of the new step print in plain mode, because
    // its label never matches an empty m_shown.
    m_shown.clear();
    m_percent = -1;
}

void PersonOutput::upgradeComing(const RunSummary& p_summary) {
    for (const std::string& l_warning : p_summary.warnings) {
        m_out << "  Warning: " << l_warning << "\n";
    }
    for (const std::string& l_note : p_summary.notes) {
        m_out << "  Note: " << l_note << "\n";
    }
}

// On a terminal the line is rewritten in place with \r, and ESC[K clears leftovers from a longer
// earlier line. Otherwise a line is printed only when the label or phase changes or the percentage
// enters a new tenth: 38 to 41 prints, 41 to 49 does not.
void PersonOutput::progress(const harness::ProgressReport& /*p_report*/,
                            const CountryProgress& p_country) {
    std::string l_label = countryLabel(p_country);
    std::string l_shown = l_label + p_country.doing;
    int l_percent = p_country.percent;
    if (m_terminal) {
        int l_overall = overallPercent(p_country);
        int l_filled = l_overall * k_bar_width / 100;
        char l_line[256];
        // The country percentage and the step's overall percentage are shown side by side;
        // snprintf cuts the line at 255 characters if a name is very long.
        std::snprintf(l_line, sizeof l_line, "\r  %s  %-16s %3d %%  [%s%s] %3d %%\x1b[K",
                      l_label.c_str(), p_country.doing.c_str(), l_percent,
                      std::string(static_cast<size_t>(l_filled), '#').c_str(),
                      std::string(static_cast<size_t>(k_bar_width - l_filled), '-').c_str(),
                      l_overall);
        m_out << l_line;
        m_out.flush();
        // Marks the line as unfinished so that the next ordinary output first closes it through
        // endBar.
        m_bar_open = true;
    } else if (l_shown != m_shown || l_percent / 10 != m_percent / 10) {
        m_out << "  " << l_label << "  " << p_country.doing << "  " << l_percent << " %\n";
        m_out.flush();
    }
    // Stored in both modes, since the plain mode compares against them on the next call.
    m_shown = l_shown;
    m_percent = l_percent;
}

void PersonOutput::countryDone(const CountryProgress& p_country, const CountryOutcome& p_outcome) {
    endBar();
    if (p_country.number == 0) {
        m_out << "  deleted the whole cartography\n";
    } else if (p_country.cid.empty()) {
        m_out << "  " << countryLabel(p_country) << "  ended\n";
    } else {
        // "done" requires the Installed state and no temporary data left behind; anything else
        // reads NOT DONE, followed by outcomeWords.
        bool l_done = p_outcome.state == CountryOutcome::State::Installed && !p_outcome.temp_left;
        m_out << "  " << countryLabel(p_country) << "  " << (l_done ? "done" : "NOT DONE") << ": "
              << outcomeWords(p_outcome) << "\n";
    }
    m_out.flush();
    m_shown.clear();
    m_percent = -1;
}

// Adds the newline only while a bar line is open, so plain mode gets no blank lines.
void PersonOutput::endBar() {
    if (m_bar_open) {
        m_out << "\n";
        m_bar_open = false;
    }
}

void PersonOutput::stepEnded(const harness::StepOutcome& p_outcome) {
    endBar();
    if (p_outcome.fault_done) {
        m_out << "  (the fault was injected at the percentage asked)\n";
    }
    if (p_outcome.result) {
        m_out << "  result " << *p_outcome.result << ": "
              << resultWords(p_outcome.step, *p_outcome.result) << "\n";
    }
}

void PersonOutput::interrupted(const std::string& p_what) {
    endBar();
    m_out << "  Interrupted: " << p_what << "\n";
    m_out.flush();
}

void PersonOutput::verifyStarted() {
    m_out << "Verifying the card against the medium\n";
    m_out.flush();
    // Reset so the first verify percentage is always printed in plain mode (see the m_percent < 0
    // test below).
    m_percent = -1;
}

void PersonOutput::verifyProgress(int p_percent) {
    if (m_terminal) {
        int l_filled = p_percent * k_bar_width / 100;
        m_out << "\r  verifying the card  [" << std::string(static_cast<size_t>(l_filled), '#')
              << std::string(static_cast<size_t>(k_bar_width - l_filled), '-') << "] " << p_percent
              << " %\x1b[K";
        m_out.flush();
        m_bar_open = true;
    } else if (m_percent < 0 || p_percent / 10 != m_percent / 10) {
        m_out << "  verifying the card  " << p_percent << " %\n";
        m_out.flush();
    }
    m_percent = p_percent;
}

void PersonOutput::verifyEnded(const VerifyResult& /*p_result*/) { endBar(); }

// The summary follows a fixed order: notifications, reboot, cancel, reasons, outcomes, verify,
// time, then paths.
void PersonOutput::finish(const RunSummary& p_summary, const std::string& p_report_path) {
    endBar();
    if (p_summary.log_dir.empty()) {
        return; /* ended before the unit existed: the error says it all */
    }
    const harness::Records& l_records = p_summary.records;
    if (!l_records.notifications.empty()) {
        m_out << "Notifications:";
        for (const std::string& l_name : l_records.notifications) {
            m_out << " " << l_name;
        }
        m_out << "\n";
    }
    if (l_records.reboot_requested || l_records.rebooted) {
        m_out << "The plugin " << (l_records.rebooted ? "rebooted the unit" : "asked for a reboot")
              << " (the cartography was replaced as a whole).\n";
    }
    if (p_summary.cancel_sent) {
        m_out << "Cancelled: Ctrl-C or SIGTERM reached the plugin as its cancel.\n";
    }
    // The step log's reasons are shown only when the run failed.
    if (!p_summary.reasons.empty() && p_summary.exit_status != 0) {
        m_out << "Why (from the step log):\n";
        for (const std::string& l_line : p_summary.reasons) {
            m_out << "  " << l_line << "\n";
        }
    }
    // The per-country state on the card is listed only when the Upgrade step did not return
    // UPG_PLUGIN_UPGRADE_OK.
    if (!p_summary.outcomes.empty() &&
        p_summary.result(harness::Step::Upgrade) != UPG_PLUGIN_UPGRADE_OK) {
        m_out << "On the card now:\n";
        for (const CountryOutcome& l_outcome : p_summary.outcomes) {
            m_out << "  " << l_outcome.cid << " " << l_outcome.name << ": "
                  << outcomeWords(l_outcome) << "\n";
        }
    }
    if (p_summary.verify) {
        if (p_summary.verify->faithful) {
            m_out << "Verify: the card is a faithful upgrade of the countries installed.\n";
        } else {
            m_out << "Verify: the card differs from the medium:\n";
            for (const std::string& l_line : p_summary.verify->differences) {
                m_out << "  " << l_line << "\n";
            }
        }
    }
    char l_seconds[32];
    // Two decimals: 3.14159 seconds prints as "3.14".
    std::snprintf(l_seconds, sizeof l_seconds, "%.2f", p_summary.seconds);
    m_out << "Total time " << l_seconds << " s\n";
    // The history path is printed only together with the step log.
    if (!p_summary.step_log.empty()) {
        m_out << "Step log  " << p_summary.step_log << "\n"
              << "History   " << p_summary.history << "\n";
    }
    if (!p_report_path.empty()) {
        m_out << "Report    " << p_report_path << "\n";
    }
    m_out.flush();
}

}  // namespace mapupg
