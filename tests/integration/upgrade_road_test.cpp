/*
 * Step 3 and the end of the upgrade from end to end: the built module loaded
 * by path and driven as the unit's upgrade manager drives it, through steps 1
 * and 2 to the upgrade, on media and cards built in a temporary unit. What
 * the card holds afterwards, the results, the progress and the notifications
 * are what the user and the manager see.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/simulation.h>
#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"

namespace {

namespace fs = std::filesystem;

using harness::Step;

const long k_step_timeout_ms = 60000;

using temp_unit::ReadHostFile;

// Builds a country whose ROADS.DAT has p_bytes generated bytes. Each byte depends on its index and
// on the first character of the version, so the same cid in two versions gives different content.
// The same cid and version always give equal bytes, so a country built twice compares equal.
medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                            size_t p_bytes = 20000) {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    std::string l_data;
    for (size_t i = 0; i < p_bytes; i++)
        l_data.push_back(static_cast<char>((i * 7919 + p_version[0]) % 251));
    // These files go into the country's archive. The nested NAMES/N.DAT puts a subfolder inside
    // the installed country folder, which Tree must then find recursively.
    l_country.files = {{"ROADS.DAT", l_data, ""}, {"NAMES/N.DAT", "names " + p_cid + "\n", ""}};
    l_country.plainFiles = {{"README.TXT", "plain file of " + p_cid + "\n", ""}};
    return l_country;
}

// Drives the loaded module through its steps on a built medium and card. m_progress collects the
// reports of every Run, so a test clears it just before the step whose progress it checks.
class UpgradeRoadTest : public HarnessUnitTest {
  protected:
    // m_medium keeps the offered countries so the tests can compare card folders against it. The
    // card starts from olderInstallation of that medium but holds only p_installed. With
    // p_installed empty no card is built at all, so the card's folders exist only if the module
    // makes them.
    void Build(const std::vector<medium::Country>& p_offered,
               const std::vector<medium::Country>& p_installed) {
        m_medium.countries = p_offered;
        medium::buildMedium(m_medium, (m_root / "medium").string());
        medium::Medium l_installed = medium::olderInstallation(m_medium);
        l_installed.countries = p_installed;
        if (!p_installed.empty()) medium::buildCard(l_installed, (m_root / "card").string());
    }

    /* Unit started, module loaded, plugin created, steps 1 and 2 passed, every country chosen. */
    void StartAndChooseAll() {
        // An ASSERT inside StartSession returns only from that helper, so HasFatalFailure is
        // checked here to avoid running steps on a session that never started.
        StartSession();
        if (HasFatalFailure()) return;
        m_session.upgradeType();
        ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        // The list read after step 1 is pushed back whole as the user's choice, so step 2 checks
        // every offered country.
        m_offered = m_session.readCountries();
        m_session.pushChoice(m_offered);
        ASSERT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
    }

    // Each progress report of the step is appended to m_progress. A nonzero launch or a task that
    // did not end is recorded as a non-fatal failure tagged with the step's name, and the test
    // goes on. An outcome without a result gives -1.
    int Run(Step p_step, const harness::Fault& p_fault = harness::Fault()) {
        harness::StepOutcome l_outcome = m_session.runStep(
            p_step, k_step_timeout_ms, p_fault,
            [this](const harness::ProgressReport& p_report) { m_progress.push_back(p_report); });
        EXPECT_EQ(l_outcome.launch, 0) << harness::stepName(p_step);
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    /* Files under a folder of the card by relative path, with their content. */
    static std::map<std::string, std::string> Tree(const fs::path& p_folder) {
        // There is no existence check here: on a missing folder,
        // std::filesystem::recursive_directory_iterator throws filesystem_error, and gtest reports
        // that as a failure of the test. The keys use generic_string, so a file in a subfolder
        // appears as "NAMES/N.DAT", and std::map makes the comparison independent of directory
        // order.
        std::map<std::string, std::string> l_files;
        for (const auto& l_entry : fs::recursive_directory_iterator(p_folder)) {
            if (l_entry.is_regular_file()) {
                l_files[fs::relative(l_entry.path(), p_folder).generic_string()] =
                    ReadHostFile(l_entry.path());
            }
        }
        return l_files;
    }

    /* What an installed country's folder holds: its archive's files, the other files
       its descriptor lists (copied as they are) and its version file. */
    std::map<std::string, std::string> ExpectedFolder(const medium::Country& p_country) {
        // The archive's files are kept under their relative paths, as Tree keys them.
        std::map<std::string, std::string> l_files;
        for (const medium::FileSpec& l_file : p_country.files)
            l_files[l_file.name] = l_file.content;
        // Each line of the country's DESCRI.DAT on the medium is cut at commas, and its third
        // column is taken as a backslash path on the medium.
        std::istringstream l_lines(
            ReadHostFile(MediumPath(medium::countryFolder(p_country)) / "DESCRI.DAT"));
        std::string l_line;
        while (std::getline(l_lines, l_line)) {
            std::vector<std::string> l_columns;
            std::stringstream l_cut(l_line);
            for (std::string l_column; std::getline(l_cut, l_column, ',');)
                l_columns.push_back(l_column);
            // Lines with fewer than three columns, such as a trailing empty line, add nothing.
            if (l_columns.size() < 3) continue;
            std::string l_path = l_columns[2];
            std::replace(l_path.begin(), l_path.end(), '\\', '/');
            // Only the file name is kept, so listed files land at the top of the country folder.
            // For example, "\DATA\CD_VER.NAV" becomes "/DATA/CD_VER.NAV" and then "CD_VER.NAV". A
            // path without '/' gives npos + 1 = 0, which keeps the whole path.
            std::string l_name = l_path.substr(l_path.find_last_of('/') + 1);
            std::string l_upper = l_name;
            for (char& c : l_upper) c = static_cast<char>(toupper(c));
            // The size check keeps compare from throwing out_of_range on names shorter than four
            // characters. Upper-casing makes ".bin" and ".BIN" both skip, since an archive's
            // content is already counted from files.
            if (l_upper.size() >= 4 && l_upper.compare(l_upper.size() - 4, 4, ".BIN") == 0)
                continue;
            // substr(1) drops the leading '/' so that MediumPath receives a path relative to the
            // medium's root.
            l_files[l_name] = ReadHostFile(MediumPath(l_path.substr(1)));
        }
        // Any CD_VER.NAV listed in the descriptor is overwritten by the card's own version file
        // for the country.
        l_files["CD_VER.NAV"] = medium::cardVersionFile(p_country);
        return l_files;
    }

    void ExpectInstalled(const medium::Country& p_country) {
        // The folder must match exactly: an extra, missing or differing file fails, and the cid is
        // printed.
        EXPECT_EQ(Tree(CardPath("MAPPE/" + p_country.cid)), ExpectedFolder(p_country))
            << p_country.cid;
    }

    void ExpectNoWorkFolders() {
        // rfind(prefix, 0) returns 0 only when the name starts with the prefix, so these checks
        // fail on any leftover TEMP_ or OLD_ folder directly under MAPPE. Subfolders are not
        // searched.
        for (const auto& l_entry : fs::directory_iterator(CardPath("MAPPE"))) {
            const std::string l_name = l_entry.path().filename().string();
            EXPECT_NE(l_name.rfind("TEMP_", 0), 0u) << l_name;
            EXPECT_NE(l_name.rfind("OLD_", 0), 0u) << l_name;
        }
    }

    /* Progress of each position in order; a position's values never go down. */
    void ExpectProgressPerCountry(size_t p_countries) {
        // A report whose position differs from the last recorded position opens a new entry and
        // must start at 0; later reports at the same position must not fall below the one before.
        // For example, (0,0) (0,40) (1,0) (1,99) gives positions {0,1} and passes for two
        // countries. A position returning after another, such as 0,1,0, adds a third entry and
        // fails.
        std::vector<int> l_positions;
        for (size_t i = 0; i < m_progress.size(); i++) {
            const harness::ProgressReport& l_report = m_progress[i];
            EXPECT_GE(l_report.percent, 0);
            EXPECT_LE(l_report.percent, 99);
            if (l_positions.empty() || l_positions.back() != l_report.position) {
                l_positions.push_back(l_report.position);
                EXPECT_EQ(l_report.percent, 0) << "a country's bar starts at 0";
            } else {
                EXPECT_GE(l_report.percent, m_progress[i - 1].percent)
                    << "position " << l_report.position;
            }
        }
        std::vector<int> l_expected;
        for (size_t i = 0; i < p_countries; i++) l_expected.push_back(static_cast<int>(i));
        EXPECT_EQ(l_positions, l_expected);
    }

    /* The card against the medium, as the medium's own files describe it. */
    void ExpectCardFaithful(const std::vector<std::string>& p_countries = {}) {
        // Each difference found by verifyCard becomes one line of text. Comparing the joined text
        // with "" prints every difference in the failure message.
        medium::VerifyOptions l_options;
        l_options.countries = p_countries;
        std::string l_report;
        for (const medium::Difference& l_difference :
             medium::verifyCard(CardPath("").string(), MediumPath("").string(), l_options)) {
            l_report += medium::describe(l_difference) + "\n";
        }
        EXPECT_EQ(l_report, "");
    }

    void UpgradeToANewContinent(bool p_failsoft);

    // The log is read afresh on each call, so it reflects everything written up to that moment.
    std::string StepLog() { return ReadHostFile(m_unit.stepLogPath()); }
    bool StepLogHas(const std::string& p_text) {
        return StepLog().find(p_text) != std::string::npos;
    }

    medium::Medium m_medium;
    std::vector<harness::CountryInfo> m_offered;
    std::vector<harness::ProgressReport> m_progress;
};

