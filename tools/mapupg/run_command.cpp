/*
 * run, list and check: the upgrade with its output for a person or a program.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "html_report.h"
#include "json_events.h"
#include "json_output.h"
#include "person_output.h"
#include "upgrade_run.h"

namespace mapupg {

namespace {

/* Tells nothing while the run goes on: the JSON object comes at the end. */
class SilentOutput : public RunObserver {};

/* Refused before anything runs: the report must be a file in a folder that exists. */
std::string reportError(const std::string& p_report) {
    // An empty path means no report was asked for, so nothing is refused.
    if (p_report.empty()) {
        return "";
    }
    // The error_code overloads keep filesystem failures from throwing. A check that fails reads as
    // false, so an unreadable parent is reported as a folder that does not exist.
    std::error_code l_error;
    std::filesystem::path l_path = std::filesystem::absolute(p_report, l_error);
    // A trailing slash, as in "out/", leaves an empty filename, so that path is refused as a
    // folder even if no such folder exists yet.
    if (std::filesystem::is_directory(l_path, l_error) || !l_path.has_filename()) {
        return "--report: '" + p_report + "' is a folder; give the file to write, such as " +
               (l_path / "report.html").string();
    }
    if (!std::filesystem::is_directory(l_path.parent_path(), l_error)) {
        return "--report: the folder '" + l_path.parent_path().string() +
               "' does not exist; create it or write the report elsewhere";
    }
    return "";
}

}  // namespace

// One observer is picked. JSON lines streams events, plain JSON stays silent until the end, and
// otherwise the person's output is used, told whether stdout is a terminal.
int runCommand(const RunOptions& p_options) {
    RunSummary l_summary;
    PersonOutput l_person(std::cout, isatty(STDOUT_FILENO) == 1);
    SilentOutput l_silent;
    JsonEvents l_events(std::cout);
    RunObserver& l_observer = p_options.json_lines ? static_cast<RunObserver&>(l_events)
                              : p_options.json     ? static_cast<RunObserver&>(l_silent)
                                                   : l_person;
    int l_status = 0;
    std::string l_refused = reportError(p_options.report);
    if (l_refused.empty()) {
        l_status = runUpgrade(p_options, l_summary, l_observer);
    } else {
        l_summary.options = p_options;
        l_summary.error = l_refused;
        // A refused report ends with status 2 without starting the unit. The summary still carries
        // the options and the error, so the final output below is still printed.
        l_summary.exit_status = l_status = 2;
    }
    // The report is written after runUpgrade returns. A failed write is told on stderr and
    // cleared, so the outputs name no file.
    if (!p_options.report.empty() && l_refused.empty()) {
        l_summary.report = std::filesystem::absolute(p_options.report).string();
        if (!writeHtmlReport(l_summary.report, l_summary)) {
            std::cerr << "mapupg: --report: cannot write '" << l_summary.report << "'\n";
            l_summary.report.clear();
        }
    }
    if (!l_summary.error.empty()) {
        std::cerr << "mapupg: " << l_summary.error << "\n";
    }
    if (p_options.json_lines) {
        std::cout << runJson(l_summary, -1);
    } else if (p_options.json) {
        std::cout << runJson(l_summary);
    } else {
        l_person.finish(l_summary, l_summary.report);
    }
    // With plugin tasks still running, _Exit ends the process without running destructors or
    // flushing the streams, so both are flushed first.
    if (l_summary.tasks_left_running) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(l_status);
    }
    return l_status;
}

}  // namespace mapupg
