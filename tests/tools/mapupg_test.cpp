/*
 * The bench program from the outside: its arguments and their errors, the
 * module it loads, and, on media built for the purpose, whole runs checked
 * through --json, the card checked through verify.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>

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
          "--hide-symbol", "--no-verify"}) {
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

/* The sample medium with the built module, and a card holding older data. */
class MapupgMediumTest : public MapupgTest {
  protected:
    void SetUp() override {
        MapupgTest::SetUp();
        m_medium = medium::sampleMedium();
        m_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        medium::buildMedium(m_medium, Path("medium"));
        m_installed = medium::olderInstallation(m_medium);
        medium::buildCard(m_installed, Path("card"));
    }

    /* A copy of the card as it is now, to compare with later. */
    void Snapshot() { fs::copy(m_root / "card", m_root / "snapshot", fs::copy_options::recursive); }

    std::vector<std::string> ChangesSinceSnapshot(const std::string& p_relative = "") {
        std::vector<std::string> l_lines;
        for (const medium::Difference& l_difference :
             medium::compareFolders(Path("snapshot/" + p_relative), Path("card/" + p_relative))) {
            l_lines.push_back(medium::describe(l_difference));
        }
        return l_lines;
    }

    nlohmann::ordered_json Json(const Outcome& p_outcome) {
        nlohmann::ordered_json l_json =
            nlohmann::ordered_json::parse(p_outcome.out, nullptr, false);
        EXPECT_FALSE(l_json.is_discarded()) << p_outcome.out << p_outcome.err;
        return l_json;
    }

    medium::Medium m_medium;
    medium::Medium m_installed;
};

/* verify on a card as the upgrade leaves it, then with one file changed, missing or extra. */
TEST_F(MapupgMediumTest, VerifyCatchesAChangedAMissingAndAnExtraFile) {
    const medium::Country& l_country = m_medium.countries.front();
    std::string l_folder = "card/MAPPE/" + l_country.cid + "/";
    std::string l_file = l_country.files.front().name;
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string named;
    } l_cases[] = {
        {"faithful", [] {}, ""},
        {"changed",
         [&] {
             std::ofstream l_out(Path(l_folder + l_file), std::ios::app);
             l_out << "changed";
         },
         l_file},
        {"missing", [&] { fs::remove(Path(l_folder + l_file)); }, l_file},
        {"extra",
         [&] {
             std::ofstream l_out(Path(l_folder + "EXTRA.DAT"));
             l_out << "extra";
         },
         "EXTRA.DAT"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.what);
        fs::remove_all(m_root / "card");
        medium::buildCard(m_medium, Path("card"));
        l_case.damage();
        Outcome l_outcome = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
        if (l_case.named.empty()) {
            EXPECT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
            continue;
        }
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        EXPECT_NE(std::string::npos, l_outcome.out.find(l_case.named)) << l_outcome.out;
        nlohmann::ordered_json l_json =
            Json(Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card"), "--json"}));
        EXPECT_FALSE(l_json["faithful"].get<bool>());
        EXPECT_FALSE(l_json["differences"].empty());
    }
}

TEST_F(MapupgMediumTest, FullRunReportsEveryFieldAndLeavesAFaithfulCard) {
    Outcome l_outcome = Run("run", {"--json", "--unit", Path("unit")});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    EXPECT_EQ(0x20001, l_json["upgrade_type"]);
    EXPECT_EQ(5, l_json["compatibility"]);
    EXPECT_EQ(1, l_json["media"]);
    EXPECT_EQ(1, l_json["upgrade"]);

    ASSERT_EQ(m_medium.countries.size(), l_json["countries"].size());
    std::vector<std::string> l_offered;
    for (const auto& l_entry : l_json["countries"]) {
        std::string l_cid = l_entry["cid"];
        l_offered.push_back(l_cid);
        SCOPED_TRACE(l_cid);
        auto l_new = std::find_if(m_medium.countries.begin(), m_medium.countries.end(),
                                  [&](const medium::Country& p_c) { return p_c.cid == l_cid; });
        ASSERT_NE(m_medium.countries.end(), l_new);
        auto l_old = std::find_if(m_installed.countries.begin(), m_installed.countries.end(),
                                  [&](const medium::Country& p_c) { return p_c.cid == l_cid; });
        EXPECT_EQ(l_new->name, l_entry["name"]);
        EXPECT_EQ(l_new->version + "." + l_new->release, l_entry["version"]);
        EXPECT_EQ(
            l_old == m_installed.countries.end() ? "." : l_old->version + "." + l_old->release,
            l_entry["old_version"]);
        EXPECT_GT(l_entry["size"].get<long long>(), 0);
        EXPECT_EQ(l_old != m_installed.countries.end(), l_entry["old_size"].get<long long>() > 0);
    }
    EXPECT_EQ(l_offered, l_json["selected"].get<std::vector<std::string>>());

    ASSERT_FALSE(l_json["progress"].empty());
    for (const auto& l_pair : l_json["progress"]) {
        EXPECT_GE(l_pair[0].get<int>(), -1);
        EXPECT_LE(l_pair[0].get<int>(), 100);
        EXPECT_GE(l_pair[1].get<int>(), 0);
        EXPECT_LE(l_pair[1].get<int>(), static_cast<int>(l_offered.size()));
    }
    std::vector<std::string> l_notifications = l_json["notifications"];
    ASSERT_FALSE(l_notifications.empty());
    EXPECT_EQ("EndOfUpgrade", l_notifications.back());
    EXPECT_EQ(l_notifications.end(), std::find(l_notifications.begin(), l_notifications.end(),
                                               "UpgradeAbortedByExtraction"));
    EXPECT_FALSE(l_json["reboot_requested"].get<bool>());
    EXPECT_FALSE(l_json["rebooted"].get<bool>());
    EXPECT_TRUE(l_json["unload_requested"].get<bool>());
    EXPECT_EQ(Path("unit/SYSTEM_TMP_DATA/spy/UPG"), l_json["log_dir"]);
    EXPECT_TRUE(fs::exists(Path("unit/SYSTEM_TMP_DATA/spy/UPG/UPG_history.txt")));
    EXPECT_TRUE(l_json["verify"]["faithful"].get<bool>()) << l_json["verify"].dump();

    Outcome l_verify = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
    EXPECT_EQ(0, l_verify.status) << l_verify.out;
}

