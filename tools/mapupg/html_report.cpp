/*
 * The report page.
 */
#include "html_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "person_output.h"

namespace mapupg {

namespace {

/* The step log shown at most, its end kept. */
const size_t k_log_limit = 2u << 20;

const double k_plot_width = 760;
const double k_plot_height = 260;
const double k_margin_left = 50;
const double k_margin_top = 20;
const double k_margin_bottom = 70;

const char* const k_colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                 "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};

const char* const k_style =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "td,th{border:1px solid #bbb;padding:0.25em 0.6em;text-align:left}"
    "th{background:#eee}.ok{color:#176f2c;font-weight:bold}.ko{color:#b00020;font-weight:bold}"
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
        return "<td>not reported</td>";
    }
    bool l_good = (p_step == harness::Step::CheckCompatibility && *l_result == 5) ||
                  (p_step != harness::Step::CheckCompatibility && *l_result == 1);
    return std::string("<td class=\"") + (l_good ? "ok" : "ko") + "\">" +
           std::to_string(*l_result) + " (" + escaped(resultWords(p_step, *l_result)) + ")</td>";
}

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

std::string progressPlot(const RunSummary& p_summary) {
    Timeline l_time(p_summary);
    double l_end = 0;
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        l_end = std::max(l_end, l_time.seconds(l_step.end_tick));
    }
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        l_end = std::max(l_end, l_time.seconds(l_report.tick));
    }
    if (l_end <= 0) {
        l_end = 1;
    }
    auto l_x = [&](double p_seconds) { return k_margin_left + p_seconds / l_end * k_plot_width; };
    auto l_y = [&](int p_percent) {
        return k_margin_top + (100 - std::clamp(p_percent, 0, 100)) / 100.0 * k_plot_height;
    };
    std::ostringstream l_svg;
    double l_width = k_margin_left + k_plot_width + 20;
    double l_height = k_margin_top + k_plot_height + k_margin_bottom;
    l_svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << l_width << "\" height=\""
          << l_height << "\" viewBox=\"0 0 " << l_width << " " << l_height
          << "\" role=\"img\" aria-label=\"progress of each country against time\">\n";
    l_svg << "<rect x=\"" << k_margin_left << "\" y=\"" << k_margin_top << "\" width=\""
          << k_plot_width << "\" height=\"" << k_plot_height
          << "\" fill=\"#fff\" stroke=\"#888\"/>\n";
    for (int l_percent = 0; l_percent <= 100; l_percent += 25) {
        l_svg << "<text x=\"" << k_margin_left - 6 << "\" y=\"" << l_y(l_percent) + 4
              << "\" font-size=\"11\" text-anchor=\"end\">" << l_percent << "%</text>\n";
    }
    for (int l_i = 0; l_i <= 4; l_i++) {
        double l_seconds = l_end * l_i / 4;
        l_svg << "<text x=\"" << l_x(l_seconds) << "\" y=\"" << k_margin_top + k_plot_height + 16
              << "\" font-size=\"11\" text-anchor=\"middle\">" << number(l_seconds)
              << " s</text>\n";
    }
    int l_step_number = 0;
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        l_step_number++;
        double l_at = l_x(l_time.seconds(l_step.launch_tick));
        l_svg << "<line class=\"step\" x1=\"" << l_at << "\" x2=\"" << l_at << "\" y1=\""
              << k_margin_top << "\" y2=\"" << k_margin_top + k_plot_height
              << "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
        /* Steps close together get their labels on rows of their own. */
        l_svg << "<text x=\"" << l_at + 3 << "\" y=\""
              << k_margin_top + k_plot_height + 32 + 12 * (l_step_number % 4)
              << "\" font-size=\"11\">" << l_step_number << " " << harness::stepName(l_step.step)
              << "</text>\n";
    }
    std::map<int, std::string> l_lines;
    for (const harness::ProgressReport& l_report : p_summary.records.progress) {
        l_lines[l_report.position] += number(l_x(l_time.seconds(l_report.tick)), "%.1f") + "," +
                                      number(l_y(l_report.percent), "%.1f") + " ";
    }
    size_t l_colour = 0;
    for (const auto& l_line : l_lines) {
        const char* l_stroke = k_colours[l_colour++ % (sizeof k_colours / sizeof *k_colours)];
        l_svg << "<polyline class=\"country\" data-position=\"" << l_line.first
              << "\" fill=\"none\" stroke-width=\"2\" stroke=\"" << l_stroke << "\" points=\""
              << l_line.second << "\"><title>country " << l_line.first + 1
              << "</title></polyline>\n";
        l_svg << "<text x=\"" << k_margin_left + k_plot_width - 90 << "\" y=\""
              << k_margin_top + 14.0 * static_cast<double>(l_colour)
              << "\" font-size=\"11\" fill=\"" << l_stroke << "\">country " << l_line.first + 1
              << "</text>\n";
    }
    l_svg << "</svg>\n";
    return l_svg.str();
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
           << "</tr>\n<tr><th>Notifications</th><td>";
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
              "medium</th><th>On the card</th><th>Size</th><th>On the "
              "card</th><th>Selected</th></tr>\n";
    for (const harness::CountryInfo& l_country : p_summary.countries) {
        bool l_selected = std::find(p_summary.selected.begin(), p_summary.selected.end(),
                                    l_country.cid) != p_summary.selected.end();
        l_page << "<tr><td>" << escaped(l_country.cid) << "</td><td>" << escaped(l_country.name)
               << "</td><td>" << escaped(l_country.version) << "</td><td>"
               << escaped(l_country.old_version == "." ? "-" : l_country.old_version) << "</td><td>"
               << humanSize(l_country.size) << "</td><td>" << humanSize(l_country.old_size)
               << "</td><td>" << (l_selected ? "yes" : "") << "</td></tr>\n";
    }
    l_page << "</table>\n";

    l_page << "<h2>Progress</h2>\n" << progressPlot(p_summary);

    Timeline l_time(p_summary);
    l_page << "<h2>Time per step</h2>\n<table>\n<tr><th>Step</th><th>Seconds</th></tr>\n";
    for (const harness::StepOutcome& l_step : p_summary.steps) {
        l_page << "<tr><td>" << harness::stepName(l_step.step) << "</td><td>"
               << number(l_time.seconds(l_step.end_tick) - l_time.seconds(l_step.launch_tick))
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