// The card holds 001 in version 1; the medium offers 001 and 002 in version 2, so one country is
// replaced and one is added.
TEST_F(UpgradeRoadTest, EnoughSpaceInstallsEveryCountryAndEndsWithTheUnload) {
    medium::Country l_old = MakeCountry("001", "1");
    Build({MakeCountry("001", "2"), MakeCountry("002", "2")}, {l_old});
    m_medium.gruppo.version = "5";
    StartAndChooseAll();
    ASSERT_EQ(m_offered.size(), 2u);
    // StartAndChooseAll in this fixture keeps the reports of steps 1 and 2, so they are dropped
    // here to leave only the upgrade's.
    m_progress.clear();

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    for (const medium::Country& l_country : m_medium.countries) ExpectInstalled(l_country);
    ExpectNoWorkFolders();
    ExpectCardFaithful();
    ExpectProgressPerCountry(2);
    // The card's top-level version file must equal the one built for the second offered country,
    // m_medium.countries[1].
    EXPECT_EQ(ReadHostFile(CardPath("CD_VER.NAV")), medium::cardVersionFile(m_medium.countries[1]));
    EXPECT_EQ(harness::records().notifications.back(), "EndOfUpgrade");
    // After the upgrade step, the card is read-only again and navigation is out of upgrade mode.
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    std::string l_history = ReadHostFile(m_unit.historyPath());
    // rfind searches from the end, but against npos it only checks that the result line appears
    // somewhere in the history.
    EXPECT_NE(l_history.rfind("Result               : UPGRADE ENDS OK"), std::string::npos);

    // The end step's own result is not checked. What matters is that it leads to an unload request
    // within 10000 ms and not to a reboot.
    Run(Step::EndOfUpgrade);
    EXPECT_TRUE(m_session.waitForUnloadRequest(10000));
    harness::Records l_records = harness::records();
    EXPECT_FALSE(l_records.rebooted);
    EXPECT_TRUE(l_records.unload_requested);
    bool l_archived = false;
    // A log entry whose name ends in "_1" counts as the archived log. The size guard keeps compare
    // within the name.
    for (const auto& l_entry : fs::directory_iterator(m_unit.logDir())) {
        const std::string l_name = l_entry.path().filename().string();
        if (l_name.size() > 2 && l_name.compare(l_name.size() - 2, 2, "_1") == 0) l_archived = true;
    }
    EXPECT_TRUE(l_archived);
    m_session.callFinit();
}

