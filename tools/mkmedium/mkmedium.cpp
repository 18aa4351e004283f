/*
 * mapupg-mkmedium: builds a complete upgrade medium (archives, descriptors,
 * version files, side files with sizes and checksums, the plugin module) from
 * a source folder; see the README's "Medium source format".
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <harness/module_version.h>
#include <medium/folders_apart.h>
#include <medium/medium_builder.h>
#include <medium/medium_source.h>
#include <medium/module_location.h>

#include "synthetic_source.h"

namespace {

/* One line rewritten in place on a terminal; a line per tenth otherwise. */
class ProgressLine {
  public:
    // isatty on standard error picks the mode once: a terminal gets a single line rewritten after
    // a carriage return, anything else (a pipe, a log) gets a new line only when the percentage
    // reaches a new tenth.
    explicit ProgressLine(bool p_quiet) : m_quiet(p_quiet), m_terminal(isatty(STDERR_FILENO)) {}

    // A p_total of 0 returns before the division, so an empty step prints nothing and never
    // divides by zero. Example off a terminal: 350 of 1000 gives 35 %, tenth 3, printed once; 390
    // of 1000 is still tenth 3 and prints nothing.
    void operator()(const std::string& p_what, std::uint64_t p_done, std::uint64_t p_total) {
        if (m_quiet || p_total == 0) {
            return;
        }
        // Integer division truncates, so 999 of 1000 shows 99 % until the step is done.
        const int l_percent = static_cast<int>(p_done * 100 / p_total);
        if (m_terminal) {
            // %-40.40s pads and cuts the name to exactly 40 columns, so a short name fully covers
            // a longer one written before it on the same line.
            std::fprintf(stderr, "\r[%3d%%] %-40.40s", l_percent, p_what.c_str());
            // Marks that a line without its newline is on the terminal, for end().
            m_open = true;
        } else if (l_percent / 10 != m_last_tenth) {
            m_last_tenth = l_percent / 10;
            std::fprintf(stderr, "[%3d%%] %s\n", l_percent, p_what.c_str());
        }
    }

    // Call once after the last progress call, so that later output does not start on the progress
    // line.
    void end() {
        if (m_open) {
            std::fprintf(stderr, "\n");
        }
    }

  private:
    bool m_quiet;
    bool m_terminal;
    bool m_open = false;
    // -1 matches no tenth, so the first call off a terminal always prints, even at 0 %.
    int m_last_tenth = -1;
};

/* The project's version, the one mapupg and its report show. */
const char* const k_version = MKMEDIUM_VERSION;

/* Sizes up to 1 PiB: a larger (or a negative) one is a mistake, not a medium. */
const std::uint64_t k_largest_size = 1ull << 50;

}  // namespace

