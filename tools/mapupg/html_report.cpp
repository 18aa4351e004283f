/*
 * The report page.
 */
#include "html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "person_output.h"
#include "upgrade_run.h"

namespace mapupg {

namespace {

/* The step log shown at most, its end kept. */
const size_t k_log_limit = 2u << 20;

const double k_plot_width = 720;
const double k_plot_height = 260;
const double k_margin_left = 50;
const double k_legend_width = 210;
const double k_label_row = 15;
const double k_font_size = 11;
/* A little wider than the average letter of a sans-serif face at 11 px, so that
   labels judged apart are apart. */
const double k_letter_width = 6.2;

const char* const k_colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                 "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
const char* const k_band_fills[] = {"#e8eef8", "#f3efe3"};
const char* const k_fault_colour = "#b00020";

const char* const k_style =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "td,th{border:1px solid #bbb;padding:0.25em 0.6em;text-align:left}"
    "th{background:#eee}.ok{color:#176f2c;font-weight:bold}.ko{color:#b00020;font-weight:bold}"
    ".about{color:#555}.verdict{font-size:1.15em}"
    "pre{background:#f6f6f6;border:1px solid #ddd;padding:0.6em;max-height:40em;overflow:auto;"
    "font-size:12px}";
std::string escaped(const std::string& p_text) {
    std::string l_out;
    l_out.reserve(p_text.size());
    for (char l_char : p_text) {
        switch (l_char) {
            case '&':
                l_out += "&amp;";
                break;
            case '<':
                l_out += "&lt;";
                break;
            case '>':
                l_out += "&gt;";
                break;
            case '"':
                l_out += "&quot;";
                break;
            default:
                l_out += l_char;
        }
    }
    return l_out;
}

std::string number(double p_value, const char* p_format = "%.2f") {
    char l_text[32];
    std::snprintf(l_text, sizeof l_text, p_format, p_value);
    return l_text;
}

std::string resultCell(const RunSummary& p_summary, harness::Step p_step) {
    std::optional<int> l_result = p_summary.result(p_step);
    if (!l_result) {
        bool l_launched =
            std::any_of(p_summary.steps.begin(), p_summary.steps.end(),
                        [&](const harness::StepOutcome& p_run) { return p_run.step == p_step; });
        return l_launched ? "<td class=\"ko\">not reported</td>" : "<td>not run</td>";
    }
    bool l_good = (p_step == harness::Step::CheckCompatibility && *l_result == 5) ||
                  (p_step != harness::Step::CheckCompatibility && *l_result == 1);
    return std::string("<td class=\"") + (l_good ? "ok" : "ko") + "\">" +
           std::to_string(*l_result) + " (" + escaped(resultWords(p_step, *l_result)) + ")</td>";
}

/* Seconds since the unit started, from the plugin's ticks. */
class Timeline {
  public:
    explicit Timeline(const RunSummary& p_summary)
        : m_start(p_summary.start_tick), m_tick_us(p_summary.options.tick_us) {}
    double seconds(unsigned long p_tick) const {
        return p_tick < m_start
                   ? 0.0
                   : static_cast<double>(p_tick - m_start) * static_cast<double>(m_tick_us) / 1e6;
    }

  private:
    unsigned long m_start;
    long m_tick_us;
};

/* A labelled stretch of the time axis: a step, the card check, or where a fault struck. */
struct Mark {
    std::string label;
    double begin = 0;
    double end = 0;
    const char* fill = "";
    bool fault = false;
};

/* Where the cancel or the removal of the medium asked for struck: the first progress report of
   step 3 that reached the percentage. */
struct Strike {
    std::string what;
    double seconds = 0;
    int position = 0;
    int percent = 0;
};

/* The time axis: from 0 to a round end past the last event, ticks at round steps. */
struct TimeAxis {
    double end = 1;
    double step = 0.2;
    int decimals = 1;
};

TimeAxis timeAxis(double p_last) {
    double l_last = p_last > 0 ? p_last : 1;
    /* At most this many steps, as many as a step of 1, 2 or 5 times a power of ten allows. */
    const double l_most_steps = 8;
    double l_magnitude = std::pow(10.0, std::floor(std::log10(l_last / l_most_steps)));
    TimeAxis l_axis;
    for (double l_factor : {1.0, 2.0, 5.0, 10.0}) {
        l_axis.step = l_factor * l_magnitude;
        if (l_last / l_axis.step <= l_most_steps + 1e-9) {
            break;
        }
    }
    l_axis.end = std::ceil(l_last / l_axis.step - 1e-9) * l_axis.step;
    l_axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(l_axis.step) + 1e-9)));
    return l_axis;
}

