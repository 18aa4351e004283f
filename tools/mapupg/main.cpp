/*
 * mapupg: the bench program. It plays the unit's upgrade manager around the
 * very module the unit loads, on a medium folder and a card folder.
 */
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include <medium/folders_apart.h>

#include "commands.h"
#include "interrupts.h"
#include "json_output.h"
#include "module_path.h"
#include "plugin_version.h"

namespace {

using mapupg::RunOptions;
using mapupg::Until;

/* What run, list and check share, bound to one options record. */
struct UnitArguments {
    // Bound directly by the CLI options, then copied in main and completed there before the run.
    RunOptions options;
    std::vector<std::string> select;
    // Kept as the option's text and mapped to Until only for run; list and check set their own
    // stop.
    std::string until = "upgrade";
    // Kept as text, so parseByteCount can reject what the option parser would not, such as "-1" or
    // "12abc".
    std::string card_capacity;
    // -1 means the option was not given. The 0 to 100 range check makes any given value
    // non-negative, which is what main tests for.
    int cancel_at = -1;
    int remove_at = -1;
};

/* Bytes as a whole number that a signed 64-bit count holds; false for anything else. */
bool parseByteCount(const std::string& p_text, int64_t& p_bytes) {
    // from_chars must consume the whole text. "12abc" stops at 'a', so ptr is not end. "-5" parses
    // but fails the >= 0 test. A value past the int64 maximum gives result_out_of_range. The empty
    // text is rejected explicitly.
    const char* l_end = p_text.data() + p_text.size();
    auto l_parsed = std::from_chars(p_text.data(), l_end, p_bytes);
    return !p_text.empty() && l_parsed.ec == std::errc() && l_parsed.ptr == l_end && p_bytes >= 0;
}

/* --json or --json-lines among the words: a script reads the answer, errors included. */
bool wantsJson(int argc, char** argv, bool& p_lines) {
    // Scans the raw words, not the parsed flags, so it still works when parsing failed and the
    // flags were never set.
    bool l_json = false;
    p_lines = false;
    for (int l_i = 1; l_i < argc; l_i++) {
        std::string l_word = argv[l_i];
        l_json = l_json || l_word == "--json" || l_word == "--json-lines";
        p_lines = p_lines || l_word == "--json-lines";
    }
    return l_json;
}

/* A wrong argument: the message on standard error and, for a script, the object too. */
int usageError(int argc, char** argv, const std::string& p_message) {
    std::cerr << "mapupg: " << p_message << "\n";
    bool l_lines = false;
    if (wantsJson(argc, argv, l_lines)) {
        // A verify command answers in the verify shape. Any other command answers in the run
        // shape, with only exit_status and error filled and every other key at its default.
        if (argc > 1 && std::string(argv[1]) == "verify") {
            std::cout << mapupg::verifyErrorJson(2, p_message);
        } else {
            mapupg::RunSummary l_summary;
            l_summary.exit_status = 2;
            l_summary.error = p_message;
            // With --json-lines the object is on one line, as it would be at the end of the
            // stream.
            std::cout << mapupg::runJson(l_summary, l_lines ? -1 : 2);
        }
    }
    // 2 is the wrong-argument status given in the help text.
    return 2;
}

void addUnitOptions(CLI::App* p_command, UnitArguments& p_arguments) {
    RunOptions& l_options = p_arguments.options;
    // Medium and card are required by every command that takes these options.
    p_command->add_option("--medium", l_options.medium, "Medium folder, mapped as /bd0")
        ->required();
    p_command->add_option("--card", l_options.card, "Card folder, mapped as /sdhc:0")->required();
    p_command->add_option("--unit", l_options.unit,
                          "Unit folder for /SYSTEM and /SYSTEM_TMP_DATA (logs); "
                          "default: <card>.unit beside the card");
    p_command->add_option("--plugin", l_options.plugin,
                          "Module to load instead of the medium's UpgPlugin.out");
    p_command->add_flag("--json", l_options.json,
                        "Print one JSON object on standard output instead of text");
    p_command->add_flag("--json-lines", l_options.json_lines,
                        "Print one JSON object per line for each event while the run goes on, "
                        "the object of --json last");
    p_command->add_option("--report", l_options.report,
                          "Write a self-contained HTML report to FILE");
    p_command
        ->add_option("--tick-us", l_options.tick_us,
                     "Length of a system tick in microseconds (the unit's is 2000)")
        ->check(CLI::Range(1L, 1000000L));
    // Read as text and checked by parseByteCount in main, where an empty value leaves the option's
    // default.
    p_command->add_option(
        "--card-capacity", p_arguments.card_capacity,
        "Capacity of the card in bytes, 0 to 9223372036854775807 (default: the host folder's "
        "free space)");
    p_command->add_option("--hide-symbol", l_options.hidden_symbols,
                          "Remove a host operation (mangled name) from the symbol table; "
                          "repeat for several");
    p_command
        ->add_option("--step-timeout", l_options.step_timeout_s,
                     "Seconds to wait for a step before giving up (exit status 3)")
        ->check(CLI::Range(1L, 86400L));
}

}  // namespace