// Exit status: 0 on success and for --help or --version; 2 for usage errors, overlapping folders,
// non-empty folders without --force or no module; 1 when writing fails with an exception.
int main(int p_argc, char** p_argv) {
    CLI::App l_app{
        "Builds a complete map upgrade medium from a source folder: the country archives "
        "(ustar tar.gz), every DESCRI.DAT, CURR_VERS_NAVI.TXT, the medium's version file, "
        "every .inf side file (sizes per card block size, versions, CRC) and UpgPlugin.out "
        "with its .inf.",
        "mapupg-mkmedium"};
    std::string l_source;
    std::string l_output;
    std::string l_plugin;
    std::string l_sample;
    std::string l_synthetic;
    // Defaults used only by --write-synthetic: 4 countries of 1 GiB in all.
    int l_countries = 4;
    std::uint64_t l_size = 1ull << 30;
    std::string l_older_card;
    bool l_quiet = false;
    l_app
        .add_option("-s,--source", l_source,
                    "source folder: medium.json, shared/, icon_brands/, countries/<name>/ "
                    "(see the README, \"Medium source format\")")
        ->check(CLI::ExistingDirectory);
    l_app.add_option("-o,--output", l_output,
                     "medium folder to write (created; must be new or empty unless --force)");
    l_app
        .add_option("-p,--plugin", l_plugin,
                    "module copied as UpgPlugin.out, instead of the source's \"plugin\" "
                    "(default: the module built or installed beside this program)")
        ->check(CLI::ExistingFile);
    l_app.add_option("--write-sample", l_sample,
                     "write a sample source folder of three small countries there, and stop "
                     "(unless --output is given too)");
    l_app.add_option("--write-synthetic", l_synthetic,
                     "write a source folder of --countries countries holding --size bytes in all "
                     "(contents like map data, about 2.4:1), and stop (unless --output is given "
                     "too)");
    l_app.add_option("--countries", l_countries, "countries of --write-synthetic")
        ->check(CLI::Range(1, 999))
        ->capture_default_str();
    // The '-' check is added before the transform so it sees the text as typed. AsSizeValue(false)
    // reads units as powers of 1024, so 300M becomes 314572800 and 1G 1073741824; the range then
    // keeps the result between 1 and 1 PiB.
    l_app.add_option("--size", l_size, "uncompressed bytes of --write-synthetic (1G, 300M, ...)")
        ->check([](const std::string& p_text) {
            return p_text.find('-') == std::string::npos ? std::string()
                                                         : "a size cannot be negative";
        })
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(std::uint64_t{1}, k_largest_size))
        ->default_str("1G");
    l_app.add_option("--older-card", l_older_card,
                     "also write there a card holding the source's countries one version older "
                     "(the first left out) and older shared files, to upgrade from the medium");
    l_app.add_flag("-q,--quiet", l_quiet, "no progress on standard error");
    bool l_force = false;
    l_app.add_flag("--force", l_force,
                   "write into an --output or --older-card folder that is not empty (files of "
                   "the same names are replaced, others stay)");
    bool l_version = false;
    l_app.add_flag("--version", l_version,
                   "print the program's version, and the module it would put on the medium with "
                   "the plugin version that module reports");
    try {
        l_app.parse(p_argc, p_argv);
    } catch (const CLI::ParseError& l_error) {
        // --help and --version end well; every other parse error is a usage error.
        return l_app.exit(l_error) == 0 ? 0 : 2;
    }

    // Found before the --version branch because both the report and the build fall back on it; an
    // empty string means no module was found.
    const std::string l_built_module = medium::findBuiltModule(MKMEDIUM_BUILD_MODULE);
    if (l_version) {
        // --plugin wins over the module found beside the program; the source's "plugin" is not
        // read here, since no source is loaded for --version.
        const std::string l_module = l_plugin.empty() ? l_built_module : l_plugin;
        std::cout << "mapupg-mkmedium " << k_version << "\n";
        harness::ModuleVersion l_module_version;
        std::string l_error;
        if (l_module.empty()) {
            std::cout << "module: none found; give one with --plugin FILE\n";
        } else if (harness::readModuleVersion(l_module, l_module_version, l_error)) {
            std::cout << "module: " << l_module << " (plugin version " << l_module_version.plugin
                      << ", interface " << l_module_version.interface << ")\n";
        } else {
            std::cout << "module: " << l_module << " (its version cannot be read: " << l_error
                      << ")\n";
        }
        return 0;
    }
    // Checked before anything is written: a medium built inside its source would be read
    // back as source, and a card inside the medium is emptied by the upgrade.
    std::vector<medium::NamedFolder> l_folders{{"--write-sample", l_sample},
                                               {"--write-synthetic", l_synthetic},
                                               {"--output", l_output},
                                               {"--older-card", l_older_card}};
    // A source that is the very folder written by --write-sample or --write-synthetic is expected
    // to be that folder, so it is not tested against it.
    if (l_source != l_sample && l_source != l_synthetic) {
        l_folders.push_back({"--source", l_source});
    }
    // An empty string means all named folders are apart; any other string is the message to show.
    const std::string l_overlap = medium::foldersApart(l_folders);
    if (!l_overlap.empty()) {
        std::cerr << "mapupg-mkmedium: " << l_overlap << "\n";
        return 2;
    }
    // Only the folders this run builds into are checked; an option not given (empty path) is
    // skipped, and a folder that does not exist yet passes.
    for (const medium::NamedFolder& l_folder :
         {medium::NamedFolder{"--output", l_output}, {"--older-card", l_older_card}}) {
        if (!l_force && !l_folder.path.empty() && !medium::absentOrEmpty(l_folder.path)) {
            std::cerr << "mapupg-mkmedium: " << l_folder.option << ": '" << l_folder.path
                      << "' is not an empty folder; give a new or empty one, or --force to "
                         "write into it\n";
            return 2;
        }
    }

    try {
        // The sample becomes the source only when --source was not given; without --output the run
        // ends after writing it.
        if (!l_sample.empty()) {
            medium::writeSource(medium::sampleMedium(), l_sample);
            std::cout << "sample source written to " << l_sample << "\n";
            if (l_source.empty()) {
                l_source = l_sample;
            }
            if (l_output.empty()) {
                return 0;
            }
        }
        if (!l_synthetic.empty()) {
            mkmedium::writeSyntheticSource(l_synthetic, l_countries, l_size);
            std::cout << "synthetic source of " << l_countries << " countries written to "
                      << l_synthetic << "\n";
            if (l_source.empty()) {
                l_source = l_synthetic;
            }
            if (l_output.empty() && l_older_card.empty()) {
                return 0;
            }
        }
        // --older-card alone is enough here; a source is needed in every case.
        if (l_source.empty() || (l_output.empty() && l_older_card.empty())) {
            std::cerr << "mapupg-mkmedium: --source and --output are needed; see --help\n";
            return 2;
        }
        std::vector<std::string> l_warnings;
        // Warnings do not stop the build; they are printed before anything of the medium is
        // written.
        medium::Medium l_medium = medium::loadSource(l_source, l_warnings);
        for (const std::string& l_warning : l_warnings) {
            std::cerr << "mapupg-mkmedium: warning: " << l_warning << "\n";
        }
        // Module precedence: --plugin, then the source's "plugin", then the module found beside
        // this program.
        if (!l_plugin.empty()) {
            l_medium.pluginModule = l_plugin;
        } else if (l_medium.pluginModule.empty()) {
            l_medium.pluginModule = l_built_module;
        }
        // Only the medium needs a module; a run that writes just --older-card goes on without one.
        if (l_medium.pluginModule.empty() && !l_output.empty()) {
            std::cerr << "mapupg-mkmedium: no module to put on the medium: none was built or "
                         "installed beside this program; give one with --plugin FILE\n";
            return 2;
        }
        if (!l_output.empty()) {
            ProgressLine l_progress(l_quiet);
            // std::ref hands the builder this very object, so end() sees the m_open that the
            // progress calls set; a copy would leave l_progress untouched.
            medium::buildMedium(l_medium, l_output, std::ref(l_progress));
            l_progress.end();
            std::cout << "medium of " << l_medium.countries.size() << " countries written to "
                      << l_output << "\n";
        }
        if (!l_older_card.empty()) {
            // Derived from the medium after its module was chosen, so both outputs come from the
            // same loaded source.
            const medium::Medium l_older = medium::olderInstallation(l_medium);
            medium::buildCard(l_older, l_older_card);
            std::cout << "card of " << l_older.countries.size() << " older countries written to "
                      << l_older_card << "\n";
        }
    } catch (const std::exception& l_error) {
        // medium::Error names the file and the reason; the host's own errors say as much.
        std::cerr << "mapupg-mkmedium: " << l_error.what() << "\n";
        // Failures while writing exit with 1, apart from the usage errors' 2.
        return 1;
    }
    return 0;
}