const harness::StepOutcome* upgradeStep(const RunSummary& p_summary) {
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        if (l_step.step == harness::Step::Upgrade) {
            return &l_step;
        }
    }
    return nullptr;
}

std::optional<Strike> strike(const RunSummary& p_summary) {
    const harness::StepOutcome* l_upgrade = upgradeStep(p_summary);
    std::optional<int> l_percent = p_summary.options.cancel_at_percent
                                       ? p_summary.options.cancel_at_percent
                                       : p_summary.options.remove_medium_at_percent;
    if (l_upgrade == nullptr || !l_upgrade->fault_done || !l_percent) {
        return std::nullopt;
    }
    Timeline l_time(p_summary);
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        if (l_report.tick >= l_upgrade->launch_tick && l_report.tick <= l_upgrade->end_tick &&
            l_report.percent >= *l_percent) {
            Strike l_strike;
            l_strike.what = p_summary.options.cancel_at_percent ? "cancel" : "medium pulled out";
            l_strike.seconds = l_time.seconds(l_report.tick);
            l_strike.position = l_report.position;
            l_strike.percent = l_report.percent;
            return l_strike;
        }
    }
    return std::nullopt;
}

/* The selected countries in the order the plugin installs them: a progress report's position
   is an index into it. */
std::vector<const harness::CountryInfo*> installOrder(const RunSummary& p_summary) {
    std::vector<const harness::CountryInfo*> l_order;
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        if (std::find(p_summary.selected.begin(), p_summary.selected.end(), l_country.cid) !=
            p_summary.selected.end()) {
            l_order.push_back(&l_country);
        }
    }
    return l_order;
}

std::string countryName(const RunSummary& p_summary, int p_position) {
    std::vector<const harness::CountryInfo*> l_order = installOrder(p_summary);
    if (p_position >= 0 && static_cast<size_t>(p_position) < l_order.size()) {
        return l_order[p_position]->cid + " " + l_order[p_position]->name;
    }
    return "position " + std::to_string(p_position);
}

const CountryOutcome* outcomeOf(const RunSummary& p_summary, const std::string& p_cid) {
    for (const CountryOutcome& l_outcome : p_summary.outcomes) {
        if (l_outcome.cid == p_cid) {
            return &l_outcome;
        }
    }
    return nullptr;
}

std::string stepLabel(harness::Step p_step) {
    switch (p_step) {
        case harness::Step::CheckCompatibility:
            return "1 compatibility";
        case harness::Step::CheckMedia:
            return "2 media check";
        case harness::Step::Upgrade:
            return "3 upgrade";
        case harness::Step::EndOfUpgrade:
            break;
    }
    return "end of upgrade";
}

std::vector<Mark> timeMarks(const RunSummary& p_summary, const std::optional<Strike>& p_strike) {
    Timeline l_time(p_summary);
    std::vector<Mark> l_marks;
    double l_steps_end = 0;
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        Mark l_mark;
        l_mark.label = stepLabel(l_step.step);
        l_mark.begin = l_time.seconds(l_step.launch_tick);
        l_mark.end = l_time.seconds(l_step.end_tick);
        l_mark.fill = k_band_fills[l_marks.size() % 2];
        l_steps_end = std::max(l_steps_end, l_mark.end);
        l_marks.push_back(l_mark);
    }
    if (p_summary.verify) {
        Mark l_mark;
        l_mark.label = "card check";
        l_mark.begin = std::max(l_steps_end, p_summary.seconds - p_summary.verify_seconds);
        l_mark.end = l_mark.begin + p_summary.verify_seconds;
        l_mark.fill = "#e3f1e3";
        l_marks.push_back(l_mark);
    }
    if (p_strike) {
        Mark l_mark;
        l_mark.label = p_strike->what + ", " + countryName(p_summary, p_strike->position) + " at " +
                       std::to_string(p_strike->percent) + " %";
        l_mark.begin = p_strike->seconds;
        l_mark.end = p_strike->seconds;
        l_mark.fault = true;
        l_marks.push_back(l_mark);
    }
    return l_marks;
}

