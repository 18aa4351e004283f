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
#include "json_output.h"
#include "person_output.h"
#include "upgrade_run.h"

namespace mapupg {

namespace {

/* Tells nothing while the run goes on: the JSON object comes at the end. */
class SilentOutput : public RunObserver {};

}  // namespace

int runCommand(const RunOptions& p_options) {
    if (!p_options.report.empty()) {
        std::error_code l_error;
        std::filesystem::path l_folder =
            std::filesystem::absolute(p_options.report, l_error).parent_path();
        if (!std::filesystem::is_directory(l_folder, l_error)) {
            std::cerr << "mapupg: --report: the folder '" << l_folder.string()
                      << "' does not exist; create it or write the report elsewhere\n";
            return 2;
        }
    }
    RunSummary l_summary;
    PersonOutput l_person(std::cout, isatty(STDOUT_FILENO) == 1);
    SilentOutput l_silent;
    RunObserver& l_observer = p_options.json ? static_cast<RunObserver&>(l_silent) : l_person;
    int l_status = runUpgrade(p_options, l_summary, l_observer);
    std::string l_report;
    if (!p_options.report.empty()) {
        l_report = std::filesystem::absolute(p_options.report).string();
        if (!writeHtmlReport(l_report, l_summary)) {
            std::cerr << "mapupg: --report: cannot write '" << l_report << "'\n";
            l_report.clear();
        }
    }
    if (!l_summary.error.empty()) {
        std::cerr << "mapupg: " << l_summary.error << "\n";
    }
    if (p_options.json) {
        std::cout << runJson(l_summary);
    } else {
        l_person.finish(l_summary, l_report);
    }
    if (l_summary.tasks_left_running) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(l_status);
    }
    return l_status;
}

}  // namespace mapupg
