/*
 * Step 3 on a unit: passes and positions, results, the card left usable
 * after a failure, a cancel or a pulled-out medium, the shared files, and a
 * continent change.
 */
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <platform/sim.h>

#include "upgrade_total_time.h"
#include "upgrade_unit_fixture.h"

namespace {

// Sizes passed to Select are in bytes, so sizes like 1 * MB are 1048576.
const long long MB = 1024LL * 1024LL;

// The medium offers countries 001, 002 and 003, and the card holds an old 001. The tests recognise
// that old copy by its OLD.DAT and its CD_VER.NAV.
class UpgradeStepTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        AddMediumCountry("001", "ALPHA");
        AddMediumCountry("002", "BETA");
        AddMediumCountry("003", "GAMMA");
        AddCardCountry("001");
        /* A host of interface version 6: the step's end is notified. */
        WriteUnitFile("/SYSTEM/Data_base/media.inf", "VER=20104\n");
    }

    /* Positions of the progress reports in order, each run of one position counted once. */
    static std::vector<int> Positions() {
        std::vector<int> l_positions;
        // Each progress entry is a (percent, position) pair. For example, (0,0), (50,0), (0,1)
        // gives {0, 1}.
        for (const std::pair<int, int>& l_value : host::progress()) {
            if (l_positions.empty() || l_positions.back() != l_value.second) {
                l_positions.push_back(l_value.second);
            }
        }
        return l_positions;
    }

    /* Progress monitors started, one per country tried. */
    static size_t MonitorsStarted() {
        // One such line is logged per country attempt, so a retried country counts again.
        return SyslogCount("StaticInstallSpacesTask() new_country_sizeMB");
    }

    void ExpectNoWorkFolders() {
        for (const auto& l_entry : std::filesystem::directory_iterator(HostPath("/sdhc:0/MAPPE"))) {
            std::string l_name = l_entry.path().filename().string();
            // rfind with start 0 tests for a prefix. Folders starting with TEMP_ or OLD_ are work
            // folders that must not remain after the step.
            EXPECT_NE(l_name.rfind("TEMP_", 0), 0u) << l_name;
            EXPECT_NE(l_name.rfind("OLD_", 0), 0u) << l_name;
        }
    }

    /* Runs the step in a task of its own, as the manager does, and waits for its result. */
    int RunStepInItsTask() {
        // LaunchUpgrade returns at once and the step reports its result through the host later.
        // Waiting for both the result and EndOfUpgrade keeps the plugin alive until the task has
        // finished with it.
        EXPECT_EQ(m_plugin->LaunchUpgrade(m_plugin), 0);
        int l_result = 0;
        EXPECT_TRUE(host::waitForResult(host::Op::ResultOfUpgrade, 60000, &l_result));
        /* The step's last touch of the plugin is this notification. */
        EXPECT_TRUE(host::waitForCall(host::Op::EndOfUpgrade, 60000));
        return l_result;
    }
};

// Result 1 is success. The card's group file v13 is newer than the medium's v12 and stays. The
// download database v11 is replaced by the medium's copy. The root CD_VER.NAV is that of 002, the
// last country installed. Afterwards the list is empty, the card is read-only and the navigation
// has been resumed.
TEST_F(UpgradeStepTest, EnoughSpaceInstallsEveryCountryAndTheNewerSharedFiles) {
    SetCardSharedFile("GRUPPO_4_ROOT.DAT", "card group v13", 13);
    SetCardSharedFile("db_dwnl_gl.out", "card download v11", 11);
    ASSERT_NE(StartPlugin(), nullptr);
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    ExpectInstalled("001");
    ExpectInstalled("002");
    ExpectNoWorkFolders();
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/GRUPPO_4_ROOT.DAT")), "card group v13");
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/db_dwnl_gl.out")), "download v12");
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), CdVerNav("002", "BETA"));
    EXPECT_TRUE(m_plugin->m_upgrade_ok);
    EXPECT_TRUE(m_plugin->m_upgrade_done);
    EXPECT_FALSE(m_plugin->m_upgrade_task_running);
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_EQ(Positions(), std::vector<int>({0, 1}));
    EXPECT_EQ(MonitorsStarted(), 2u);
    EXPECT_EQ(StepLogCount("UpgradeTask(): TOTAL time : "), 1u);
}