double textWidth(const std::string& p_text) {
    return static_cast<double>(p_text.size()) * k_letter_width;
}

std::string progressPlot(const RunSummary& p_summary) {
    Timeline l_time(p_summary);
    std::optional<Strike> l_strike = strike(p_summary);
    std::vector<Mark> l_marks = timeMarks(p_summary, l_strike);
    double l_last = p_summary.seconds;
    for (const Mark& l_mark : l_marks) {
        l_last = std::max(l_last, l_mark.end);
    }
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        l_last = std::max(l_last, l_time.seconds(l_report.tick));
    }
    TimeAxis l_axis = timeAxis(l_last);
    double l_width = k_margin_left + k_plot_width + 16 + k_legend_width;
    auto l_x = [&](double p_seconds) {
        return k_margin_left + std::clamp(p_seconds / l_axis.end, 0.0, 1.0) * k_plot_width;
    };

    /* Labels above the plot, each on the first row where it clears the one before. */
    std::vector<double> l_row_ends;
    std::vector<std::pair<size_t, double>> l_label_at(l_marks.size());
    std::vector<size_t> l_by_x(l_marks.size());
    for (size_t l_i = 0; l_i < l_marks.size(); l_i++) {
        l_by_x[l_i] = l_i;
    }
    std::stable_sort(l_by_x.begin(), l_by_x.end(), [&](size_t p_a, size_t p_b) {
        return l_marks[p_a].begin < l_marks[p_b].begin;
    });
    for (size_t l_i : l_by_x) {
        double l_text_width = textWidth(l_marks[l_i].label);
        double l_left = std::min(l_x(l_marks[l_i].begin), l_width - l_text_width - 2);
        size_t l_row = 0;
        while (l_row < l_row_ends.size() && l_row_ends[l_row] + 8 > l_left) {
            l_row++;
        }
        if (l_row == l_row_ends.size()) {
            l_row_ends.push_back(0);
        }
        l_row_ends[l_row] = l_left + l_text_width;
        l_label_at[l_i] = {l_row, l_left};
    }
    double l_top = 8 + static_cast<double>(l_row_ends.size()) * k_label_row + 6;
    auto l_y = [&](int p_percent) {
        return l_top + (100 - std::clamp(p_percent, 0, 100)) / 100.0 * k_plot_height;
    };
    std::vector<const harness::CountryInfo*> l_order = installOrder(p_summary);
    std::map<int, std::string> l_lines;
    std::map<int, int> l_last_percent;
    /* A dot at each country's last report, so that a single report shows too. */
    std::map<int, std::pair<std::string, std::string>> l_line_ends;
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        std::string l_x_text = number(l_x(l_time.seconds(l_report.tick)), "%.1f");
        auto l_previous = l_last_percent.find(l_report.position);
        /* The manager shows a value until the next one: a stair, not a slope. */
        if (l_previous != l_last_percent.end()) {
            l_lines[l_report.position] +=
                l_x_text + "," + number(l_y(l_previous->second), "%.1f") + " ";
        }
        std::string l_y_text = number(l_y(l_report.percent), "%.1f");
        l_lines[l_report.position] += l_x_text + "," + l_y_text + " ";
        l_last_percent[l_report.position] = l_report.percent;
        l_line_ends[l_report.position] = {l_x_text, l_y_text};
    }
    size_t l_entries = l_order.size();
    if (!l_lines.empty() && l_lines.rbegin()->first >= 0) {
        l_entries = std::max(l_entries, static_cast<size_t>(l_lines.rbegin()->first) + 1);
    }
    double l_height =
        std::max(l_top + k_plot_height + 40, l_top + 30.0 * static_cast<double>(l_entries) + 10);

    std::ostringstream l_svg;
    l_svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << l_width << "\" height=\""
          << l_height << "\" viewBox=\"0 0 " << l_width << " " << l_height
          << "\" font-family=\"sans-serif\" font-size=\"" << k_font_size
          << "\" role=\"img\" aria-label=\"progress of each country against time\">\n";
    l_svg << "<rect x=\"" << k_margin_left << "\" y=\"" << l_top << "\" width=\"" << k_plot_width
          << "\" height=\"" << k_plot_height << "\" fill=\"#fff\" stroke=\"#888\"/>\n";
    for (const Mark& l_mark : l_marks) {
        if (l_mark.fault) {
            continue;
        }
        double l_left = l_x(l_mark.begin);
        l_svg << "<rect class=\"step\" x=\"" << number(l_left, "%.1f") << "\" y=\"" << l_top
              << "\" width=\"" << number(std::max(1.5, l_x(l_mark.end) - l_left), "%.1f")
              << "\" height=\"" << k_plot_height << "\" fill=\"" << l_mark.fill << "\"><title>"
              << escaped(l_mark.label) << ", " << number(l_mark.end - l_mark.begin)
              << " s</title></rect>\n";
    }
    for (int l_percent = 0; l_percent <= 100; l_percent += 25) {
        l_svg << "<line x1=\"" << k_margin_left << "\" x2=\"" << k_margin_left + k_plot_width
              << "\" y1=\"" << l_y(l_percent) << "\" y2=\"" << l_y(l_percent)
              << "\" stroke=\"#ddd\"/>\n<text x=\"" << k_margin_left - 6 << "\" y=\""
              << l_y(l_percent) + 4 << "\" text-anchor=\"end\">" << l_percent << " %</text>\n";
    }
    int l_ticks = static_cast<int>(std::lround(l_axis.end / l_axis.step));
    for (int l_i = 0; l_i <= l_ticks; l_i++) {
        double l_seconds = l_axis.step * l_i;
        l_svg << "<line x1=\"" << l_x(l_seconds) << "\" x2=\"" << l_x(l_seconds) << "\" y1=\""
              << l_top + k_plot_height << "\" y2=\"" << l_top + k_plot_height + 4
              << "\" stroke=\"#888\"/>\n<text class=\"tick\" x=\"" << l_x(l_seconds) << "\" y=\""
              << l_top + k_plot_height + 17 << "\" text-anchor=\"middle\">"
              << number(l_seconds, ("%." + std::to_string(l_axis.decimals) + "f").c_str())
              << "</text>\n";
    }
    l_svg << "<text x=\"" << k_margin_left + k_plot_width / 2 << "\" y=\""
          << l_top + k_plot_height + 34
          << "\" text-anchor=\"middle\" fill=\"#555\">seconds since the unit started</text>\n";
    for (size_t l_i = 0; l_i < l_marks.size(); l_i++) {
        const Mark& l_mark = l_marks[l_i];
        double l_row_top = 8 + static_cast<double>(l_label_at[l_i].first) * k_label_row;
        double l_left = l_label_at[l_i].second;
        double l_text_width = textWidth(l_mark.label);
        if (l_mark.fault) {
            l_svg << "<line class=\"fault\" x1=\"" << l_x(l_mark.begin) << "\" x2=\""
                  << l_x(l_mark.begin) << "\" y1=\"" << l_top << "\" y2=\"" << l_top + k_plot_height
                  << "\" stroke=\"" << k_fault_colour << "\" stroke-width=\"1.5\"/>\n";
        } else {
            l_svg << "<rect x=\"" << l_left - 2 << "\" y=\"" << l_row_top << "\" width=\""
                  << l_text_width + 4 << "\" height=\"" << k_label_row - 2 << "\" fill=\""
                  << l_mark.fill << "\"/>\n";
        }
        l_svg << "<text class=\"mark\" x=\"" << l_left << "\" y=\"" << l_row_top + k_label_row - 5
              << "\"" << (l_mark.fault ? std::string(" fill=\"") + k_fault_colour + "\"" : "")
              << ">" << escaped(l_mark.label) << "</text>\n";
    }
    double l_legend_left = k_margin_left + k_plot_width + 16;
    for (size_t l_entry = 0; l_entry < l_entries; l_entry++) {
        int l_position = static_cast<int>(l_entry);
        const char* l_stroke = k_colours[l_entry % (sizeof k_colours / sizeof *k_colours)];
        auto l_line = l_lines.find(l_position);
        if (l_line != l_lines.end()) {
            l_svg << "<polyline class=\"country\" data-position=\"" << l_position
                  << "\" fill=\"none\" stroke-width=\"2\" stroke=\"" << l_stroke << "\" points=\""
                  << l_line->second << "\"><title>" << escaped(countryName(p_summary, l_position))
                  << "</title></polyline>\n<circle cx=\"" << l_line_ends[l_position].first
                  << "\" cy=\"" << l_line_ends[l_position].second << "\" r=\"2.5\" fill=\""
                  << l_stroke << "\"/>\n";
        }
        double l_row = l_top + 30.0 * static_cast<double>(l_entry);
        std::string l_state = l_line == l_lines.end() ? "no progress reported" : "";
        if (l_entry < l_order.size()) {
            if (const CountryOutcome* l_outcome = outcomeOf(p_summary, l_order[l_entry]->cid)) {
                l_state = outcomeWords(*l_outcome);
            }
        }
        l_svg << "<line x1=\"" << l_legend_left << "\" x2=\"" << l_legend_left + 16 << "\" y1=\""
              << l_row + 8 << "\" y2=\"" << l_row + 8 << "\" stroke=\"" << l_stroke
              << "\" stroke-width=\"2\"/>\n<text class=\"legend\" x=\"" << l_legend_left + 22
              << "\" y=\"" << l_row + 12 << "\">" << escaped(countryName(p_summary, l_position))
              << "</text>\n<text x=\"" << l_legend_left + 22 << "\" y=\"" << l_row + 25
              << "\" fill=\"#555\">" << escaped(l_state) << "</text>\n";
    }
    if (l_strike) {
        l_svg << "<circle cx=\"" << l_x(l_strike->seconds) << "\" cy=\"" << l_y(l_strike->percent)
              << "\" r=\"4\" fill=\"" << k_fault_colour << "\"><title>" << escaped(l_strike->what)
              << " struck " << escaped(countryName(p_summary, l_strike->position)) << " at "
              << l_strike->percent << " %</title></circle>\n";
    }
    l_svg << "</svg>\n";
    return l_svg.str();
}

