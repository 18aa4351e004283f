/*
 * How one country replaces its folder: the choice of strategy, the order of
 * the moves on the card, the navigation pause, the sync before the folder
 * takes its name, and one progress monitor at a time.
 */
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <platform/fileio.h>
#include <platform/sim.h>

#include "upgrade_unit_fixture.h"

namespace {

const long long MB = 1024LL * 1024LL;

class CountryStrategyTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        AddMediumCountry("001", "ALPHA");
        AddMediumCountry("002", "BETA");
        AddCardCountry("001");
        ASSERT_NE(StartPlugin(), nullptr);
        host::clearSyslog();
    }

    int Upgrade(t_plugin_cid_element* p_entry, int p_position, long long p_free) {
        m_plugin->m_free_space_before_upgrade = p_free;
        return m_tree->UpgradeCountry(p_entry, p_position, CMMString("/sdhc:0/"));
    }
};

TEST_F(CountryStrategyTest, FreeSpaceChoosesTheStrategy) {
    struct Case {
        long long free;
        const char* strategy;
    };
    const Case l_cases[] = {{400 * MB, "call UPG_WhenSufficientMemorySpace"},
                            {300 * MB, "call UPG_WhenUnsufficientMemorySpace"}};
    for (const Case& l_case : l_cases) {
        AddCardCountry("001");
        t_plugin_cid_element* l_entry = Select("001", 300 * MB, 200 * MB);
        RemoveUnitPath("/SYSTEM_TMP_DATA/spy");
        m_plugin->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
        m_plugin->SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
        EXPECT_EQ(Upgrade(l_entry, 0, l_case.free), 0) << l_case.strategy;
        EXPECT_EQ(StepLogCount(l_case.strategy), 1u) << l_case.strategy;
        EXPECT_EQ(StepLogCount("p_cid2install->ll_size/(1024*1024) 300 "), 1u);
        ExpectInstalled("001");
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
        EXPECT_FALSE(host::navigationInUpgradeMode());
        EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade),
                  host::countOf(host::Op::NavStopUpgrade));
    }
}

TEST_F(CountryStrategyTest, SizesAreCountedInWholeMegabytesOnSixtyFourBits) {
    t_plugin_cid_element* l_entry = Select("002", 5120 * MB + 5, 3000 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 6000 * MB), 0);
    EXPECT_EQ(StepLogCount("p_cid2install->ll_size/(1024*1024) 5120 "), 1u);
    EXPECT_EQ(StepLogCount("LaunchInstallTaskOfProgression4GUI(5120, 3000)"), 1u);
}

TEST_F(CountryStrategyTest, NewCountryIsInstalledWithEnoughSpace) {
    t_plugin_cid_element* l_entry = Select("002", 1 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 100 * MB), 0);
    ExpectInstalled("002");
    EXPECT_TRUE(
        SyslogContains("Delete_OLDCountryFolder()  File '/sdhc:0/MAPPE/OLD_002' doesn't exist"));
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), CdVerNav("002", "BETA"));
}

TEST_F(CountryStrategyTest, NewCountryWithoutEnoughSpaceIsRefusedAndTheNavigationResumed) {
    t_plugin_cid_element* l_entry = Select("002", 100 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 100 * MB), -1);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_EQ(host::countOf(host::Op::NavStopUpgrade), 1u);
    EXPECT_EQ(StepLogCount("rename return FALSE, SO LEAVE"), 1u);
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
}

TEST_F(CountryStrategyTest, LowSpaceGoesOnFromAnOldFolderAnInterruptedUpgradeSetAside) {
    ASSERT_EQ(fsRename("/sdhc:0/MAPPE/001", "/sdhc:0/MAPPE/OLD_001"), 0);
    EXPECT_EQ(Upgrade(Select("001", 100 * MB), 0, 1 * MB), 0);
    ExpectInstalled("001");
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
    EXPECT_EQ(StepLogCount("rename return FALSE, SO LEAVE"), 0u);
}

