/*
 * The bench program from the outside: its arguments and their errors, the
 * module it loads, and, on media built for the purpose, whole runs checked
 * through --json, the card checked through verify.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"
#include "temp_folder.h"

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>

namespace {

namespace fs = std::filesystem;
using program_runner::Outcome;

/* Folders of one test: "medium" holding the module, an empty "card". */
class MapupgTest : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary root with a "medium" folder holding only the module, copied
    // as UpgPlugin.out, and an empty "card"; MapupgMediumTest adds the map data.
    void SetUp() override {
        ASSERT_TRUE(m_temp.Make("mapupg"));
        m_root = m_temp.Path();
        fs::create_directories(m_root / "medium");
        fs::create_directories(m_root / "card");
        // copy_file refuses an existing target, which cannot be there in a new temporary folder.
        fs::copy_file(UPGPLUGIN_MODULE_PATH, m_root / "medium" / "UpgPlugin.out");
    }

    // Runs the program with the test's root as its working folder and returns its exit status and
    // both output streams.
    Outcome Mapupg(const std::vector<std::string>& p_arguments) {
        return program_runner::Run(MAPUPG_PATH, p_arguments, m_root);
    }

    /* run with the test's folders and a short tick, then p_more. */
    Outcome Run(const std::string& p_command, const std::vector<std::string>& p_more) {
        // The fixed arguments come first, so p_more adds options after them; the 20 us tick keeps
        // the plugin's steps short.
        std::vector<std::string> l_arguments = {
            p_command, "--medium", Path("medium"), "--card", Path("card"), "--tick-us", "20"};
        l_arguments.insert(l_arguments.end(), p_more.begin(), p_more.end());
        return Mapupg(l_arguments);
    }

    // Path("") yields the root with a trailing separator, which the usage tests pass as a folder
    // where a file is wanted.
    std::string Path(const std::string& p_relative) const { return (m_root / p_relative).string(); }

    // Usage and module errors must leave the card without any entry.
    bool CardIsEmpty() const { return fs::is_empty(m_root / "card"); }

    TempFolder m_temp;
    fs::path m_root;
};

TEST_F(MapupgTest, HelpExplainsEveryOption) {
    Outcome l_help = Mapupg({"--help"});
    EXPECT_EQ(0, l_help.status);
    // The top-level help names each subcommand.
    for (const char* l_command : {"run", "list", "check", "verify", "demo"}) {
        EXPECT_NE(std::string::npos, l_help.out.find(l_command)) << l_command;
    }
    // Each command's own help lists its options, and is checked separately from the top-level
    // help.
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
        // A plain file to pass where --card wants a folder.
        std::ofstream l_file(m_root / "card_file");
        l_file << "a file";
    }
    // Each case holds the arguments and a text the error message must contain, usually the option
    // at fault.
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
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--report", Path("")},
         "is a folder"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--card-capacity",
          "18446744073709551616"},
         "--card-capacity"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--card-capacity",
          "9223372036854775808"},
         "--card-capacity"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--card-capacity=-1"},
         "--card-capacity"},
        {{"run", "--medium", Path("medium"), "--card", Path("card"), "--card-capacity", "4G"},
         "--card-capacity"},
        {{"verify", "--medium", Path("nowhere"), "--card", Path("card")}, "--medium"},
    };
    // Joins the arguments into one line to label failures.
    for (const Case& l_case : l_cases) {
        std::string l_line;
        for (const std::string& l_word : l_case.arguments) {
            l_line += l_word + " ";
        }
        SCOPED_TRACE(l_line);
        Outcome l_outcome = Mapupg(l_case.arguments);
        // Every wrong argument gives status 2: a missing option, a path of the wrong kind, a bad
        // value such as a two-digit CID or a zero tick, or a conflict such as cancel and removal
        // at once.
        EXPECT_EQ(2, l_outcome.status) << l_outcome.err;
        EXPECT_NE(std::string::npos, l_outcome.err.find(l_case.named)) << l_outcome.err;
        // Checked after each case, so the arguments must be rejected before anything is written to
        // the card.
        EXPECT_TRUE(CardIsEmpty());
    }
}

/* A module that cannot be used: exit status 3, the message says what to do. */
TEST_F(MapupgTest, ModuleErrorsSayWhatToDo) {
    {
        // A file that is not a loadable module.
        std::ofstream l_garbage(m_root / "garbage.out");
        l_garbage << "not a module";
    }
    // With the copied module gone, the medium offers none, which is the first case.
    fs::remove(m_root / "medium" / "UpgPlugin.out");
    // Each case names the texts the message must hold: the module's name and --plugin, and for the
    // partial module the entry point it lacks.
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
        // Status 3 marks a module that could not be used, apart from the usage errors at 2.
        EXPECT_EQ(3, l_outcome.status) << l_outcome.err;
        for (const char* l_text : l_case.named) {
            EXPECT_NE(std::string::npos, l_outcome.err.find(l_text)) << l_outcome.err;
        }
        EXPECT_TRUE(CardIsEmpty());
    }
}

