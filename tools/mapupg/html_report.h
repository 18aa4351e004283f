/*
 * The run as one self-contained HTML page: its date and the versions of the
 * tool and the plugin, the results, the countries with each one's outcome, a
 * plot of each country's progress against time (inline SVG; the steps and
 * the card check as bands, where a cancel or a removal struck), the time of
 * each step, the verify result and the step log. Nothing is fetched from
 * anywhere. A run without step 3 has no plot.
 */
#ifndef MAPUPG_HTML_REPORT_H
#define MAPUPG_HTML_REPORT_H

#include <string>

#include "run_summary.h"

namespace mapupg {

std::string htmlReport(const RunSummary& p_summary, const std::string& p_step_log);

/* Writes the page; false when the file cannot be written. */
bool writeHtmlReport(const std::string& p_path, const RunSummary& p_summary);

}  // namespace mapupg

#endif  // MAPUPG_HTML_REPORT_H
