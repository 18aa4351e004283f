/*
 * verify and demo: the commands that use the medium library.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include <medium/folders_apart.h>
#include <medium/medium_builder.h>

#include "card_verify.h"
#include "commands.h"
#include "json_output.h"
#include "module_path.h"

namespace mapupg {

namespace fs = std::filesystem;

// Exit status 0 when the card is faithful, 1 when it differs, 2 when verifyCard throws a
// UsageError; the JSON output carries the same status that is returned.
int verifyCommand(const std::string& p_medium, const std::string& p_card, bool p_json) {
    VerifyResult l_result;
    try {
        l_result = verifyCard(p_card, p_medium, {});
    } catch (const UsageError& l_usage) {
        // With --json the usage error still goes to stderr, and stdout gets a JSON error object
        // with status 2.
        std::cerr << "mapupg: " << l_usage.what() << "\n";
        if (p_json) {
            std::cout << verifyErrorJson(2, l_usage.what());
        }
        return 2;
    }
    if (p_json) {
        std::cout << verifyJson(l_result, l_result.faithful ? 0 : 1);
    } else if (l_result.faithful) {
        std::cout << "The card is a faithful upgrade of the countries it holds.\n";
    } else {
        std::cout << "The card differs from the medium:\n";
        for (const std::string& l_line : l_result.differences) {
            std::cout << "  " << l_line << "\n";
        }
    }
    return l_result.faithful ? 0 : 1;
}

// Builds a sample medium, plus a card holding an older installation of it, in one folder, then
// hands them to runCommand and returns its status. Before that it returns 3 when no module is
// found and 2 when the folder or the medium cannot be made.
int demoCommand(const DemoOptions& p_options) {
    // --plugin takes precedence; builtModulePath gives "" when no module is found, which the check
    // below turns into status 3.
    std::string l_module = p_options.plugin.empty() ? builtModulePath() : p_options.plugin;
    if (l_module.empty()) {
        std::cerr << "mapupg: no built module MapUpgPlugin.so was found beside the program; "
                     "give it with --plugin FILE\n";
        return 3;
    }
    std::error_code l_error;
    fs::path l_folder;
    if (p_options.keep.empty()) {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable
        // std::string and its buffer is passed directly.
        std::string l_template = (fs::temp_directory_path() / "mapupg-demo-XXXXXX").string();
        if (mkdtemp(&l_template[0]) == nullptr) {
            std::cerr << "mapupg: cannot create a temporary folder; give one with --keep DIR\n";
            return 2;
        }
        // The temporary folder is left behind after the run; the closing message tells the person
        // to remove it.
        l_folder = l_template;
    } else {
        // Made absolute so the folder printed and every path handed to runCommand below are
        // absolute.
        l_folder = fs::absolute(p_options.keep, l_error);
        // The demo writes its medium, card and unit there: files of another use would mix in.
        if (!medium::absentOrEmpty(l_folder.string())) {
            std::cerr << "mapupg: --keep: '" << l_folder.string()
                      << "' is not an empty folder; give a new or empty folder\n";
            return 2;
        }
        // Its error is not checked here; the is_directory test after it decides, so an existing
        // empty folder also passes.
        fs::create_directories(l_folder, l_error);
        if (!fs::is_directory(l_folder, l_error)) {
            std::cerr << "mapupg: --keep: cannot create the folder '" << l_folder.string() << "'\n";
            return 2;
        }
    }
    medium::Medium l_medium = medium::sampleMedium();
    // The medium built below records the module that was chosen above.
    l_medium.pluginModule = l_module;
    try {
        if (!p_options.json) {
            std::cout << "Building a sample medium and a card with older data in "
                      << l_folder.string() << "\n";
        }
        // The medium comes first; the card is then built from an older installation of the same
        // medium, so the run has an upgrade to perform.
        medium::buildMedium(l_medium, (l_folder / "medium").string());
        fs::create_directories(l_folder / "card");
        medium::buildCard(medium::olderInstallation(l_medium), (l_folder / "card").string());
    } catch (const medium::Error& l_build) {
        std::cerr << "mapupg: the demo medium cannot be built: " << l_build.what() << "\n";
        return 2;
    }
    // Unit and report paths point into the demo folder but are not created here; runCommand is
    // left to make them.
    RunOptions l_run;
    l_run.medium = (l_folder / "medium").string();
    l_run.card = (l_folder / "card").string();
    l_run.unit = (l_folder / "unit").string();
    l_run.report = (l_folder / "report.html").string();
    l_run.tick_us = p_options.tick_us;
    l_run.json = p_options.json;
    int l_status = runCommand(l_run);
    // In JSON mode nothing more is printed, so stdout holds only runCommand's output.
    if (!p_options.json) {
        std::cout << "Demo folder " << l_folder.string()
                  << (p_options.keep.empty() ? " (temporary: remove it when done)" : "") << "\n"
                  << (l_status == 0 ? "The demo upgrade succeeded and the card is verified.\n"
                                    : "The demo upgrade did not succeed (exit status " +
                                          std::to_string(l_status) + ").\n");
    }
    return l_status;
}

}  // namespace mapupg