TEST_F(MapupgTest, JsonOfARunThatEndsEarlyStillHasEveryKey) {
    // The partial module cannot be used, so the run ends with status 3 before any step.
    Outcome l_outcome = Run("run", {"--json", "--plugin", PARTIAL_MODULE_PATH});
    EXPECT_EQ(3, l_outcome.status);
    // parse throws on output that is not one JSON document, which fails the test.
    nlohmann::ordered_json l_json = nlohmann::ordered_json::parse(l_outcome.out);
    std::vector<std::string> l_keys;
    // ordered_json keeps the keys in the order the program wrote them.
    for (auto l_item = l_json.begin(); l_item != l_json.end(); ++l_item) {
        l_keys.push_back(l_item.key());
    }
    std::vector<std::string> l_expected = {"upgrade_type", "compatibility",    "media",
                                           "upgrade",      "countries",        "selected",
                                           "progress",     "notifications",    "reboot_requested",
                                           "rebooted",     "unload_requested", "log_dir"};
    // Only the first twelve keys are fixed; any later ones may vary.
    ASSERT_GE(l_keys.size(), l_expected.size());
    EXPECT_EQ(l_expected, std::vector<std::string>(l_keys.begin(), l_keys.begin() + 12));
    // Steps that never ran are present as null, not missing.
    EXPECT_TRUE(l_json["upgrade_type"].is_null());
    EXPECT_TRUE(l_json["compatibility"].is_null());
    // The object repeats the process's exit status.
    EXPECT_EQ(3, l_json["exit_status"]);
}