int main(int argc, char** argv) {
    /* Before any thread: Ctrl-C and SIGTERM become requests that the run handles. */
    mapupg::takeInterrupts();
    CLI::App l_app{
        "mapupg: upgrades a card folder from a medium folder with the map upgrade plugin, on a "
        "simulated head unit, playing the unit's upgrade manager.\n"
        "Exit status: 0 the last step succeeded, 1 a step reported another result or the card "
        "differs, 2 a wrong argument, 3 the module cannot be used or a step never reports."};
    // Exactly one subcommand must be given, so the choice between run, list and check below always
    // finds one.
    l_app.require_subcommand(1);
    l_app.set_version_flag(
        "--version", [] { return mapupg::versionText(mapupg::builtModulePath()); },
        "Print the version of this program and of the built plugin module, then exit");

    UnitArguments l_run;
    CLI::App* l_run_command =
        l_app.add_subcommand("run", "Steps 1 to 3 and the end of the upgrade, with a choice");
    addUnitOptions(l_run_command, l_run);
    l_run_command
        ->add_option("--select", l_run.select,
                     "Countries to install, as CIDs separated by commas, or 'all' "
                     "(default: every country offered)")
        ->delimiter(',');
    l_run_command
        ->add_option("--until", l_run.until, "Last step to run: compatibility, media or upgrade")
        ->check(CLI::IsMember({"compatibility", "media", "upgrade"}));
    // Kept so the medium-removal option can exclude it; giving both is a parse error.
    CLI::Option* l_cancel =
        l_run_command
            ->add_option("--cancel-at-percent", l_run.cancel_at,
                         "Cancel when a progress report of step 3 first reaches P percent")
            ->check(CLI::Range(0, 100));
    l_run_command
        ->add_option("--remove-medium-at-percent", l_run.remove_at,
                     "Pull the medium out when a progress report of step 3 first reaches P percent")
        ->check(CLI::Range(0, 100))
        ->excludes(l_cancel);
    l_run_command->add_flag("--no-verify", l_run.options.skip_verify,
                            "Do not check the card against the medium after the upgrade "
                            "(to time the upgrade alone)");

    UnitArguments l_list;
    CLI::App* l_list_command = l_app.add_subcommand(
        "list", "Step 1 only: the table of countries the medium offers (the card is not written)");
    addUnitOptions(l_list_command, l_list);

    UnitArguments l_check;
    CLI::App* l_check_command = l_app.add_subcommand(
        "check", "Steps 1 and 2: compatibility and medium integrity (the card is not written)");
    addUnitOptions(l_check_command, l_check);

    std::string l_verify_medium;
    std::string l_verify_card;
    bool l_verify_json = false;
    CLI::App* l_verify_command = l_app.add_subcommand(
        "verify",
        "Compare the card with the medium, country by country; exit 0 only when the "
        "card is a faithful upgrade of the countries it holds");
    l_verify_command->add_option("--medium", l_verify_medium, "Medium folder")->required();
    l_verify_command->add_option("--card", l_verify_card, "Card folder")->required();
    l_verify_command->add_flag("--json", l_verify_json, "Print one JSON object");

    mapupg::DemoOptions l_demo;
    CLI::App* l_demo_command = l_app.add_subcommand(
        "demo", "Build a sample medium and an older card, upgrade, verify and write the report");
    l_demo_command->add_option("--keep", l_demo.keep,
                               "Build in this new folder (default: a temporary folder)");
    l_demo_command->add_option("--plugin", l_demo.plugin,
                               "Module to put on the medium (default: the built module)");
    l_demo_command
        ->add_option("--tick-us", l_demo.tick_us, "Length of a system tick in microseconds")
        ->check(CLI::Range(1L, 1000000L));
    l_demo_command->add_flag("--json", l_demo.json, "Print one JSON object");

    // An empty filter returns every subcommand.
    std::vector<CLI::App*> l_commands = l_app.get_subcommands({});
    // Checked before parsing, so an unknown first word gets a message naming the subcommands. For
    // example, "mapupg rn" reports "'rn' is not a subcommand". No word at all, or a first word
    // starting with '-' such as --help, goes to the parser.
    bool l_known = argc < 2 || argv[1][0] == '-' ||
                   std::any_of(l_commands.begin(), l_commands.end(),
                               [&](CLI::App* p_command) { return p_command->check_name(argv[1]); });
    if (!l_known) {
        return usageError(argc, argv,
                          "'" + std::string(argv[1]) +
                              "' is not a subcommand; use run, list, check, verify or demo");
    }
    try {
        l_app.parse(argc, argv);
    } catch (const CLI::ParseError& l_error) {
        // A parse "error" with exit code 0 is --help or --version; app.exit prints it and returns
        // 0.
        if (l_error.get_exit_code() == 0) {
            return l_app.exit(l_error);
        }
        return usageError(argc, argv,
                          std::string(l_error.what()) + "\nRun 'mapupg --help' for the options.");
    }

    try {
        // A subcommand converts to true when it was given on the command line.
        if (*l_verify_command) {
            std::error_code l_error;
            // The error_code overload makes an unreadable path count as not a folder, instead of
            // throwing.
            if (!std::filesystem::is_directory(l_verify_medium, l_error)) {
                return usageError(argc, argv,
                                  "--medium: the folder '" + l_verify_medium +
                                      "' does not exist; give the folder that holds the "
                                      "medium's DATA/");
            }
            if (!std::filesystem::is_directory(l_verify_card, l_error)) {
                return usageError(
                    argc, argv,
                    "--card: '" + l_verify_card + "' is not a folder; give the card's folder");
            }
            // foldersApart returns "" when the folders do not overlap, otherwise a message. That
            // message exits with 2 without a JSON object.
            const std::string l_overlap =
                medium::foldersApart({{"--medium", l_verify_medium}, {"--card", l_verify_card}});
            if (!l_overlap.empty()) {
                std::cerr << "mapupg: " << l_overlap << "\n";
                return 2;
            }
            return mapupg::verifyCommand(l_verify_medium, l_verify_card, l_verify_json);
        }
        if (*l_demo_command) {
            return mapupg::demoCommand(l_demo);
        }
        // Verify and demo have returned by now, so exactly one of run, list or check was given.
        UnitArguments& l_chosen = *l_run_command ? l_run : *l_list_command ? l_list : l_check;
        // A copy, so the fields completed below never touch the bound record.
        RunOptions l_options = l_chosen.options;
        if (!l_chosen.card_capacity.empty() &&
            !parseByteCount(l_chosen.card_capacity, l_options.card_capacity)) {
            return usageError(argc, argv,
                              "--card-capacity: '" + l_chosen.card_capacity +
                                  "' is not a number of bytes from 0 to 9223372036854775807");
        }
        // List and check never write the card. List stops after step 1 (compatibility) and check
        // after step 2 (media).
        if (*l_list_command || *l_check_command) {
            l_options.dry_run = true;
            l_options.until = *l_list_command ? Until::Compatibility : Until::Media;
        } else {
            // The IsMember check guarantees one of the three words, so anything other than the
            // first two is "upgrade".
            l_options.until = l_run.until == "compatibility" ? Until::Compatibility
                              : l_run.until == "media"       ? Until::Media
                                                             : Until::Upgrade;
            if (l_run.cancel_at >= 0) {
                l_options.cancel_at_percent = l_run.cancel_at;
            }
            if (l_run.remove_at >= 0) {
                l_options.remove_medium_at_percent = l_run.remove_at;
            }
            // 'all' alone leaves the selection empty, the same as leaving out --select. "--select
            // all,DE" is an error.
            for (const std::string& l_cid : l_run.select) {
                if (l_cid == "all" && l_run.select.size() > 1) {
                    return usageError(argc, argv, "--select: 'all' cannot be mixed with CIDs");
                }
                if (l_cid != "all") {
                    l_options.select.push_back(l_cid);
                }
            }
        }
        return mapupg::runCommand(l_options);
    } catch (const std::exception& l_error) {
        std::cerr << "mapupg: " << l_error.what() << "\n";
        return 3;
    }
}