// Only the card's metadata (.inf) is edited. The group file's content read just after is therefore
// still the card's own, and it must survive the upgrade unchanged.
TEST_F(UpgradeRoadTest, SharedFilesAreCopiedOnlyWhenNewer) {
    Build({MakeCountry("001", "2")}, {MakeCountry("001", "1")});
    /* The card's group file is newer, its download database older. */
    medium::setKey(CardPath("GRUPPO_4_ROOT.DAT.inf").string(), "VER", "99");
    const std::string l_card_group = ReadHostFile(CardPath("GRUPPO_4_ROOT.DAT"));
    medium::setKey(CardPath("db_dwnl_gl.out.inf").string(), "VER", "0");
    StartAndChooseAll();
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    EXPECT_EQ(ReadHostFile(CardPath("GRUPPO_4_ROOT.DAT")), l_card_group);
    EXPECT_EQ(ReadHostFile(CardPath("db_dwnl_gl.out")),
              ReadHostFile(MediumPath(medium::kDbDownloadPath)));
}

TEST_F(UpgradeRoadTest, LowSpaceReplacesTheOldCountryAndRefusesANewOneThatDoesNotFit) {
    medium::Country l_old = MakeCountry("001", "1");
    Build({MakeCountry("001", "2"), MakeCountry("002", "2")}, {l_old});
    StartAndChooseAll();
    ASSERT_EQ(m_offered.size(), 2u);
    // The order of m_offered is not fixed by the test, so the size of 001 is taken from whichever
    // entry has that cid.
    long long l_size_001 = m_offered[0].cid == "001" ? m_offered[0].size : m_offered[1].size;
    /* Room for the new 001 only once the old one is gone: free space equals its size. */
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 1LL << 40));
    // With a 2^40-byte capacity, used bytes are capacity minus free. Setting the capacity to used
    // plus 001's size then leaves free space equal to that size. For example, used 300 and size
    // 100 give capacity 400 and 100 free.
    long long l_used = (1LL << 40) - platform::freeBytes("/sdhc:0/");
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", l_used + l_size_001));
    m_progress.clear();

    // 002 cannot be added, which makes the whole step KO even though 001 is installed.
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    ExpectInstalled(m_medium.countries[0]);
    EXPECT_FALSE(fs::exists(CardPath("MAPPE/002")));
    EXPECT_TRUE(StepLogHas("call UPG_WhenUnsufficientMemorySpace"));
    EXPECT_FALSE(StepLogHas("call UPG_WhenSufficientMemorySpace"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    // Equal counts mean every start of navigation's upgrade mode was matched by a stop.
    EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade), host::countOf(host::Op::NavStopUpgrade));
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(UpgradeRoadTest, CountryFailingOnceIsInstalledInTheSecondPassAtTheLastPosition) {
    Build({MakeCountry("001", "2"), MakeCountry("002", "2"), MakeCountry("003", "2")}, {});
    StartAndChooseAll();
    ASSERT_EQ(m_offered.size(), 3u);
    const std::string l_second = m_offered[1].cid;
    // The second offered country's archive is removed from the medium, so its first try fails.
    const fs::path l_archive = MediumPath("DATA/MAPPE/" + l_second + "/" + l_second + ".BIN");
    const std::string l_bytes = ReadHostFile(l_archive);
    fs::remove(l_archive);
    m_progress.clear();
    /* The archive comes back once the third country has started. */
    harness::StepOutcome l_outcome =
        m_session.runStep(Step::Upgrade, k_step_timeout_ms, harness::Fault(),
                          [&](const harness::ProgressReport& p_report) {
                              m_progress.push_back(p_report);
                              // The existence check makes the archive come back only once,
                              // although many reports arrive at position 2. The temporary ofstream
                              // is closed at the end of the statement, so the file is complete
                              // before the module can read it.
                              if (p_report.position == 2 && !fs::exists(l_archive)) {
                                  std::ofstream(l_archive, std::ios::binary) << l_bytes;
                              }
                          });
    // The result is dereferenced on the next line, so a missing result must stop the test here.
    ASSERT_TRUE(l_outcome.result.has_value());
    EXPECT_EQ(*l_outcome.result, UPG_PLUGIN_UPGRADE_OK);
    for (const medium::Country& l_country : m_medium.countries) ExpectInstalled(l_country);
    /* Positions 0, 1, 2 in turn and none past the last: the second country, tried again in
       the second pass, took the last position. Reports are sampled by the monitor, so where
       one country ends and the next starts at the same position is not seen in them. */
    std::vector<int> l_positions;
    for (const harness::ProgressReport& l_report : m_progress) {
        if (l_positions.empty() || l_positions.back() != l_report.position) {
            l_positions.push_back(l_report.position);
        }
    }
    EXPECT_EQ(l_positions, std::vector<int>({0, 1, 2}));
}