TEST_F(MapupgMediumTest, UntilCompatibilityRunsStepOneOnly) {
    Snapshot();
    Outcome l_outcome = Run("run", {"--json", "--until", "compatibility", "--select", "002"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    EXPECT_EQ(5, l_json["compatibility"]);
    EXPECT_TRUE(l_json["media"].is_null());
    EXPECT_TRUE(l_json["upgrade"].is_null());
    EXPECT_EQ(std::vector<std::string>{"002"}, l_json["selected"].get<std::vector<std::string>>());
    EXPECT_TRUE(l_json["progress"].empty());
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
}

/* A CID the medium does not offer: exit status 2 before any step writes to the card. */
TEST_F(MapupgMediumTest, SelectingACountryNotOfferedIsAUsageError) {
    Snapshot();
    Outcome l_outcome = Mapupg({"run", "--medium", Path("medium"), "--card", Path("card") + "/",
                                "--tick-us", "20", "--select", "002,099"});
    EXPECT_EQ(2, l_outcome.status) << l_outcome.out << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("--select")) << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("099")) << l_outcome.err;
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
    /* The card given as "card/": the unit folder is still its neighbour. */
    EXPECT_TRUE(fs::is_directory(m_root / "card.unit/SYSTEM_TMP_DATA"));
}

/* list and check are dry runs: even what step 1 would clear up stays on the card. */
TEST_F(MapupgMediumTest, ListAndCheckNeverWriteTheCard) {
    fs::create_directories(m_root / "card/MAPPE/TEMP_002");
    {
        std::ofstream l_out(m_root / "card/MAPPE/TEMP_002/LEFT.DAT");
        l_out << "left over";
    }
    Snapshot();
    Outcome l_list = Run("list", {});
    EXPECT_EQ(0, l_list.status) << l_list.out << l_list.err;
    for (const medium::Country& l_country : m_medium.countries) {
        EXPECT_NE(std::string::npos, l_list.out.find(l_country.cid + "  " + l_country.name))
            << l_list.out;
    }
    EXPECT_NE(std::string::npos, l_list.out.find("result 5: compatible")) << l_list.out;
    Outcome l_check = Run("check", {"--json"});
    EXPECT_EQ(0, l_check.status) << l_check.out << l_check.err;
    EXPECT_EQ(1, Json(l_check)["media"]);
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
}

/* A fault at the first progress report of step 3: the country being installed keeps its old
   data. */
TEST_F(MapupgMediumTest, CancelAndRemovalLeaveTheCountryBeingInstalledUnchanged) {
    struct Case {
        const char* option;
        int result;
    } l_cases[] = {{"--cancel-at-percent", 2}, {"--remove-medium-at-percent", 3}};
    const std::string l_cid = m_installed.countries.front().cid;
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.option);
        fs::remove_all(m_root / "card");
        fs::remove_all(m_root / "snapshot");
        medium::buildCard(m_installed, Path("card"));
        Snapshot();
        Outcome l_outcome = Run("run", {"--json", "--select", l_cid, l_case.option, "0"});
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        nlohmann::ordered_json l_json = Json(l_outcome);
        EXPECT_EQ(l_case.result, l_json["upgrade"]);
        EXPECT_TRUE(l_json["verify"].is_null());
        EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot("MAPPE/" + l_cid));
    }
}