/* One sentence on how the run ended. */
std::string verdict(const RunSummary& p_summary) {
    std::string l_last;
    for (harness::Step l_step :
         {harness::Step::CheckCompatibility, harness::Step::CheckMedia, harness::Step::Upgrade}) {
        if (std::optional<int> l_result = p_summary.result(l_step)) {
            l_last = stepTitle(l_step) + " reported " + std::to_string(*l_result) + " (" +
                     resultWords(l_step, *l_result) + ")";
        }
    }
    std::string l_text = p_summary.exit_status == 0 ? "Succeeded" : "Failed";
    if (!l_last.empty()) {
        l_text += ": " + l_last;
    }
    if (!p_summary.outcomes.empty()) {
        long l_installed = std::count_if(p_summary.outcomes.begin(), p_summary.outcomes.end(),
                                         [](const CountryOutcome& p_one) {
                                             return p_one.state == CountryOutcome::State::Installed;
                                         });
        l_text += "; " + std::to_string(l_installed) + " of " +
                  std::to_string(p_summary.outcomes.size()) + " selected countries installed";
    }
    if (p_summary.verify) {
        l_text += p_summary.verify->faithful ? "; the card is verified" : "; the card differs";
    }
    if (!p_summary.error.empty()) {
        l_text += (l_last.empty() ? ": " : "; ") + p_summary.error;
    }
    return l_text + " (exit status " + std::to_string(p_summary.exit_status) + ").";
}

