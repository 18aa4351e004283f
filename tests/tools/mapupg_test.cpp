/*
 * The bench program from the outside: its arguments and their errors, the
 * module it loads, and, on media built for the purpose, whole runs checked
 * through --json, the card checked through verify.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"

#if MAPUPG_TESTS_HAVE_MEDIUM
#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#endif

namespace {

namespace fs = std::filesystem;
using program_runner::Outcome;

/* Folders of one test: "medium" holding the module, an empty "card". */
class MapupgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string l_template = (fs::temp_directory_path() / "mapupg_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&l_template[0]));
        m_root = l_template;
        fs::create_directories(m_root / "medium");
        fs::create_directories(m_root / "card");
        fs::copy_file(UPGPLUGIN_MODULE_PATH, m_root / "medium" / "UpgPlugin.out");
    }

    void TearDown() override {
        std::error_code l_error;
        fs::remove_all(m_root, l_error);
    }

    Outcome Mapupg(const std::vector<std::string>& p_arguments) {
        return program_runner::Run(MAPUPG_PATH, p_arguments, m_root);
    }

    /* run with the test's folders and a short tick, then p_more. */
    Outcome Run(const std::string& p_command, const std::vector<std::string>& p_more) {
        std::vector<std::string> l_arguments = {
            p_command, "--medium", Path("medium"), "--card", Path("card"), "--tick-us", "20"};
        l_arguments.insert(l_arguments.end(), p_more.begin(), p_more.end());
        return Mapupg(l_arguments);
    }

    std::string Path(const std::string& p_relative) const { return (m_root / p_relative).string(); }

    bool CardIsEmpty() const { return fs::is_empty(m_root / "card"); }

    fs::path m_root;
};

TEST_F(MapupgTest, HelpExplainsEveryOption) {
    Outcome l_help = Mapupg({"--help"});
    EXPECT_EQ(0, l_help.status);
    for (const char* l_command : {"run", "list", "check", "verify", "demo"}) {
        EXPECT_NE(std::string::npos, l_help.out.find(l_command)) << l_command;
    }
    Outcome l_run = Mapupg({"run", "--help"});
    EXPECT_EQ(0, l_run.status);
    for (const char* l_option :
         {"--medium", "--card", "--unit", "--select", "--until", "--json", "--report", "--tick-us",
          "--card-capacity", "--plugin", "--cancel-at-percent", "--remove-medium-at-percent",
          "--hide-symbol"}) {
        EXPECT_NE(std::string::npos, l_run.out.find(l_option)) << l_option;
    }
    EXPECT_NE(std::string::npos, Mapupg({"demo", "--help"}).out.find("--keep"));
    EXPECT_NE(std::string::npos, Mapupg({"verify", "--help"}).out.find("--json"));
}

/* Wrong arguments: exit status 2, a message that names the argument, nothing on the card. */
TEST_F(MapupgTest, UsageErrorsNameTheArgument) {
    fs::create_directories(m_root / "file_parent");
    {
        std::ofstream l_file(m_root / "card_file");
        l_file << "a file";
    }
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    } l_cases[] = {
        {{}, "subcommand"},
        {{"fly"}, "fly"},
        {{"run", "--card", Path("card")}, "--medium"},
        {{"run", "--medium", Path("nowhere"), "--card", Path("card")}, "--medium"},
        {{"run", "--medium", Path("medium"), "--card", Path("card_file")}, "--card"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--unit", Path("card/unit")},
         "--unit"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--select", "40"}, "--select"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--select", "all,040"},
         "--select"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--tick-us", "0"},
         "--tick-us"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--until", "later"},
         "--until"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--cancel-at-percent", "101"},
         "--cancel-at-percent"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--cancel-at-percent", "5",
          "--remove-medium-at-percent", "5"},
         "--remove-medium-at-percent"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--report",
          Path("no_folder/report.html")},
         "--report"},
        {{"verify", "--medium", Path("nowhere"), "--card", Path("card")}, "--medium"},
    };
    for (const Case& l_case : l_cases) {
        std::string l_line;
        for (const std::string& l_word : l_case.arguments) {
            l_line += l_word + " ";
        }
        SCOPED_TRACE(l_line);
        Outcome l_outcome = Mapupg(l_case.arguments);
        EXPECT_EQ(2, l_outcome.status) << l_outcome.err;
        EXPECT_NE(std::string::npos, l_outcome.err.find(l_case.named)) << l_outcome.err;
        EXPECT_TRUE(CardIsEmpty());
    }
}

/* A module that cannot be used: exit status 3, the message says what to do. */
TEST_F(MapupgTest, ModuleErrorsSayWhatToDo) {
    {
        std::ofstream l_garbage(m_root / "garbage.out");
        l_garbage << "not a module";
    }
    fs::remove(m_root / "medium" / "UpgPlugin.out");
    struct Case {
        std::vector<std::string> more;
        std::vector<const char*> named;
    } l_cases[] = {
        {{}, {"UpgPlugin.out", "--plugin"}},
        {{"--plugin", Path("garbage.out")}, {"garbage.out", "--plugin"}},
        {{"--plugin", PARTIAL_MODULE_PATH}, {"upgplugin_GetInstance", "--plugin"}},
    };
    for (const Case& l_case : l_cases) {
        Outcome l_outcome = Run("run", l_case.more);
        EXPECT_EQ(3, l_outcome.status) << l_outcome.err;
        for (const char* l_text : l_case.named) {
            EXPECT_NE(std::string::npos, l_outcome.err.find(l_text)) << l_outcome.err;
        }
        EXPECT_TRUE(CardIsEmpty());
    }
}

TEST_F(MapupgTest, JsonOfARunThatEndsEarlyStillHasEveryKey) {
    Outcome l_outcome = Run("run", {"--json", "--plugin", PARTIAL_MODULE_PATH});
    EXPECT_EQ(3, l_outcome.status);
    nlohmann::ordered_json l_json = nlohmann::ordered_json::parse(l_outcome.out);
    std::vector<std::string> l_keys;
    for (auto l_item = l_json.begin(); l_item != l_json.end(); ++l_item) {
        l_keys.push_back(l_item.key());
    }
    std::vector<std::string> l_expected = {"upgrade_type", "compatibility",    "media",
                                           "upgrade",      "countries",        "selected",
                                           "progress",     "notifications",    "reboot_requested",
                                           "rebooted",     "unload_requested", "log_dir"};
    ASSERT_GE(l_keys.size(), l_expected.size());
    EXPECT_EQ(l_expected, std::vector<std::string>(l_keys.begin(), l_keys.begin() + 12));
    EXPECT_TRUE(l_json["upgrade_type"].is_null());
    EXPECT_TRUE(l_json["compatibility"].is_null());
    EXPECT_EQ(3, l_json["exit_status"]);
}

}  // namespace