/* The sample medium with the built module, and a card holding older data. */
class MapupgMediumTest : public MapupgTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first, so the medium folder already holds the copied module when the
        // sample medium is built into it.
        MapupgTest::SetUp();
        m_medium = medium::sampleMedium();
        m_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        medium::buildMedium(m_medium, Path("medium"));
        // The card gets an older installation derived from the same medium.
        m_installed = medium::olderInstallation(m_medium);
        medium::buildCard(m_installed, Path("card"));
    }

    /* A copy of the card as it is now, to compare with later. */
    void Snapshot() { fs::copy(m_root / "card", m_root / "snapshot", fs::copy_options::recursive); }

    // Lists each difference between the snapshot and the card, or between one subfolder of each;
    // an empty list means unchanged. Snapshot must have been taken first.
    std::vector<std::string> ChangesSinceSnapshot(const std::string& p_relative = "") {
        std::vector<std::string> l_lines;
        for (const medium::Difference& l_difference :
             medium::compareFolders(Path("snapshot/" + p_relative), Path("card/" + p_relative))) {
            l_lines.push_back(medium::describe(l_difference));
        }
        return l_lines;
    }

    // Parses without exceptions: output that is not JSON gives a discarded value, reported with
    // both streams.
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
    // The first country of the medium and the first of its files are the ones damaged.
    const medium::Country& l_country = m_medium.countries.front();
    std::string l_folder = "card/MAPPE/" + l_country.cid + "/";
    std::string l_file = l_country.files.front().name;
    // An empty named means the card must verify as faithful; otherwise it is the file the output
    // must mention.
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string named;
    } l_cases[] = {
        {"faithful", [] {}, ""},
        {"changed",
         [&] {
             // Appending changes the file's content but keeps its name.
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
        // The card is rebuilt from the new medium itself, so undamaged it matches, and each damage
        // is the only difference.
        fs::remove_all(m_root / "card");
        medium::buildCard(m_medium, Path("card"));
        l_case.damage();
        Outcome l_outcome = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
        // The faithful case only checks status 0.
        if (l_case.named.empty()) {
            EXPECT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
            continue;
        }
        // Status 1 for a card that differs, with the file named on standard output.
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        EXPECT_NE(std::string::npos, l_outcome.out.find(l_case.named)) << l_outcome.out;
        // A second verify with --json must report faithful false and list the differences.
        nlohmann::ordered_json l_json =
            Json(Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card"), "--json"}));
        EXPECT_FALSE(l_json["faithful"].get<bool>());
        EXPECT_FALSE(l_json["differences"].empty());
    }
}

TEST_F(MapupgMediumTest, FullRunReportsEveryFieldAndLeavesAFaithfulCard) {
    // --unit places the unit folder, where the log is written, under the root.
    Outcome l_outcome = Run("run", {"--json", "--unit", Path("unit")});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    // The numeric results of steps 1 to 3; their names are checked further down.
    EXPECT_EQ(0x20001, l_json["upgrade_type"]);
    EXPECT_EQ(5, l_json["compatibility"]);
    EXPECT_EQ(1, l_json["media"]);
    EXPECT_EQ(1, l_json["upgrade"]);

    // One entry per country on the medium.
    ASSERT_EQ(m_medium.countries.size(), l_json["countries"].size());
    std::vector<std::string> l_offered;
    for (const auto& l_entry : l_json["countries"]) {
        std::string l_cid = l_entry["cid"];
        l_offered.push_back(l_cid);
        SCOPED_TRACE(l_cid);
        // Each listed CID must be one of the medium's.
        auto l_new = std::find_if(m_medium.countries.begin(), m_medium.countries.end(),
                                  [&](const medium::Country& p_c) { return p_c.cid == l_cid; });
        ASSERT_NE(m_medium.countries.end(), l_new);
        // A country missing from the older installation has no old version and no old size.
        auto l_old = std::find_if(m_installed.countries.begin(), m_installed.countries.end(),
                                  [&](const medium::Country& p_c) { return p_c.cid == l_cid; });
        EXPECT_EQ(l_new->name, l_entry["name"]);
        // The version shown is version and release joined by a dot.
        EXPECT_EQ(l_new->version + "." + l_new->release, l_entry["version"]);
        if (l_old == m_installed.countries.end()) {
            EXPECT_TRUE(l_entry["old_version"].is_null()) << l_entry.dump();
        } else {
            EXPECT_EQ(l_old->version + "." + l_old->release, l_entry["old_version"]);
        }
        EXPECT_GT(l_entry["size"].get<long long>(), 0);
        // old_size is positive exactly when the card held the country before.
        EXPECT_EQ(l_old != m_installed.countries.end(), l_entry["old_size"].get<long long>() > 0);
    }
    // Without --select every offered country is selected, in the order offered.
    EXPECT_EQ(l_offered, l_json["selected"].get<std::vector<std::string>>());

    EXPECT_EQ("compatible", l_json["compatibility_name"]);
    EXPECT_EQ("intact", l_json["media_name"]);
    EXPECT_EQ("ok", l_json["upgrade_name"]);
    EXPECT_TRUE(l_json["error"].is_null());

    /* The plugin installs the countries in the order of its list, positions from 0: each
       report names the country of its position. */
    ASSERT_FALSE(l_json["progress"].empty());
    // Consecutive records of one country are folded, so l_reported lists the countries in the
    // order their reports began.
    std::vector<std::string> l_reported;
    for (const auto& l_record : l_json["progress"]) {
        // Each record is [percent, position, cid].
        ASSERT_EQ(3u, l_record.size()) << l_record.dump();
        // The raw percentage may be -1, so the range allowed here runs from -1 to 100.
        EXPECT_GE(l_record[0].get<int>(), -1);
        EXPECT_LE(l_record[0].get<int>(), 100);
        int l_position = l_record[1].get<int>();
        ASSERT_GE(l_position, 0);
        ASSERT_LT(l_position, static_cast<int>(l_offered.size()));
        EXPECT_EQ(l_offered[static_cast<size_t>(l_position)], l_record[2]) << l_record.dump();
        if (l_reported.empty() || l_reported.back() != l_record[2]) {
            l_reported.push_back(l_record[2]);
        }
    }
    // Each country's reports form one unbroken run, in list order: a country reported again later
    // would appear twice.
    EXPECT_EQ(l_offered, l_reported);
    ASSERT_EQ(l_offered.size(), l_json["outcomes"].size());
    // Every outcome must be installed, with no TEMP folder left.
    for (const auto& l_outcome : l_json["outcomes"]) {
        EXPECT_EQ("installed", l_outcome["outcome"]) << l_outcome.dump();
        EXPECT_FALSE(l_outcome["temp_left"].get<bool>());
    }
    EXPECT_EQ(Path("medium"), l_json["medium_dir"]);
    EXPECT_EQ(Path("card"), l_json["card_dir"]);
    EXPECT_EQ(Path("unit"), l_json["unit_dir"]);
    // No --report was given, so the key is null.
    EXPECT_TRUE(l_json["report"].is_null());
    std::vector<std::string> l_notifications = l_json["notifications"];
    ASSERT_FALSE(l_notifications.empty());
    // EndOfUpgrade is the last notification, and no extraction abort was announced.
    EXPECT_EQ("EndOfUpgrade", l_notifications.back());
    EXPECT_EQ(l_notifications.end(), std::find(l_notifications.begin(), l_notifications.end(),
                                               "UpgradeAbortedByExtraction"));
    EXPECT_FALSE(l_json["reboot_requested"].get<bool>());
    EXPECT_FALSE(l_json["rebooted"].get<bool>());
    // The plugin asked to be unloaded but not to reboot.
    EXPECT_TRUE(l_json["unload_requested"].get<bool>());
    // The log folder lies in the unit folder given by --unit and holds the history file.
    EXPECT_EQ(Path("unit/SYSTEM_TMP_DATA/spy/UPG"), l_json["log_dir"]);
    EXPECT_TRUE(fs::exists(Path("unit/SYSTEM_TMP_DATA/spy/UPG/UPG_history.txt")));
    // The run's own card check found the card faithful; verify run separately must agree.
    EXPECT_TRUE(l_json["verify"]["faithful"].get<bool>()) << l_json["verify"].dump();

    Outcome l_verify = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
    EXPECT_EQ(0, l_verify.status) << l_verify.out;
}

TEST_F(MapupgMediumTest, UntilCompatibilityRunsStepOneOnly) {
    // The snapshot lets the test prove the run wrote nothing to the card.
    Snapshot();
    Outcome l_outcome = Run("run", {"--json", "--until", "compatibility", "--select", "002"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    EXPECT_EQ(5, l_json["compatibility"]);
    // Steps 2 and 3 did not run, so their results are null and no progress was recorded.
    EXPECT_TRUE(l_json["media"].is_null());
    EXPECT_TRUE(l_json["upgrade"].is_null());
    EXPECT_EQ(std::vector<std::string>{"002"}, l_json["selected"].get<std::vector<std::string>>());
    EXPECT_TRUE(l_json["progress"].empty());
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
}

/* A CID the medium does not offer: exit status 2 before any step writes to the card. */
TEST_F(MapupgMediumTest, SelectingACountryNotOfferedIsAUsageError) {
    Snapshot();
    // The card is given with a trailing slash.
    Outcome l_outcome = Mapupg({"run", "--medium", Path("medium"), "--card", Path("card") + "/",
                                "--tick-us", "20", "--select", "002,099"});
    // A CID that is well formed but not offered is still a usage error, named with the option.
    EXPECT_EQ(2, l_outcome.status) << l_outcome.out << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("--select")) << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("099")) << l_outcome.err;
    // Nothing was written to the card.
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
    /* The card given as "card/": the unit folder is still its neighbour. */
    EXPECT_TRUE(fs::is_directory(m_root / "card.unit/SYSTEM_TMP_DATA"));
}

/* list and check are dry runs: even what step 1 would clear up stays on the card. */
TEST_F(MapupgMediumTest, ListAndCheckNeverWriteTheCard) {
    // A leftover TEMP_002 folder, which step 1 of a real run would clear, made before the
    // snapshot.
    fs::create_directories(m_root / "card/MAPPE/TEMP_002");
    {
        std::ofstream l_out(m_root / "card/MAPPE/TEMP_002/LEFT.DAT");
        l_out << "left over";
    }
    Snapshot();
    Outcome l_list = Run("list", {});
    EXPECT_EQ(0, l_list.status) << l_list.out << l_list.err;
    for (const medium::Country& l_country : m_medium.countries) {
        // list prints each country as its CID, two spaces and its name.
        EXPECT_NE(std::string::npos, l_list.out.find(l_country.cid + "  " + l_country.name))
            << l_list.out;
    }
    // list also shows step 1's result with its name.
    EXPECT_NE(std::string::npos, l_list.out.find("result 5: compatible")) << l_list.out;
    Outcome l_check = Run("check", {"--json"});
    EXPECT_EQ(0, l_check.status) << l_check.out << l_check.err;
    EXPECT_EQ(1, Json(l_check)["media"]);
    // Neither list nor check changed the card, the leftover folder included.
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
}

/* A fault at the first progress report of step 3: the country being installed keeps its old
   data. */
TEST_F(MapupgMediumTest, CancelAndRemovalLeaveTheCountryBeingInstalledUnchanged) {
    // The option and the upgrade result it must produce: 2 for the cancel, 3 for the pulled
    // medium.
    struct Case {
        const char* option;
        int result;
    } l_cases[] = {{"--cancel-at-percent", 2}, {"--remove-medium-at-percent", 3}};
    // The first country of the older installation, so it has old data to keep.
    const std::string l_cid = m_installed.countries.front().cid;
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.option);
        // Card and snapshot are rebuilt for each case; the previous snapshot is removed first so
        // Snapshot copies into an empty place.
        fs::remove_all(m_root / "card");
        fs::remove_all(m_root / "snapshot");
        medium::buildCard(m_installed, Path("card"));
        Snapshot();
        // At 0 % the fault strikes at the first progress report of step 3.
        Outcome l_outcome = Run("run", {"--json", "--select", l_cid, l_case.option, "0"});
        // Status 1 for a failed upgrade.
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        nlohmann::ordered_json l_json = Json(l_outcome);
        EXPECT_EQ(l_case.result, l_json["upgrade"]);
        // No card check follows a failed upgrade.
        EXPECT_TRUE(l_json["verify"].is_null());
        // Only this country's folder is compared, and nothing in it may have changed.
        EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot("MAPPE/" + l_cid));
    }
}