TEST_F(CountryStrategyTest, BadStartIsRefusedWithoutTouchingTheNavigation) {
    CMMString l_dev("/sdhc:0/"), l_name("ALPHA"), l_cid("001"), l_quarter("2"), l_year("2009");
    EXPECT_EQ(m_tree->UPG_WhenSufficientMemorySpace(-1, l_dev, l_name, l_cid, l_quarter, l_year),
              -1);
    EXPECT_EQ(StepLogCount("init condition are not OK!"), 1u);
    EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade), 0u);
    EXPECT_EQ(host::countOf(host::Op::NavStopUpgrade), 0u);
    /* A result passed on from an earlier step runs no step but resumes the navigation. */
    EXPECT_EQ(m_tree->UPG_WhenUnsufficientMemorySpace(7, l_dev, l_name, l_cid, l_quarter, l_year),
              7);
    EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade), 0u);
    EXPECT_EQ(host::countOf(host::Op::NavStopUpgrade), 1u);
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
}

TEST_F(CountryStrategyTest, FailedNavigationPauseLeavesTheOldCountryInUse) {
    host::setResult(host::Op::NavStartUpgrade, -1);
    for (long long l_free : {400 * MB, 1 * MB}) {
        t_plugin_cid_element* l_entry = Select("001", 2 * MB, 1 * MB);
        EXPECT_EQ(Upgrade(l_entry, 0, l_free), -1);
        EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT")) << l_free;
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001")) << l_free;
    }
}

TEST_F(CountryStrategyTest, CommonFilesComeWithTheFirstCountryOnly) {
    m_tree->SetIsGruppoNew(true);
    EXPECT_EQ(Upgrade(Select("001", 1 * MB, 1 * MB), 0, 100 * MB), 0);
    EXPECT_TRUE(m_tree->m_comonfiles_copied);
    EXPECT_TRUE(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT"));
    RemoveUnitPath("/sdhc:0/GRUPPO_4_ROOT.DAT");
    EXPECT_EQ(Upgrade(Select("002", 1 * MB), 1, 100 * MB), 0);
    EXPECT_FALSE(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT"));
}

TEST_F(CountryStrategyTest, FilesAreOnTheCardBeforeTheFolderTakesItsName) {
    for (long long l_free : {400 * MB, 1 * MB}) {
        AddCardCountry("001");
        std::vector<std::string> l_problems;
        int l_syncs = 0;
        platform::setSyncHook([&](const std::string&) {
            l_syncs++;
            if (!UnitExists("/sdhc:0/MAPPE/TEMP_001")) {
                l_problems.push_back("folder named before sync");
            }
            /* With room for both, the old country keeps its name until the new one is synced. */
            if (l_free == 400 * MB && l_syncs == 1 && !UnitExists("/sdhc:0/MAPPE/001/OLD.DAT")) {
                l_problems.push_back("old folder set aside before sync");
            }
            if (temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/TEMP_001/ROADS.DAT")) !=
                m_countries[0].files["ROADS.DAT"]) {
                l_problems.push_back("data not complete at sync");
            }
        });
        EXPECT_EQ(Upgrade(Select("001", 2 * MB, 1 * MB), 0, l_free), 0);
        platform::setSyncHook(nullptr);
        EXPECT_EQ(l_syncs, l_free == 400 * MB ? 2 : 1) << l_free;
        EXPECT_TRUE(l_problems.empty()) << l_problems.front();
        ExpectInstalled("001");
    }
}

TEST_F(CountryStrategyTest, NextCountryMonitorStartsOnlyOnceThePreviousHasEnded) {
    /* A monitor left running, as after a country that failed. */
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(1, 1), 0);
    /* A country unknown to the medium fails quickly, after starting its own monitor. */
    t_plugin_cid_element* l_entry = Select("009", 1 * MB);
    std::future<int> l_country =
        std::async(std::launch::async, [&] { return Upgrade(l_entry, 1, 100 * MB); });
    /* Only a watchdog: a country that waits for a monitor nobody ends would hang the test. */
    if (l_country.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the country waited for the previous monitor without ending it";
        m_plugin->SetMonitorSpaceContinue(false);
    }
    EXPECT_EQ(l_country.get(), -1);
    std::vector<std::string> l_lines = host::syslogLines();
    std::vector<std::string> l_events;
    for (const std::string& l_line : l_lines) {
        if (l_line.find("StaticInstallSpacesTask() new_country_sizeMB") != std::string::npos) {
            l_events.push_back("start");
        } else if (l_line.find("<< InstallUpgMonitorSpaceTask - >>") != std::string::npos) {
            l_events.push_back("end");
        }
    }
    ASSERT_GE(l_events.size(), 2u);
    EXPECT_EQ(l_events[0], "start");
    EXPECT_EQ(l_events[1], "end");
}

}  // namespace
