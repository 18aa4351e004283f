/*
 * The bench program's text for a person.
 */
#include "person_output.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace mapupg {

namespace {

const int k_bar_width = 30;

std::string padded(const std::string& p_text, size_t p_width) {
    return p_text.size() >= p_width ? p_text : p_text + std::string(p_width - p_text.size(), ' ');
}

}  // namespace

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

std::string countryTable(const std::vector<harness::CountryInfo>& p_countries) {
    std::vector<std::vector<std::string>> l_rows = {
        {"CID", "NAME", "MEDIUM", "CARD", "SIZE", "ON CARD"}};
    for (const harness::CountryInfo& l_country : p_countries) {
        l_rows.push_back({l_country.cid, l_country.name, l_country.version,
                          l_country.old_version == "." ? "-" : l_country.old_version,
                          humanSize(l_country.size), humanSize(l_country.old_size)});
    }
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
    m_out << stepTitle(p_step) << "\n";
    m_out.flush();
    m_position = -1;
    m_percent = -1;
}

void PersonOutput::progress(const harness::ProgressReport& p_report) {
    int l_percent = std::clamp(p_report.percent, 0, 100);
    if (p_report.position != m_position) {
        endBar();
        m_position = p_report.position;
        m_percent = -1;
    }
    if (m_terminal) {
        int l_filled = l_percent * k_bar_width / 100;
        m_out << "\r  country " << m_position + 1 << " [" << std::string(l_filled, '#')
              << std::string(k_bar_width - l_filled, '-') << "] " << l_percent << "%";
        m_out.flush();
        m_bar_open = true;
    } else if (m_percent < 0 || l_percent / 10 != m_percent / 10) {
        m_out << "  country " << m_position + 1 << ": " << l_percent << "%\n";
    }
    m_percent = l_percent;
}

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
    std::snprintf(l_seconds, sizeof l_seconds, "%.2f", p_summary.seconds);
    m_out << "Total time " << l_seconds << " s\n";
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