/* A medium of another continent replaces the whole cartography and reboots the unit at the end. */
TEST_F(MapupgMediumTest, ContinentChangeEndsInARecordedReboot) {
    // A medium of one country, 025, whose continent differs from the sample's, as the assertion
    // checks.
    medium::Medium l_other;
    medium::Country l_country;
    l_country.cid = "025";
    l_country.name = "ELSEWHERE";
    l_country.files = {{"ROADS.DAT", "roads elsewhere\n", ""}};
    l_other.countries = {l_country};
    ASSERT_NE(medium::continentOf(m_medium), medium::continentOf(l_other));
    fs::remove_all(m_root / "card");
    // The card holds the other continent's data, and the run then uses the sample medium.
    medium::buildCard(l_other, Path("card"));
    Outcome l_outcome = Run("run", {"--json"});
    EXPECT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = Json(l_outcome);
    // The plugin asked for a reboot, and the run recorded one.
    EXPECT_TRUE(l_json["reboot_requested"].get<bool>());
    EXPECT_TRUE(l_json["rebooted"].get<bool>());
    std::vector<std::string> l_notifications = l_json["notifications"];
    EXPECT_NE(l_notifications.end(), std::find(l_notifications.begin(), l_notifications.end(),
                                               "PluginWantToRebootSystem"));
    // The card's cartography was replaced, so 025's folder is gone.
    EXPECT_FALSE(fs::exists(m_root / "card/MAPPE/025"));
    std::string l_notes = l_json["notes"].dump();
    EXPECT_NE(std::string::npos, l_notes.find("deletes the whole cartography")) << l_notes;
    /* The deletion reports at position 0 before the first country: those records name no
       country, every later one names the country of its position. */
    std::vector<std::string> l_selected = l_json["selected"];
    // Set by the first record that names a country; every record from there on must name the
    // selected country at its position.
    bool l_countries_begun = false;
    for (const auto& l_record : l_json["progress"]) {
        l_countries_begun = l_countries_begun || !l_record[2].is_null();
        if (l_countries_begun) {
            EXPECT_EQ(l_selected.at(l_record[1].get<size_t>()), l_record[2]) << l_record.dump();
        }
    }
    // The first record belongs to the deletion and names no country.
    EXPECT_TRUE(l_json["progress"].front()[2].is_null()) << l_json["progress"].dump();
    /* The first country's own reports are its, not the deletion's. */
    auto l_first =
        std::find_if(l_json["progress"].begin(), l_json["progress"].end(),
                     [](const nlohmann::ordered_json& p_record) { return !p_record[2].is_null(); });
    // At least one record names a country, and the first such record names the first selected
    // country.
    ASSERT_NE(l_json["progress"].end(), l_first);
    EXPECT_EQ(l_selected.front(), (*l_first)[2]) << l_json["progress"].dump();
}