// Here the archive never comes back, so the second country fails on every try.
TEST_F(UpgradeRoadTest, CountryFailingThreeTimesGivesKoAndLeavesTheOthersInstalled) {
    Build({MakeCountry("001", "2"), MakeCountry("002", "2"), MakeCountry("003", "2")}, {});
    StartAndChooseAll();
    ASSERT_EQ(m_offered.size(), 3u);
    const std::string l_second = m_offered[1].cid;
    fs::remove(MediumPath("DATA/MAPPE/" + l_second + "/" + l_second + ".BIN"));
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    for (const medium::Country& l_country : m_medium.countries) {
        if (l_country.cid != l_second) ExpectInstalled(l_country);
    }
    // The failing country leaves no folder on the card, and the end step still unloads instead of
    // rebooting.
    EXPECT_FALSE(fs::exists(CardPath("MAPPE/" + l_second)));
    Run(Step::EndOfUpgrade);
    EXPECT_TRUE(m_session.waitForUnloadRequest(10000));
    EXPECT_FALSE(harness::records().rebooted);
}

TEST_F(UpgradeRoadTest, CancelDuringAnExtractionKeepsTheOldCountry) {
    medium::Country l_old = MakeCountry("001", "1");
    // 8u << 20 is 8388608 bytes of ROADS.DAT instead of the default 20000, so the country being
    // extracted is far larger.
    Build({MakeCountry("001", "2", 8u << 20)}, {l_old});
    StartAndChooseAll();
    // This snapshot of the old 001 must be found unchanged after the step is cancelled.
    const auto l_before = Tree(CardPath("MAPPE/001"));
    harness::Fault l_cancel;
    l_cancel.action = harness::Fault::Action::Cancel;
    // The cancel fires at the 0% report, during the first country.
    l_cancel.percent = 0;
    EXPECT_EQ(Run(Step::Upgrade, l_cancel), UPG_PLUGIN_UPGRADE_ABORTED_BY_USER);
    EXPECT_EQ(Tree(CardPath("MAPPE/001")), l_before);
    /* Stopped, not tried again. */
    EXPECT_FALSE(StepLogHas("FAILED! Trial:"));
    EXPECT_TRUE(StepLogHas("User canceled upgrade"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(UpgradeRoadTest, MediumPulledOutDuringACopyAbortsByExtraction) {
    medium::Country l_old = MakeCountry("001", "1");
    Build({MakeCountry("001", "2", 8u << 20)}, {l_old});
    StartAndChooseAll();
    const auto l_before = Tree(CardPath("MAPPE/001"));
    // The notifications made before the step are counted, so exactly one new notification,
    // EndOfUpgrade, can be required.
    harness::Records l_earlier = harness::records();
    harness::Fault l_remove;
    l_remove.action = harness::Fault::Action::RemoveMedium;
    l_remove.percent = 0;
    EXPECT_EQ(Run(Step::Upgrade, l_remove), UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION);
    EXPECT_EQ(Tree(CardPath("MAPPE/001")), l_before);
    EXPECT_TRUE(StepLogHas("upgrade key has been removed"));
    harness::Records l_records = harness::records();
    ASSERT_EQ(l_records.notifications.size(), l_earlier.notifications.size() + 1);
    EXPECT_EQ(l_records.notifications.back(), "EndOfUpgrade");
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

/* A continent change, every country installed, then the end step: the reboot. */
void UpgradeRoadTest::UpgradeToANewContinent(bool p_failsoft) {
    // The card holds only 025 and the medium offers 001 and 002. The card's group file is marked
    // as version 99 so the test can show it is replaced anyway.
    Build({MakeCountry("001", "2"), MakeCountry("002", "2")}, {MakeCountry("025", "1")});
    medium::setKey(CardPath("GRUPPO_4_ROOT.DAT.inf").string(), "VER", "99");
    StartAndChooseAll();
    // Fail-soft presence is set after steps 1 and 2, before the upgrade and end steps that use it.
    host::setFailsoftPresent(p_failsoft);
    m_progress.clear();
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    // Neither the old country nor an old MAPPE folder remains after the deletion.
    EXPECT_FALSE(fs::exists(CardPath("MAPPE/025")));
    EXPECT_FALSE(fs::exists(CardPath("MAPPE_OLD")));
    for (const medium::Country& l_country : m_medium.countries) ExpectInstalled(l_country);
    /* Replaced although the card's was newer. */
    EXPECT_EQ(ReadHostFile(CardPath("GRUPPO_4_ROOT.DAT")),
              ReadHostFile(MediumPath(medium::kGruppoPath)));
    /* The deletion's bar, at position 0, comes first. */
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress[0].position, 0);
    EXPECT_TRUE(StepLogHas("Delete of Current MAPPE succeded"));

    Run(Step::EndOfUpgrade);
    harness::Records l_records = harness::records();
    EXPECT_TRUE(l_records.reboot_requested);
    EXPECT_TRUE(l_records.rebooted);
    // With fail-soft present the reboot goes through RebootSystem once; without it,
    // EmergencyReboot is used once instead.
    EXPECT_EQ(host::countOf(host::Op::RebootSystem), p_failsoft ? 1u : 0u);
    EXPECT_EQ(host::countOf(host::Op::EmergencyReboot), p_failsoft ? 0u : 1u);
    EXPECT_TRUE(m_session.waitForUnloadRequest(10000));
}

TEST_F(UpgradeRoadTest, ContinentChangeRebootsThroughTheFailSoftComponent) {
    UpgradeToANewContinent(true);
}

TEST_F(UpgradeRoadTest, ContinentChangeRebootsAtOnceWithoutTheFailSoftComponent) {
    UpgradeToANewContinent(false);
}

}  // namespace