/* A medium of another continent replaces the whole cartography and reboots the unit at the end. */
TEST_F(MapupgMediumTest, ContinentChangeEndsInARecordedReboot) {
    medium::Medium l_other;
    medium::Country l_country;
    l_country.cid = "025";
    l_country.name = "ELSEWHERE";
    l_country.files = {{"ROADS.DAT", "roads elsewhere\n", ""}};
    l_other.countries = {l_country};
    ASSERT_NE(medium::continentOf(m_medium), medium::continentOf(l_other));
    fs::remove_all(m_root / "card");
    medium::buildCard(l_other, Path("card"));
    Outcome l_outcome = Run("run", {"--json"});
    EXPECT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    EXPECT_TRUE(l_json["reboot_requested"].get<bool>());
    EXPECT_TRUE(l_json["rebooted"].get<bool>());
    std::vector<std::string> l_notifications = l_json["notifications"];
    EXPECT_NE(l_notifications.end(), std::find(l_notifications.begin(), l_notifications.end(),
                                               "PluginWantToRebootSystem"));
    EXPECT_FALSE(fs::exists(m_root / "card/MAPPE/025"));
}

/* A medium written by mapupg-mkmedium from its sample source passes check. */
TEST_F(MapupgTest, MediumBuiltByMkmediumPassesCheck) {
    fs::remove_all(m_root / "medium");
    Outcome l_built = program_runner::Run(MKMEDIUM_PATH,
                                          {"--write-sample", Path("source"), "--output",
                                           Path("medium"), "--plugin", UPGPLUGIN_MODULE_PATH, "-q"},
                                          m_root);
    ASSERT_EQ(0, l_built.status) << l_built.out << l_built.err;
    Outcome l_check = Run("check", {"--json"});
    EXPECT_EQ(0, l_check.status) << l_check.out << l_check.err;
    nlohmann::ordered_json l_json = nlohmann::ordered_json::parse(l_check.out);
    EXPECT_EQ(5, l_json["compatibility"]);
    EXPECT_EQ(1, l_json["media"]);
    EXPECT_FALSE(l_json["countries"].empty());
}

/* A synthetic medium and its older card, as the benchmarks build them: the run
   with --no-verify upgrades without checking the card, which then verifies. */
TEST_F(MapupgTest, SyntheticMediumUpgradesItsOlderCardWithoutVerifying) {
    fs::remove_all(m_root / "medium");
    fs::remove_all(m_root / "card");
    Outcome l_built = program_runner::Run(
        MKMEDIUM_PATH,
        {"--write-synthetic", Path("source"), "--countries", "3", "--size", "600K", "--output",
         Path("medium"), "--plugin", UPGPLUGIN_MODULE_PATH, "--older-card", Path("card"), "-q"},
        m_root);
    ASSERT_EQ(0, l_built.status) << l_built.out << l_built.err;
    Outcome l_outcome = Run("run", {"--no-verify", "--json"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = nlohmann::ordered_json::parse(l_outcome.out);
    EXPECT_EQ(1, l_json["upgrade"]);
    EXPECT_TRUE(l_json["verify"].is_null()) << l_json["verify"].dump();
    EXPECT_EQ(3u, l_json["selected"].size());
    Outcome l_verify = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
    EXPECT_EQ(0, l_verify.status) << l_verify.out;
    EXPECT_FALSE(fs::exists(m_root / "card/MAPPE/002/OBSOLETE.DAT"));
}

/* A step still running at the timeout (one-second ticks make step 3 wait minutes): exit status 3
   and a message that says what to do, without waiting for the plugin. */
TEST_F(MapupgMediumTest, AStepThatDoesNotEndInTimeEndsTheRun) {
    Outcome l_outcome = Mapupg({"run", "--medium", Path("medium"), "--card", Path("card"),
                                "--tick-us", "1000000", "--step-timeout", "1"});
    EXPECT_EQ(3, l_outcome.status) << l_outcome.out << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("did not end within 1 s")) << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("--step-timeout")) << l_outcome.err;
}

/* The README's main job: a sample upgrade, verified, with a self-contained report. */
TEST_F(MapupgTest, DemoUpgradesVerifiesAndReports) {
    Outcome l_outcome = Mapupg({"demo", "--keep", Path("demo"), "--tick-us", "20"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.out.find("faithful")) << l_outcome.out;
    EXPECT_NE(std::string::npos, l_outcome.out.find(Path("demo/report.html"))) << l_outcome.out;
    std::string l_page = program_runner::ReadAll(m_root / "demo/report.html");
    for (const char* l_part : {"<svg", "<polyline class=\"country\"", "class=\"step\"",
                               "faithful upgrade", "Step log", "EndOfUpgradeTask"}) {
        EXPECT_NE(std::string::npos, l_page.find(l_part)) << l_part;
    }
    for (const char* l_fetch : {"<script", "<link", "src=", "@import", "url("}) {
        EXPECT_EQ(std::string::npos, l_page.find(l_fetch)) << l_fetch;
    }
}

}  // namespace