/* A medium written by mapupg-mkmedium from its sample source passes check. */
TEST_F(MapupgTest, MediumBuiltByMkmediumPassesCheck) {
    // mkmedium writes its sample source to "source" and the medium in place of the fixture's.
    fs::remove_all(m_root / "medium");
    Outcome l_built = program_runner::Run(MKMEDIUM_PATH,
                                          {"--write-sample", Path("source"), "--output",
                                           Path("medium"), "--plugin", UPGPLUGIN_MODULE_PATH, "-q"},
                                          m_root);
    ASSERT_EQ(0, l_built.status) << l_built.out << l_built.err;
    // check must give step 1 result 5 and step 2 result 1, the results named compatible and intact
    // in the full run.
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
    // mkmedium builds both the medium and its older card, so the fixture's folders are removed
    // first.
    fs::remove_all(m_root / "medium");
    fs::remove_all(m_root / "card");
    Outcome l_built = program_runner::Run(
        MKMEDIUM_PATH,
        {"--write-synthetic", Path("source"), "--countries", "3", "--size", "600K", "--output",
         Path("medium"), "--plugin", UPGPLUGIN_MODULE_PATH, "--older-card", Path("card"), "-q"},
        m_root);
    ASSERT_EQ(0, l_built.status) << l_built.out << l_built.err;
    // --no-verify skips the card check, so verify is null; verify is then run on its own.
    Outcome l_outcome = Run("run", {"--no-verify", "--json"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    nlohmann::ordered_json l_json = nlohmann::ordered_json::parse(l_outcome.out);
    EXPECT_EQ(1, l_json["upgrade"]);
    EXPECT_TRUE(l_json["verify"].is_null()) << l_json["verify"].dump();
    EXPECT_EQ(3u, l_json["selected"].size());
    Outcome l_verify = Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
    EXPECT_EQ(0, l_verify.status) << l_verify.out;
    // No OBSOLETE.DAT remains in 002's folder after the upgrade.
    EXPECT_FALSE(fs::exists(m_root / "card/MAPPE/002/OBSOLETE.DAT"));
}

/* A step still running at the timeout (one-second ticks make step 3 wait minutes): exit status 3
   and a message that says what to do, without waiting for the plugin. */
TEST_F(MapupgMediumTest, AStepThatDoesNotEndInTimeEndsTheRun) {
    // One-second ticks with a one-second step timeout.
    Outcome l_outcome = Mapupg({"run", "--medium", Path("medium"), "--card", Path("card"),
                                "--tick-us", "1000000", "--step-timeout", "1"});
    // Status 3, and the message names the limit and the option.
    EXPECT_EQ(3, l_outcome.status) << l_outcome.out << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("did not end within 1 s")) << l_outcome.err;
    EXPECT_NE(std::string::npos, l_outcome.err.find("--step-timeout")) << l_outcome.err;
}

/* The README's main job: a sample upgrade, verified, with a self-contained report. */
TEST_F(MapupgTest, DemoUpgradesVerifiesAndReports) {
    // --keep names the folder where the demo leaves its files; the report is expected at
    // demo/report.html.
    Outcome l_outcome = Mapupg({"demo", "--keep", Path("demo"), "--tick-us", "20"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    // The output reports the card faithful and names the report's path.
    EXPECT_NE(std::string::npos, l_outcome.out.find("faithful")) << l_outcome.out;
    EXPECT_NE(std::string::npos, l_outcome.out.find(Path("demo/report.html"))) << l_outcome.out;
    std::string l_page = program_runner::ReadAll(m_root / "demo/report.html");
    // The page holds the plot, the country lines, the step marks, the verify verdict and the step
    // log.
    for (const char* l_part : {"<svg", "<polyline class=\"country\"", "class=\"step\"",
                               "faithful upgrade", "Step log", "EndOfUpgradeTask"}) {
        EXPECT_NE(std::string::npos, l_page.find(l_part)) << l_part;
    }
    // The page must hold none of these, so it needs nothing fetched to display.
    for (const char* l_fetch : {"<script", "<link", "src=", "@import", "url("}) {
        EXPECT_EQ(std::string::npos, l_page.find(l_fetch)) << l_fetch;
    }
}

/* A script gets one object on every exit, wrong arguments included. */
TEST_F(MapupgTest, UsageErrorsWithJsonStillPrintOneObject) {
    // Each case: arguments with --json or --json-lines, and the text the error must contain.
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    } l_cases[] = {
        {{"fly", "--json"}, "fly"},
        {{"run", "--json", "--card", Path("card")}, "--medium"},
        {{"run", "--json-lines", "--medium", Path("medium"), "--card", Path("card"),
          "--card-capacity", "99999999999999999999"},
         "--card-capacity"},
        {{"run", "--json", "--medium", Path("medium"), "--card", Path("card"), "--report",
          Path("")},
         "--report"},
        {{"verify", "--json", "--medium", Path("nowhere"), "--card", Path("card")}, "--medium"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.arguments.front() + " " + l_case.arguments.back());
        Outcome l_outcome = Mapupg(l_case.arguments);
        EXPECT_EQ(2, l_outcome.status);
        // All of standard output must be one JSON object, even for usage errors.
        nlohmann::ordered_json l_json =
            nlohmann::ordered_json::parse(l_outcome.out, nullptr, false);
        ASSERT_TRUE(l_json.is_object()) << l_outcome.out;
        // The object repeats status 2 and carries the message naming the argument.
        EXPECT_EQ(2, l_json["exit_status"]);
        EXPECT_NE(std::string::npos, l_json["error"].get<std::string>().find(l_case.named))
            << l_json.dump();
        EXPECT_TRUE(CardIsEmpty());
    }
}

TEST_F(MapupgTest, VersionNamesTheToolAndThePluginOfTheModule) {
    Outcome l_outcome = Mapupg({"--version"});
    EXPECT_EQ(0, l_outcome.status) << l_outcome.err;
    // The first line is "mapupg" and a two-part version; without the multiline flag, ^ anchors at
    // the start of the output.
    EXPECT_TRUE(std::regex_search(l_outcome.out, std::regex("^mapupg [0-9]+\\.[0-9]+\n")))
        << l_outcome.out;
    // The module's plugin version and interface are printed too.
    EXPECT_NE(std::string::npos, l_outcome.out.find("plugin 100 (interface 6)")) << l_outcome.out;
}

/* One run per card: a second one is refused with the holder's process id and writes nothing;
   a lock left by a process that died does not count. */
TEST_F(MapupgMediumTest, ASecondRunOnACardInUseIsRefused) {
    Snapshot();
    // The test process takes the card folder's exclusive lock without waiting, so the program
    // finds it held.
    int l_card = open(Path("card").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_LE(0, l_card);
    ASSERT_EQ(0, flock(l_card, LOCK_EX | LOCK_NB));
    for (const char* l_command : {"run", "list"}) {
        SCOPED_TRACE(l_command);
        Outcome l_refused = Run(l_command, {});
        EXPECT_EQ(2, l_refused.status) << l_refused.out << l_refused.err;
        // The refusal names the holder, this test process, by its id.
        EXPECT_NE(std::string::npos, l_refused.err.find("process id " + std::to_string(getpid())))
            << l_refused.err;
    }
    // Closing the descriptor releases the lock.
    close(l_card);
    EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot());
    // Refused before the unit folder beside the card is created.
    EXPECT_FALSE(fs::exists(m_root / "card.unit"));

    // The child takes the lock and dies by SIGKILL, leaving behind whatever a crashed holder
    // would.
    pid_t l_holder = fork();
    ASSERT_LE(0, l_holder);
    if (l_holder == 0) {
        int l_fd = open(Path("card").c_str(), O_RDONLY | O_DIRECTORY);
        flock(l_fd, LOCK_EX);
        raise(SIGKILL);
    }
    int l_status = 0;
    // Waits for the child and checks that it died by a signal.
    waitpid(l_holder, &l_status, 0);
    ASSERT_TRUE(WIFSIGNALED(l_status));
    Outcome l_after = Run("run", {});
    // The run after the dead holder goes ahead and succeeds.
    EXPECT_EQ(0, l_after.status) << l_after.out << l_after.err;
}

/* Ctrl-C or SIGTERM in step 3 becomes the plugin's cancel: result 2, the countries not yet
   replaced keep their old data, and the run says what the card holds. The run pauses when
   the first country's folder is created, so the signal lands at a known point. */
TEST_F(MapupgMediumTest, InterruptInStepThreeCancelsCleanly) {
    // The same check for both signals, each on a fresh card, unit folder and snapshot.
    for (int l_signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(l_signal));
        fs::remove_all(m_root / "card");
        fs::remove_all(m_root / "card.unit");
        fs::remove_all(m_root / "snapshot");
        medium::buildCard(m_installed, Path("card"));
        Snapshot();
        // The environment variable makes the run pause when the first country's folder is created
        // and say "paused" on standard error.
        program_runner::Started l_run = program_runner::Start(
            MAPUPG_PATH,
            {"run", "--medium", Path("medium"), "--card", Path("card"), "--tick-us", "20"}, m_root,
            {"MAPUPG_PAUSE_IN_UPGRADE=1"});
        ASSERT_LT(0, l_run.pid);
        // Polls standard error for up to 60 s; if the run never pauses, the signal is sent anyway
        // and the checks report the failure.
        auto l_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (program_runner::ReadAll(l_run.err).find("paused") == std::string::npos &&
               std::chrono::steady_clock::now() < l_deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(l_run.pid, l_signal);
        // Finish waits for the process and collects its outcome.
        Outcome l_outcome = program_runner::Finish(l_run);
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        // The signal became the plugin's cancel, result 2, and the output says so.
        EXPECT_NE(std::string::npos, l_outcome.out.find("result 2: aborted by the user"))
            << l_outcome.out;
        EXPECT_NE(std::string::npos, l_outcome.out.find("Interrupted: the upgrade was cancelled"))
            << l_outcome.out;
        EXPECT_NE(std::string::npos, l_outcome.out.find("Cancelled: Ctrl-C or SIGTERM reached"))
            << l_outcome.out;
        // Each country of the older installation keeps its folder as in the snapshot and is
        // reported with its old 6.2 data.
        for (const medium::Country& l_country : m_installed.countries) {
            EXPECT_EQ(std::vector<std::string>{}, ChangesSinceSnapshot("MAPPE/" + l_country.cid));
            EXPECT_NE(std::string::npos, l_outcome.out.find(l_country.cid + " " + l_country.name +
                                                            ": old data 6.2 kept"))
                << l_outcome.out;
        }
        /* Nothing half done: a later run installs everything. */
        Outcome l_again = Run("run", {});
        // A later run on the same card and unit folder succeeds.
        EXPECT_EQ(0, l_again.status) << l_again.out << l_again.err;
    }
}

/* Progress a person can follow: each country by CID and name, closed with its outcome, the
   card check announced; line by line, with no carriage return, when not on a terminal. */
TEST_F(MapupgMediumTest, ProgressNamesEachCountryAndClosesIt) {
    // Output goes to a pipe, not a terminal, so progress comes line by line.
    Outcome l_outcome = Run("run", {});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    // The plugin's list order.
    const std::vector<std::string> l_order = {"001", "003", "002"};
    size_t l_at = 0;
    for (size_t l_i = 0; l_i < l_order.size(); l_i++) {
        auto l_country =
            std::find_if(m_medium.countries.begin(), m_medium.countries.end(),
                         [&](const medium::Country& p_c) { return p_c.cid == l_order[l_i]; });
        ASSERT_NE(m_medium.countries.end(), l_country);
        // Each country is labelled with its rank out of 3, its CID and its name, as "[2/3] 003
        // ESPANA".
        std::string l_label =
            "[" + std::to_string(l_i + 1) + "/3] " + l_country->cid + " " + l_country->name;
        // Searching from the previous country's done line makes the order part of the check.
        size_t l_progress = l_outcome.out.find(l_label + "  copying", l_at);
        size_t l_done = l_outcome.out.find(l_label + "  done: installed 7.2", l_at);
        EXPECT_NE(std::string::npos, l_progress) << l_label << "\n" << l_outcome.out;
        ASSERT_NE(std::string::npos, l_done) << l_label << "\n" << l_outcome.out;
        EXPECT_LT(l_progress, l_done);
        l_at = l_done;
    }
    size_t l_verifying = l_outcome.out.find("Verifying the card");
    ASSERT_NE(std::string::npos, l_verifying) << l_outcome.out;
    // The card check is announced after the last country is done, and its 100 % line follows.
    EXPECT_LT(l_at, l_verifying);
    size_t l_checked = l_outcome.out.find("verifying the card  100 %");
    ASSERT_NE(std::string::npos, l_checked) << l_outcome.out;
    EXPECT_LT(l_verifying, l_checked);
    // No carriage return, so no line is redrawn in place.
    EXPECT_EQ(std::string::npos, l_outcome.out.find('\r'));
    // Every percentage shown must lie from 0 to 100, even though the JSON progress may hold -1.
    const std::regex l_percent_shown("(-?[0-9]+) %");
    for (std::sregex_iterator l_value(l_outcome.out.begin(), l_outcome.out.end(), l_percent_shown),
         l_end;
         l_value != l_end; ++l_value) {
        int l_percent = std::stoi((*l_value)[1]);
        EXPECT_TRUE(l_percent >= 0 && l_percent <= 100) << l_percent;
    }
}

/* A run that fails says why and what each selected country is now; before step 3 it warns of
   countries that will not fit and notes those already current. */
TEST_F(MapupgMediumTest, AFailedRunSaysWhyAndWhatIsLeft) {
    struct Case {
        const char* what;
        std::vector<std::string> more;
        const char* result;
        // Text that must appear before "Step 3"; empty when none is expected.
        const char* before; /* told before step 3 */
    } l_cases[] = {
        {"cancelled", {"--select", "003,002", "--cancel-at-percent", "0"}, "result 2", ""},
        {"card full",
         {"--select", "001", "--card-capacity", "0"},
         "result 4",
         "Warning: 001 FRANCE"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.what);
        // Fresh card and unit folder for each case.
        fs::remove_all(m_root / "card");
        fs::remove_all(m_root / "card.unit");
        medium::buildCard(m_installed, Path("card"));
        Outcome l_outcome = Run("run", l_case.more);
        // Both cases fail with status 1.
        EXPECT_EQ(1, l_outcome.status) << l_outcome.out << l_outcome.err;
        const std::string& l_out = l_outcome.out;
        size_t l_step3 = l_out.find("Step 3");
        ASSERT_NE(std::string::npos, l_step3) << l_out;
        // Only a non-empty before is checked.
        if (*l_case.before != '\0') {
            EXPECT_LT(l_out.find(l_case.before), l_step3) << l_out;
        }
        EXPECT_NE(std::string::npos, l_out.find(l_case.result)) << l_out;
        // The reason is quoted from the step log on an indented line.
        size_t l_why = l_out.find("Why (from the step log):\n  ");
        size_t l_left = l_out.find("On the card now:\n");
        EXPECT_NE(std::string::npos, l_why) << l_out;
        ASSERT_NE(std::string::npos, l_left) << l_out;
        // The country list is read only after "On the card now", so earlier mentions of a country
        // do not count.
        std::string l_list = l_out.substr(l_left);
        // more[1] is the --select value: the card-full case expects 001 absent, the cancel case
        // both countries kept at 6.2.
        for (const std::string& l_line :
             l_case.more[1] == "001" ? std::vector<std::string>{"001 FRANCE: absent from the card"}
                                     : std::vector<std::string>{"003 ESPANA: old data 6.2 kept",
                                                                "002 ITALIA: old data 6.2 kept"}) {
            EXPECT_NE(std::string::npos, l_list.find(l_line)) << l_list;
        }
    }
}

TEST_F(MapupgMediumTest, CountriesAlreadyCurrentAreNoted) {
    fs::remove_all(m_root / "card");
    // The card is built from the new medium, so 002 already holds 7.2.
    medium::buildCard(m_medium, Path("card"));
    nlohmann::ordered_json l_json = Json(Run("run", {"--json", "--select", "002"}));
    EXPECT_EQ(1, l_json["upgrade"]);
    // A single note, naming the country already current, and no warnings.
    ASSERT_EQ(1u, l_json["notes"].size()) << l_json["notes"].dump();
    EXPECT_NE(std::string::npos,
              l_json["notes"][0].get<std::string>().find("002 ITALIA is already at version 7.2"));
    EXPECT_TRUE(l_json["warnings"].empty());
}

/* --json-lines: one object per line while the run goes on, in order, the final object last. */
TEST_F(MapupgMediumTest, JsonLinesStreamsTheRunThenItsObject) {
    // One object per line, the final object included.
    Outcome l_outcome = Run("run", {"--json-lines", "--select", "002,003"});
    ASSERT_EQ(0, l_outcome.status) << l_outcome.out << l_outcome.err;
    std::vector<nlohmann::ordered_json> l_lines;
    std::istringstream l_in(l_outcome.out);
    // Every line must parse to an object.
    for (std::string l_line; std::getline(l_in, l_line);) {
        l_lines.push_back(nlohmann::ordered_json::parse(l_line, nullptr, false));
        ASSERT_TRUE(l_lines.back().is_object()) << l_line;
    }
    ASSERT_GE(l_lines.size(), 2u);
    // The last line is the final object, which has no event key.
    nlohmann::ordered_json l_final = l_lines.back();
    EXPECT_EQ("ok", l_final["upgrade_name"]);
    EXPECT_FALSE(l_final.contains("event"));
    std::vector<std::string> l_steps;
    std::vector<std::string> l_done;
    size_t l_progress = 0;
    // All lines but the last are events.
    for (size_t l_i = 0; l_i + 1 < l_lines.size(); l_i++) {
        const nlohmann::ordered_json& l_event = l_lines[l_i];
        std::string l_name = l_event["event"];
        if (l_name == "step_start" || l_name == "step_end") {
            l_steps.push_back(l_name + " " + l_event["step"].get<std::string>());
        } else if (l_name == "progress") {
            l_progress++;
            // Progress events name only the selected countries.
            EXPECT_TRUE(l_event["cid"] == "003" || l_event["cid"] == "002") << l_event.dump();
        } else if (l_name == "country_done") {
            l_done.push_back(l_event["cid"].get<std::string>() + " " +
                             l_event["outcome"].get<std::string>());
        }
    }
    // One progress event per record in the final object.
    EXPECT_EQ(l_final["progress"].size(), l_progress);
    // Each of the four steps starts and ends, in order.
    EXPECT_EQ((std::vector<std::string>{"step_start compatibility", "step_end compatibility",
                                        "step_start media", "step_end media", "step_start upgrade",
                                        "step_end upgrade", "step_start end", "step_end end"}),
              l_steps);
    /* The plugin's list order, not the order of --select. */
    EXPECT_EQ((std::vector<std::string>{"003 installed", "002 installed"}), l_done);
    // The stream begins with the unit event and ends its events with the card check: its 100 %
    // progress, then verify_end.
    EXPECT_EQ("unit", l_lines.front()["event"]);
    EXPECT_EQ("verify_end", l_lines[l_lines.size() - 2]["event"]);
    EXPECT_EQ("verify_progress", l_lines[l_lines.size() - 3]["event"]);
    EXPECT_EQ(100, l_lines[l_lines.size() - 3]["percent"]);
}

/* A country that fails is tried again in a later pass at one of the last positions: the
   progress names it there. A card too small for the new 001 beside the others, large enough
   for 003 and then (its old data removed first) 002: 001 fails in every pass. */
TEST_F(MapupgMediumTest, ACountryTriedAgainIsNamedInItsLaterPass) {
    // A probe up to step 1 with a known capacity gives the free space and each country's size.
    nlohmann::ordered_json l_probe =
        Json(Run("run", {"--json", "--until", "compatibility", "--card-capacity", "100000000"}));
    ASSERT_TRUE(l_probe["card_free"].is_number()) << l_probe.dump();
    // The space used now is the capacity less the free space.
    long long l_used = 100000000 - l_probe["card_free"].get<long long>();
    long long l_size = 0;
    for (const auto& l_country : l_probe["countries"]) {
        if (l_country["cid"] == "001") {
            l_size = l_country["size"];
        }
    }
    // 001 must be larger than the 65536-byte shortfall.
    ASSERT_GT(l_size, 65536);
    nlohmann::ordered_json l_json =
        Json(Run("run", {"--json", "--card-capacity", std::to_string(l_used + l_size - 65536)}));
    // The upgrade fails as a whole.
    EXPECT_EQ("failed", l_json["upgrade_name"]);
    // Each entry is the position and CID of a 0 % record.
    std::vector<std::string> l_attempts; /* position and CID of each 0 % restart */
    for (const auto& l_record : l_json["progress"]) {
        std::string l_attempt =
            std::to_string(l_record[1].get<int>()) + " " + l_record[2].get<std::string>();
        // A 0 % record starts an attempt; repeats of the same attempt are folded.
        if (l_record[0] == 0 && (l_attempts.empty() || l_attempts.back() != l_attempt)) {
            l_attempts.push_back(l_attempt);
        }
    }
    // 001 fails at position 0, 003 and 002 install, then 001 is tried again at position 2 and
    // named there.
    EXPECT_EQ((std::vector<std::string>{"0 001", "1 003", "2 002", "2 001"}), l_attempts)
        << l_json["progress"].dump();
    std::string l_outcomes = l_json["outcomes"].dump();
    // 001 ends absent from the card.
    EXPECT_NE(std::string::npos,
              l_outcomes.find(R"("cid":"001","name":"FRANCE","outcome":"absent")"))
        << l_outcomes;
}

}  // namespace