std::string faultWords(const RunSummary& p_summary) {
    const RunOptions& l_options = p_summary.options;
    std::string l_text =
        l_options.cancel_at_percent
            ? "cancel at " + std::to_string(*l_options.cancel_at_percent) + " %"
            : "medium pulled out at " + std::to_string(*l_options.remove_medium_at_percent) + " %";
    std::optional<Strike> l_strike = strike(p_summary);
    if (!l_strike) {
        return l_text + ": not reached";
    }
    return l_text + ": struck at " + number(l_strike->seconds) + " s, " +
           countryName(p_summary, l_strike->position) + " at " + std::to_string(l_strike->percent) +
           " %";
}

std::string readLog(const std::string& p_path) {
    std::ifstream l_in(p_path, std::ios::binary);
    if (!l_in) {
        return "";
    }
    std::stringstream l_text;
    l_text << l_in.rdbuf();
    return l_text.str();
}

}  // namespace

std::string htmlReport(const RunSummary& p_summary, const std::string& p_step_log) {
    const harness::Records& l_records = p_summary.records;
    std::ostringstream l_page;
    l_page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           << "<title>Map upgrade report</title>\n<style>" << k_style
           << "</style>\n</head>\n<body>\n"
           << "<h1>Map upgrade report</h1>\n";
    l_page << "<p class=\"about\">Run of " << escaped(p_summary.started_at) << " &middot; mapupg "
           << escaped(p_summary.tool_version) << " &middot; plugin " << p_summary.version_of_plugin
           << " (sub-version " << escaped(p_summary.sub_version) << "), interface "
           << p_summary.version_of_interface << "</p>\n";
    l_page << "<p class=\"verdict " << (p_summary.exit_status == 0 ? "ok" : "ko") << "\">"
           << escaped(verdict(p_summary)) << "</p>\n";

    l_page << "<h2>Results</h2>\n<table>\n"
           << "<tr><th>Medium</th><td>" << escaped(p_summary.options.medium) << "</td></tr>\n"
           << "<tr><th>Card</th><td>" << escaped(p_summary.options.card) << "</td></tr>\n"
           << "<tr><th>Module</th><td>" << escaped(p_summary.options.plugin) << " (interface "
           << p_summary.version_of_interface << ", plugin " << p_summary.version_of_plugin << " "
           << escaped(p_summary.sub_version) << ")</td></tr>\n"
           << "<tr><th>Upgrade type</th><td>"
           << (p_summary.upgrade_type
                   ? "0x" +
                         [&] {
                             char l_hex[16];
                             std::snprintf(l_hex, sizeof l_hex, "%X", *p_summary.upgrade_type);
                             return std::string(l_hex);
                         }()
                   : std::string("not read"))
           << "</td></tr>\n"
           << "<tr><th>Step 1, compatibility</th>"
           << resultCell(p_summary, harness::Step::CheckCompatibility) << "</tr>\n"
           << "<tr><th>Step 2, media check</th>" << resultCell(p_summary, harness::Step::CheckMedia)
           << "</tr>\n"
           << "<tr><th>Step 3, upgrade</th>" << resultCell(p_summary, harness::Step::Upgrade)
           << "</tr>\n";
    if (p_summary.options.cancel_at_percent || p_summary.options.remove_medium_at_percent) {
        l_page << "<tr><th>Fault asked</th><td>" << escaped(faultWords(p_summary))
               << "</td></tr>\n";
    }
    l_page << "<tr><th>Notifications</th><td>";
    for (const std::string& l_name : l_records.notifications) {
        l_page << escaped(l_name) << " ";
    }
    l_page << "</td></tr>\n<tr><th>Reboot</th><td>"
           << (l_records.rebooted           ? "rebooted"
               : l_records.reboot_requested ? "requested"
                                            : "none")
           << "</td></tr>\n<tr><th>Unload requested</th><td>"
           << (l_records.unload_requested ? "yes" : "no") << "</td></tr>\n"
           << "<tr><th>Verify</th>";
    if (!p_summary.verify) {
        l_page << "<td>not run</td>";
    } else if (p_summary.verify->faithful) {
        l_page << "<td class=\"ok\">the card is a faithful upgrade</td>";
    } else {
        l_page << "<td class=\"ko\">the card differs:<br>";
        for (const std::string& l_line : p_summary.verify->differences) {
            l_page << escaped(l_line) << "<br>";
        }
        l_page << "</td>";
    }
    l_page << "</tr>\n";
    if (!p_summary.error.empty()) {
        l_page << "<tr><th>Error</th><td class=\"ko\">" << escaped(p_summary.error)
               << "</td></tr>\n";
    }
    l_page << "<tr><th>Total time</th><td>" << number(p_summary.seconds) << " s</td></tr>\n"
           << "<tr><th>Exit status</th><td>" << p_summary.exit_status << "</td></tr>\n</table>\n";

    l_page << "<h2>Countries</h2>\n<table>\n<tr><th>CID</th><th>Name</th><th>Version on the "
              "medium</th><th>Version on the card</th><th>Size on the medium</th><th>Size on the "
              "card</th><th>Selected</th>"
           << (p_summary.outcomes.empty() ? "" : "<th>Outcome</th>") << "</tr>\n";
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        bool l_selected = std::find(p_summary.selected.begin(), p_summary.selected.end(),
                                    l_country.cid) != p_summary.selected.end();
        l_page << "<tr><td>" << escaped(l_country.cid) << "</td><td>" << escaped(l_country.name)
               << "</td><td>" << escaped(l_country.version) << "</td><td>"
               << escaped(l_country.old_version == "." ? "-" : l_country.old_version) << "</td><td>"
               << humanSize(l_country.size) << "</td><td>" << humanSize(l_country.old_size)
               << "</td><td>" << (l_selected ? "yes" : "") << "</td>";
        if (!p_summary.outcomes.empty()) {
            const CountryOutcome* l_outcome = outcomeOf(p_summary, l_country.cid);
            l_page << "<td"
                   << (l_outcome == nullptr ? ""
                       : l_outcome->state == CountryOutcome::State::Installed &&
                               !l_outcome->temp_left
                           ? " class=\"ok\""
                       : l_outcome->state == CountryOutcome::State::Absent ? " class=\"ko\""
                                                                           : "")
                   << ">" << (l_outcome ? escaped(outcomeWords(*l_outcome)) : "") << "</td>";
        }
        l_page << "</tr>\n";
    }
    l_page << "</table>\n";

    l_page << "<h2>Progress</h2>\n";
    if (upgradeStep(p_summary) == nullptr) {
        l_page << "<p>Step 3 did not run: there is no progress to show.</p>\n";
    } else {
        l_page << progressPlot(p_summary);
    }

    Timeline l_time(p_summary);
    l_page << "<h2>Time per step</h2>\n<table>\n<tr><th>Step</th><th>Seconds</th></tr>\n";
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        l_page << "<tr><td>" << escaped(stepTitle(l_step.step)) << "</td><td>"
               << number(l_time.seconds(l_step.end_tick) - l_time.seconds(l_step.launch_tick))
               << "</td></tr>\n";
    }
    if (p_summary.verify) {
        l_page << "<tr><td>Card check</td><td>" << number(p_summary.verify_seconds)
               << "</td></tr>\n";
    }
    l_page << "</table>\n";

    l_page << "<h2>Step log</h2>\n<p>" << escaped(p_summary.step_log) << "</p>\n<pre>";
    if (p_step_log.size() > k_log_limit) {
        l_page << "[... the first " << p_step_log.size() - k_log_limit << " bytes left out ...]\n"
               << escaped(p_step_log.substr(p_step_log.size() - k_log_limit));
    } else {
        l_page << escaped(p_step_log);
    }
    l_page << "</pre>\n</body>\n</html>\n";
    return l_page.str();
}

bool writeHtmlReport(const std::string& p_path, const RunSummary& p_summary) {
    std::ofstream l_out(p_path, std::ios::binary | std::ios::trunc);
    l_out << htmlReport(p_summary, readLog(p_summary.step_log));
    return static_cast<bool>(l_out);
}

}  // namespace mapupg