TEST_F(UpgradeStepTest, NothingSelectedIsASuccess) {
    ASSERT_NE(StartPlugin(), nullptr);
    // A TEMP_ folder left from an earlier run is removed even though no country was selected.
    WriteUnitFile("/sdhc:0/MAPPE/TEMP_009/X", "x");
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_009"));
}

TEST_F(UpgradeStepTest, LowSpaceRemovesTheOldCountryFirstAndRefusesANewOne) {
    ASSERT_NE(StartPlugin(), nullptr);
    /* A card with room for one copy only. */
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 64 * 1024));
    long long l_free = platform::freeBytes("/sdhc:0/");
    ASSERT_GT(l_free, 0);
    Select("001", l_free + 1, 1 * MB);
    Select("002", l_free + 1);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({4}));
    ExpectInstalled("001");
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
    // Four calls on the low-space path: one for 001, then 002 tried in three passes. The monitor
    // count matches.
    EXPECT_EQ(StepLogCount("call UPG_WhenUnsufficientMemorySpace"), 4u);
    /* The new country is tried in every pass at the last position. */
    EXPECT_EQ(Positions(), std::vector<int>({0, 1}));
    EXPECT_EQ(MonitorsStarted(), 4u);
}

TEST_F(UpgradeStepTest, CountryFailingOnceIsInstalledInTheSecondPassAtTheLastPosition) {
    ASSERT_NE(StartPlugin(), nullptr);
    /* The archive of 002 is missing until 003 has been installed. */
    const std::string l_archive = temp_unit::ReadHostFile(HostPath("/bd0/DATA/MAPPE/002/002.BIN"));
    RemoveUnitPath("/bd0/DATA/MAPPE/002/002.BIN");
    // This source runs on every free-space read. Once 003 is on the card, it puts 002's archive
    // back, so the retry of 002 finds it.
    host::setFreeSpaceSource([&](const std::string& p_volume, long long& p_bytes) {
        if (UnitExists("/sdhc:0/MAPPE/003") && !UnitExists("/bd0/DATA/MAPPE/002/002.BIN")) {
            WriteUnitFile("/bd0/DATA/MAPPE/002/002.BIN", l_archive);
        }
        p_bytes = platform::freeBytes(p_volume);
        return 0;
    });
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    Select("003", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    EXPECT_EQ(Positions(), std::vector<int>({0, 1, 2}));
    // Four attempts: 001, 002, 003, then 002 again. The positions stay {0, 1, 2} because the retry
    // reuses the last position.
    EXPECT_EQ(MonitorsStarted(), 4u);
    ExpectInstalled("001");
    ExpectInstalled("002");
    ExpectInstalled("003");
    ExpectNoWorkFolders();
}

TEST_F(UpgradeStepTest, CountryFailingThreeTimesGivesKoAndLeavesTheOthersInstalled) {
    ASSERT_NE(StartPlugin(), nullptr);
    RemoveUnitPath("/bd0/DATA/MAPPE/002/002.BIN");
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    Select("003", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({4}));
    EXPECT_EQ(Positions(), std::vector<int>({0, 1, 2}));
    // Five attempts: 001, three of 002 and 003. A country failing three times gives result 4,
    // clears both flags and leaves all 3 entries in the list.
    EXPECT_EQ(MonitorsStarted(), 5u);
    ExpectInstalled("001");
    ExpectInstalled("003");
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
    EXPECT_FALSE(m_plugin->m_upgrade_ok);
    EXPECT_FALSE(m_plugin->m_upgrade_done);
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 3);
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(UpgradeStepTest, CancelDuringAnExtractionStopsItAndKeepsTheOldCountry) {
    ASSERT_NE(StartPlugin(), nullptr);
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    // The cancel arrives while 001's work folder is being filled, so the extraction stops, result
    // 2 is given and 002 is never started.
    file_call_hooks::OnCreate("MAPPE/TEMP_001/", [this] { m_plugin->CancelCurrentAction(); });
    EXPECT_EQ(RunStepInItsTask(), 2);
    EXPECT_EQ(UpgradeResults(), std::vector<int>({2}));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/001/CD_VER.NAV")), "CID:001\nOLD\n");
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
    /* Stopped, not tried again. */
    EXPECT_EQ(StepLogCount("Uncompression of '/bd0/DATA/MAPPE/001/001.BIN'"), 0u);
    EXPECT_EQ(StepLogCount("User canceled upgrade"), 1u);
    // The step clears the cancel flag once it has handled the cancel.
    EXPECT_FALSE(m_plugin->m_user_cancel);
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(UpgradeStepTest, MediumPulledOutDuringACopyAbortsByExtraction) {
    ASSERT_NE(StartPlugin(), nullptr);
    Select("001", 1 * MB, 1 * MB);
    file_call_hooks::OnCreate("MAPPE/TEMP_001/", [] { platform::setDevicePresent("/bd0", false); });
    // Losing the medium gives 3 and EndOfUpgrade is still sent exactly once. The old 001 remains
    // and the card is left read-only.
    EXPECT_EQ(RunStepInItsTask(), 3);
    EXPECT_EQ(host::countOf(host::Op::EndOfUpgrade), 1u);
    EXPECT_EQ(StepLogCount("upgrade key has been removed"), 1u);
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(UpgradeStepTest, CancelAndRemovalTogetherAbortByExtraction) {
    ASSERT_NE(StartPlugin(), nullptr);
    Select("001", 1 * MB, 1 * MB);
    // When both a cancel and a removed medium occur, removal decides the result: 3 rather than 2.
    // The cancel is still logged and the cancel flag is cleared.
    file_call_hooks::OnCreate("MAPPE/TEMP_001/", [this] {
        m_plugin->CancelCurrentAction();
        platform::setDevicePresent("/bd0", false);
    });
    EXPECT_EQ(RunStepInItsTask(), 3);
    EXPECT_EQ(UpgradeResults(), std::vector<int>({3}));
    EXPECT_EQ(StepLogCount("User canceled upgrade"), 1u);
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
    EXPECT_FALSE(m_plugin->m_user_cancel);
}

TEST_F(UpgradeStepTest, FreeSpaceIsReadAgainBeforeEachCountry) {
    AddCardCountry("002");
    ASSERT_NE(StartPlugin(), nullptr);
    /* Plenty of room until 001 is installed, then less than 002 takes. */
    host::setFreeSpaceSource([this](const std::string&, long long& p_bytes) {
        p_bytes = UnitExists("/sdhc:0/MAPPE/001/ROADS.DAT") ? 1 * MB : 100 * MB;
        return 0;
    });
    Select("001", 1 * MB, 1 * MB);
    Select("002", 2 * MB, 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    EXPECT_EQ(StepLogCount("call UPG_WhenSufficientMemorySpace"), 1u);
    EXPECT_EQ(StepLogCount("call UPG_WhenUnsufficientMemorySpace"), 1u);
    EXPECT_EQ(StepLogCount("UpgradeCountry() available_free_space = 1048576 "), 1u);
    ExpectInstalled("001");
    ExpectInstalled("002");
}

TEST_F(UpgradeStepTest, CommonFilesAreCopiedAgainAfterACountryThatFailed) {
    SetCardSharedFile("GRUPPO_4_ROOT.DAT", "card group v11", 11);
    ASSERT_NE(StartPlugin(), nullptr);
    /* A file where the icon folder belongs: the common files of 001 fail. */
    WriteUnitFile("/sdhc:0/MAPPE/ICON_BRANDS", "in the way");
    file_call_hooks::OnCreate("MAPPE/TEMP_002/",
                              [this] { RemoveUnitPath("/sdhc:0/MAPPE/ICON_BRANDS"); });
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    /* 002 copied them; 001, installed in the second pass, did not again. */
    EXPECT_EQ(SyslogCount("C_MAP_UPG_CARTOTREE::CopyComonfiles "), 2u);
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/GRUPPO_4_ROOT.DAT")), "group v12");
    EXPECT_EQ(Positions(), std::vector<int>({0, 1}));
    ExpectInstalled("001");
    ExpectInstalled("002");
}

// Ticks are 2 ms each and the result is truncated to whole seconds. 1000 ticks is 2 s, 499 ticks
// is 998 ms and gives 0, and 1499 ticks is 2998 ms and gives 2. Across the wrap, 900 - (ULONG_MAX
// - 99) is 1000 ticks in unsigned arithmetic, which gives 2.
TEST(UpgradeTotalTime, TicksOfTwoMillisecondsInWholeSeconds) {
    struct Case {
        unsigned long start, end;
        unsigned int seconds;
    };
    const Case l_cases[] = {
        {0, 1000, 2},
        {5000, 6000, 2},
        {0, 499, 0},
        {0, 500, 1},
        {0, 1499, 2},
        /* the tick counter wrapped meanwhile */
        {ULONG_MAX - 99, 900, 2},
    };
    for (const Case& l_case : l_cases) {
        EXPECT_EQ(UpgradeTotalSeconds(l_case.start, l_case.end), l_case.seconds)
            << l_case.start << " " << l_case.end;
    }
}

TEST_F(UpgradeStepTest, CancelBetweenCountriesKeepsTheInstalledOnes) {
    ASSERT_NE(StartPlugin(), nullptr);
    Select("001", 1 * MB, 1 * MB);
    Select("002", 1 * MB);
    // The cancel is raised when the root version file is created, so the step ends with 2 and 002
    // is never installed.
    file_call_hooks::OnCreate("sdhc:0/CD_VER.NAV", [this] { m_plugin->CancelCurrentAction(); });
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({2}));
    /* The cancel came after the version file: the old country stays. */
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
}

TEST_F(UpgradeStepTest, FailuresBeforeTheCountriesInstallNothing) {
    enum Fault { FREE_SPACE_UNREADABLE, GROUP_FILE_DAMAGED, MAPPE_IN_THE_WAY };
    struct Case {
        const char* name;
        Fault fault;
        const char* message;
    };
    const Case l_cases[] = {
        {"free space unreadable", FREE_SPACE_UNREADABLE, "UPG_PLUGIN_UPGRADE_KO"},
        {"medium's group file damaged", GROUP_FILE_DAMAGED,
         "CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) == ERROR !!!!"},
        {"MAPPE cannot be made", MAPPE_IN_THE_WAY, "ERROR ** Could Not Create MAPPE DIR **"},
    };
    for (const Case& l_case : l_cases) {
        // Each case starts from a new host manager and plugin, and turns off the format-needed
        // path so that the continent change is not run.
        DestroyPlugin();
        host::reset();
        host::createManager();
        ASSERT_NE(StartPlugin(), nullptr);
        m_plugin->m_format_needed = false;
        switch (l_case.fault) {
            case FREE_SPACE_UNREADABLE:
                host::setFreeSpaceSource([](const std::string&, long long&) { return -1; });
                break;
            case GROUP_FILE_DAMAGED:
                WriteUnitFile("/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT", "damaged");
                break;
            case MAPPE_IN_THE_WAY:
                RemoveUnitPath("/sdhc:0/MAPPE");
                WriteUnitFile("/sdhc:0/MAPPE", "a file in the way");
                break;
        }
        Select("002", 1 * MB);
        m_plugin->UpgradeTask();
        EXPECT_EQ(UpgradeResults(), std::vector<int>({4})) << l_case.name;
        EXPECT_GE(StepLogCount(l_case.message), 1u) << l_case.name;
        // Each fault stops the step before any country with result 4, logs a country count of -1
        // and still leaves the card read-only.
        EXPECT_GE(StepLogCount("ERROR nb of checked country2upgrade -1 "), 1u) << l_case.name;
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002")) << l_case.name;
        EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0")) << l_case.name;
        // The card and the medium's group file are restored for the next case.
        platform::setDeviceReadOnly("/sdhc:0", false);
        RemoveUnitPath("/sdhc:0/MAPPE");
        MakeUnitDir("/sdhc:0/MAPPE");
        SetMediumSharedFile("GRUPPO_4_ROOT.DAT", "group v12", 12);
    }
}

// The card holds 025 plus a versions file, so the plugin reports that a format is needed. The step
// deletes MAPPE and the versions file and leaves no MAPPE_OLD. The group file is replaced by the
// medium's v12 even though the card's is v99.
TEST_F(UpgradeStepTest, ContinentChangeDeletesTheCartographyAndReplacesTheGroupFile) {
    RemoveUnitPath("/sdhc:0/MAPPE/001");
    AddCardCountry("025");
    WriteUnitFile("/sdhc:0/CURR_VERS_NAVI.DAT", "versions");
    SetCardSharedFile("GRUPPO_4_ROOT.DAT", "card group v99", 99);
    ASSERT_NE(StartPlugin(), nullptr);
    ASSERT_TRUE(m_plugin->m_format_needed);
    Select("001", 1 * MB);
    Select("002", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({1}));
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/025"));
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE_OLD"));
    EXPECT_FALSE(UnitExists("/sdhc:0/CURR_VERS_NAVI.DAT"));
    ExpectInstalled("001");
    ExpectInstalled("002");
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/GRUPPO_4_ROOT.DAT")), "group v12");
    EXPECT_TRUE(m_plugin->m_upgrade_done);
    EXPECT_FALSE(m_plugin->m_deleting_mappe);
    EXPECT_EQ(StepLogCount("Delete of Current MAPPE succeded"), 1u);
    /* The deletion's bar starts at 0 at position 0, before the countries'. */
    ASSERT_FALSE(host::progress().empty());
    // Every percent stays within 0..100, and the deletion adds no position beyond the countries'
    // {0, 1}.
    EXPECT_EQ(host::progress()[0], std::make_pair(0, 0));
    for (const std::pair<int, int>& l_value : host::progress()) {
        EXPECT_GE(l_value.first, 0);
        EXPECT_LE(l_value.first, 100);
    }
    EXPECT_EQ(Positions(), std::vector<int>({0, 1}));
    EXPECT_EQ(MonitorsStarted(), 2u);
}

TEST_F(UpgradeStepTest, ContinentChangeThatCannotPauseTheNavigationStops) {
    RemoveUnitPath("/sdhc:0/MAPPE/001");
    AddCardCountry("025");
    ASSERT_NE(StartPlugin(), nullptr);
    // If the navigation cannot be paused, MAPPE is not deleted, 025 stays and the step ends with
    // 4. The deleting flag is cleared even so.
    host::setResult(host::Op::NavStartUpgrade, -1);
    Select("001", 1 * MB);
    m_plugin->UpgradeTask();
    EXPECT_EQ(UpgradeResults(), std::vector<int>({4}));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/025/OLD.DAT"));
    EXPECT_EQ(
        StepLogCount("Delete of Current MAPPE failed!! Upgrade must be cancelled and relaunched"),
        1u);
    EXPECT_FALSE(m_plugin->m_deleting_mappe);
}

}  // namespace
