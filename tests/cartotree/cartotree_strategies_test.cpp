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

// Sizes are counted in bytes, and MB is 1024 * 1024 of them, so 300 * MB is 314572800. Using long
// long keeps products such as 5120 * MB, which exceed 32 bits, exact.
const long long MB = 1024LL * 1024LL;

// Every test starts with countries 001 and 002 on the medium, 001 already on the card and the
// plugin running. The syslog is cleared last, so SyslogContains sees only the lines the test
// itself causes.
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

    // Stores the free space the upgrade is to assume, then upgrades the country at the given
    // position onto the card root. It returns UpgradeCountry's result; the tests below expect 0 on
    // success and -1 on failure.
    int Upgrade(t_plugin_cid_element* p_entry, int p_position, long long p_free) {
        m_plugin->m_free_space_before_upgrade = p_free;
        return m_tree->UpgradeCountry(p_entry, p_position, CMMString("/sdhc:0/"));
    }
};

// A 300 MB new country replaces a 200 MB one. With 400 MB free the sufficient-space strategy runs,
// and with 300 MB the insufficient one. Either way the country ends installed, no OLD_ or TEMP_
// folder remains, and every navigation pause that was begun is ended.
TEST_F(CountryStrategyTest, FreeSpaceChoosesTheStrategy) {
    struct Case {
        long long free;
        const char* strategy;
    };
    const Case l_cases[] = {{400 * MB, "call UPG_WhenSufficientMemorySpace"},
                            {300 * MB, "call UPG_WhenUnsufficientMemorySpace"}};
    for (const Case& l_case : l_cases) {
        // Each pass rebuilds 001 on the card, since the previous pass replaced it.
        AddCardCountry("001");
        t_plugin_cid_element* l_entry = Select("001", 300 * MB, 200 * MB);
        // Deleting the spy file and restarting map logging start the step log afresh, so the
        // counts of 1 below belong to this pass alone.
        RemoveUnitPath("/SYSTEM_TMP_DATA/spy");
        m_plugin->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
        m_plugin->SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
        EXPECT_EQ(Upgrade(l_entry, 0, l_case.free), 0) << l_case.strategy;
        EXPECT_EQ(StepLogCount(l_case.strategy), 1u) << l_case.strategy;
        // The logged size is in whole megabytes: 314572800 / (1024*1024) is 300.
        EXPECT_EQ(StepLogCount("p_cid2install->ll_size/(1024*1024) 300 "), 1u);
        ExpectInstalled("001");
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
        EXPECT_FALSE(host::navigationInUpgradeMode());
        EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade),
                  host::countOf(host::Op::NavStopUpgrade));
    }
}

// 5120 * MB + 5 bytes is 5368709125, which is beyond 32 bits. The integer division drops the 5
// extra bytes, so both the size step and the progress monitor, which is given the new and old
// sizes, see 5120 and 3000.
TEST_F(CountryStrategyTest, SizesAreCountedInWholeMegabytesOnSixtyFourBits) {
    t_plugin_cid_element* l_entry = Select("002", 5120 * MB + 5, 3000 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 6000 * MB), 0);
    EXPECT_EQ(StepLogCount("p_cid2install->ll_size/(1024*1024) 5120 "), 1u);
    EXPECT_EQ(StepLogCount("LaunchInstallTaskOfProgression4GUI(5120, 3000)"), 1u);
}

// 002 has no folder on the card yet, so there is no OLD_002 to delete, and the card-root version
// file ends up describing 002.
TEST_F(CountryStrategyTest, NewCountryIsInstalledWithEnoughSpace) {
    t_plugin_cid_element* l_entry = Select("002", 1 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 100 * MB), 0);
    ExpectInstalled("002");
    EXPECT_TRUE(
        SyslogContains("Delete_OLDCountryFolder()  File '/sdhc:0/MAPPE/OLD_002' doesn't exist"));
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), CdVerNav("002", "BETA"));
}

// A 100 MB country in exactly 100 MB of free space is refused with -1. No folder 002 is made, the
// navigation pause is ended once, the step log records the leave after the failed rename, and 001
// keeps its data.
TEST_F(CountryStrategyTest, NewCountryWithoutEnoughSpaceIsRefusedAndTheNavigationResumed) {
    t_plugin_cid_element* l_entry = Select("002", 100 * MB);
    EXPECT_EQ(Upgrade(l_entry, 0, 100 * MB), -1);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/002"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
    EXPECT_EQ(host::countOf(host::Op::NavStopUpgrade), 1u);
    EXPECT_EQ(StepLogCount("rename return FALSE, SO LEAVE"), 1u);
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
}

// The old country sits only in OLD_001, as an interrupted upgrade would leave it, and the new one
// needs 1 MB. The free space is set just short of that.
TEST_F(CountryStrategyTest, LowSpaceGoesOnFromAnOldFolderAnInterruptedUpgradeSetAside) {
    /* The country is absent under its name, so its old size reads 0; what the set-aside
     * folder still holds is what its deletion frees. */
    const long long l_aside =
        (long long)(std::string("old data of 001\n").size() + std::string("CID:001\nOLD\n").size());
    struct Case {
        long long missing; /* bytes the free space lacks for the new country */
        int result;
    };
    // l_aside is 16 + 12 = 28 bytes. With 28 missing, the free space plus the 28 bytes freed from
    // OLD_001 reach 1 MB exactly, so the result is 0. With 29 missing it is one byte short, so the
    // result is -1 and the sums appear in the syslog.
    for (Case l_case : {Case{l_aside, 0}, Case{l_aside + 1, -1}}) {
        RemoveUnitPath("/sdhc:0/MAPPE/001");
        AddCardCountry("001");
        // Clears any OLD_001 an earlier pass left, so the rename below starts from no OLD_001.
        RemoveUnitPath("/sdhc:0/MAPPE/OLD_001");
        ASSERT_EQ(fsRename("/sdhc:0/MAPPE/001", "/sdhc:0/MAPPE/OLD_001"), 0);
        // Clearing here keeps the syslog check to this pass's lines.
        host::clearSyslog();
        EXPECT_EQ(Upgrade(Select("001", 1 * MB), 0, 1 * MB - l_case.missing), l_case.result);
        if (l_case.result == 0) {
            ExpectInstalled("001");
            EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
        } else {
            EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/OLD_001/OLD.DAT"));
            EXPECT_TRUE(SyslogContains("free space " + std::to_string(1 * MB - l_case.missing) +
                                       " + old country " + std::to_string(l_aside) +
                                       " < new country " + std::to_string(1 * MB)));
        }
        EXPECT_FALSE(host::navigationInUpgradeMode());
    }
    // Neither pass reaches the failed-rename exit.
    EXPECT_EQ(StepLogCount("rename return FALSE, SO LEAVE"), 0u);
}

// The refusal must come before anything is moved. 100 + 200 MB hold the 300 MB country exactly and
// succeed, one byte less fails, and 0 + 0 fails. A refused old country keeps its data and its
// name, with nothing set aside.
TEST_F(CountryStrategyTest, LowSpaceOrderKeepsAnOldCountryTheCardCannotReplace) {
    struct Case {
        long long free, old_size;
        int result;
    };
    /* 300 MB new country: the free space and the old country's room together must hold it. */
    const Case l_cases[] = {{100 * MB, 200 * MB, 0}, {100 * MB, 200 * MB - 1, -1}, {0, 0, -1}};
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(std::to_string(l_case.free) + " + " + std::to_string(l_case.old_size));
        RemoveUnitPath("/sdhc:0/MAPPE/001");
        AddCardCountry("001");
        host::clearSyslog();
        // Call counts restart, so the NavStopUpgrade check below counts this pass only.
        host::clearCalls();
        EXPECT_EQ(Upgrade(Select("001", 300 * MB, l_case.old_size), 0, l_case.free), l_case.result);
        // Every case, the refused ones included, takes the insufficient-space strategy.
        EXPECT_TRUE(SyslogContains("call UPG_WhenUnsufficientMemorySpace"));
        if (l_case.result == 0) {
            ExpectInstalled("001");
            continue;
        }
        EXPECT_TRUE(SyslogContains("free space " + std::to_string(l_case.free) + " + old country " +
                                   std::to_string(l_case.old_size) + " < new country " +
                                   std::to_string(300 * MB) + ": the old country stays"));
        EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/001/OLD.DAT")),
                  "old data of 001\n");
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
        // A refused upgrade here records no navigation stop.
        EXPECT_EQ(host::countOf(host::Op::NavStopUpgrade), 0u);
    }
}

/* What strikes the upgrade, in the task that makes a file call. */
enum class Strike { Cancel, MediumRemoved, CardFull, MediumFileLost };

// One armed strike: its name for traces, what it does, and the file operation and path it waits
// for.
struct StrikeCase {
    const char* name;
    Strike strike;
    platform::FaultOp op;
    const char* path; /* the strike comes just before the first such call on this path */
};

// Each test runs one upgrade with a single strike armed. TearDown clears the faults so no armed
// hook outlives the test.
class StrikeTest : public CountryStrategyTest {
  protected:
    void TearDown() override {
        platform::clearFaults();
        CountryStrategyTest::TearDown();
    }

    // Devices and the cancel flag are reset before arming, so each case starts from a normal
    // medium and card. The lambda copies p_case, so the hook keeps its case after Arm returns,
    // even when the argument was a temporary as in IncompleteCopyNeverTakesTheCountryName.
    // ASSERT_GT requires armFault to return a positive value.
    void Arm(const StrikeCase& p_case) {
        platform::clearFaults();
        platform::setDevicePresent("/bd0", true);
        platform::setDeviceCapacity("/sdhc:0", -1);
        m_plugin->m_user_cancel = false;
        ASSERT_GT(platform::armFault(p_case.op, p_case.path, 1,
                                     [this, p_case](const std::string&) {
                                         switch (p_case.strike) {
                                             case Strike::Cancel:
                                                 m_plugin->m_user_cancel = true;
                                                 break;
                                             case Strike::MediumRemoved:
                                                 platform::setDevicePresent("/bd0", false);
                                                 break;
                                             case Strike::CardFull:
                                                 platform::setDeviceCapacity("/sdhc:0", 0);
                                                 break;
                                             case Strike::MediumFileLost:
                                                 // Removes the medium's side file of 001.BIN, so the
                                                 // copy into TEMP_001 cannot be complete.
                                                 RemoveUnitPath("/bd0/DATA/MAPPE/001/001.BIN.inf");
                                                 break;
                                         }
                                     }),
                  0);
    }

    /* The card as the strike left it, the devices back to normal. */
    void Settle() {
        // Undoes any strike, so the checks that follow read the card rather than a faulted device.
        platform::clearFaults();
        platform::setDevicePresent("/bd0", true);
        platform::setDeviceCapacity("/sdhc:0", -1);
        m_plugin->m_user_cancel = false;
    }

    /* The new data of 001, whole, under the country's name, and nothing aside. */
    void ExpectNewDataInPlace(bool p_version_file) {
        // m_countries[0] holds the files of 001, which was added first in SetUp. Each of those
        // files must be on the card with its medium content.
        for (const auto& l_file : m_countries[0].files) {
            EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/001/" + l_file.first)),
                      l_file.second);
        }
        // OLD.DAT belongs only to the old country, so its absence shows the old data is gone.
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT"));
        EXPECT_EQ(UnitExists("/sdhc:0/MAPPE/001/CD_VER.NAV"), p_version_file);
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001"));
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
        EXPECT_FALSE(host::navigationInUpgradeMode());
    }
};

// The strike comes just before the first rename under /sdhc:0/MAPPE/001, with 400 MB free. The
// upgrade still returns -1, yet the new country, version file included, ends installed with
// nothing left aside.
TEST_F(StrikeTest, SwapRunsToItsEndAfterACancelOrARemovalOnceTheOldFolderIsAside) {
    const StrikeCase l_cases[] = {
        {"cancel", Strike::Cancel, platform::FaultOp::Rename, "/sdhc:0/MAPPE/001"},
        {"removal", Strike::MediumRemoved, platform::FaultOp::Rename, "/sdhc:0/MAPPE/001"},
    };
    for (const StrikeCase& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        RemoveUnitPath("/sdhc:0/MAPPE/001");
        AddCardCountry("001");
        Arm(l_case);
        /* Still a failure: the step reports the cancel or the removal as before. */
        EXPECT_EQ(Upgrade(Select("001", 2 * MB, 1 * MB), 0, 400 * MB), -1);
        Settle();
        ExpectInstalled("001");
        ExpectNewDataInPlace(true);
    }
}

// On the low-space path (1 MB free, 2 MB new, 2 MB old), a failure after the copy is whole still
// lets TEMP_001 take the name 001. Only the common-files case, struck after the version file
// exists, also counts as installed.
TEST_F(StrikeTest, CompleteCopyTakesTheCountryNameAfterALaterFailureOnTheLowSpacePath) {
    struct Case {
        StrikeCase strike;
        bool version_file; /* the version file was written before the failure */
    };
    const Case l_cases[] = {
        {{"card full while the version file is written", Strike::CardFull,
          platform::FaultOp::Create, "/sdhc:0/CD_VER.NAV"},
         false},
        {{"card full while the version file is copied", Strike::CardFull, platform::FaultOp::Copy,
          "/sdhc:0/MAPPE/TEMP_001/CD_VER.NAV"},
         false},
        {{"cancel after the copy", Strike::Cancel, platform::FaultOp::Copy,
          "/sdhc:0/MAPPE/TEMP_001/001.BIN.inf"},
         false},
        {{"removal while the version file is written", Strike::MediumRemoved,
          platform::FaultOp::Remove, "/sdhc:0/CD_VER.NAV"},
         false},
        {{"common files fail", Strike::CardFull, platform::FaultOp::Copy, "/sdhc:0/GRUPPO"}, true},
    };
    m_tree->SetIsGruppoNew(true);
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.strike.name);
        RemoveUnitPath("/sdhc:0/MAPPE/001");
        AddCardCountry("001");
        // Reset in each pass so that every pass copies the common files again and can be struck
        // there.
        m_tree->m_comonfiles_copied = false;
        Arm(l_case.strike);
        EXPECT_EQ(Upgrade(Select("001", 2 * MB, 2 * MB), 0, 1 * MB), -1);
        Settle();
        ExpectNewDataInPlace(l_case.version_file);
        if (l_case.version_file) {
            ExpectInstalled("001");
        }
    }
}

// Once a medium file vanishes, the copy stays as TEMP_001 and no folder 001 exists.
TEST_F(StrikeTest, IncompleteCopyNeverTakesTheCountryName) {
    Arm({"file lost on the medium", Strike::MediumFileLost, platform::FaultOp::Copy,
         "/sdhc:0/MAPPE/TEMP_001/001.BIN.inf"});
    EXPECT_EQ(Upgrade(Select("001", 2 * MB, 2 * MB), 0, 1 * MB), -1);
    Settle();
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/001"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
}

// The strategies are called directly with a preceding result. A value of -1 stops the
// sufficient-space strategy at its start check, leaving the navigation untouched.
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

// With the navigation pause made to fail, both free amounts return -1, and 001 keeps its data and
// its name.
TEST_F(CountryStrategyTest, FailedNavigationPauseLeavesTheOldCountryInUse) {
    host::setResult(host::Op::NavStartUpgrade, -1);
    for (long long l_free : {400 * MB, 1 * MB}) {
        t_plugin_cid_element* l_entry = Select("001", 2 * MB, 1 * MB);
        EXPECT_EQ(Upgrade(l_entry, 0, l_free), -1);
        EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001/OLD.DAT")) << l_free;
        EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/OLD_001")) << l_free;
    }
}

// The first country copies GRUPPO_4_ROOT.DAT and sets m_comonfiles_copied. After the file is
// deleted, the second country, at position 1, does not bring it back.
TEST_F(CountryStrategyTest, CommonFilesComeWithTheFirstCountryOnly) {
    m_tree->SetIsGruppoNew(true);
    EXPECT_EQ(Upgrade(Select("001", 1 * MB, 1 * MB), 0, 100 * MB), 0);
    EXPECT_TRUE(m_tree->m_comonfiles_copied);
    EXPECT_TRUE(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT"));
    RemoveUnitPath("/sdhc:0/GRUPPO_4_ROOT.DAT");
    EXPECT_EQ(Upgrade(Select("002", 1 * MB), 1, 100 * MB), 0);
    EXPECT_FALSE(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT"));
}

// A sync hook checks the card at every sync. TEMP_001 must still exist, its ROADS.DAT must match
// the medium, and with 400 MB free the old 001 must still be in place at the first sync. That path
// syncs twice; the 1 MB path syncs once.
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
        // The hook captures locals by reference, so it is removed before they go out of scope.
        platform::setSyncHook(nullptr);
        EXPECT_EQ(l_syncs, l_free == 400 * MB ? 2 : 1) << l_free;
        // gtest streams the message only on failure, so front() runs only when l_problems has an
        // entry.
        EXPECT_TRUE(l_problems.empty()) << l_problems.front();
        ExpectInstalled("001");
    }
}

// A monitor is left running, then country 009, unknown to the medium, is upgraded on another
// thread. The syslog must show the leftover monitor's start and then its end before any second
// start.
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
        // Releases the leftover monitor so that the upgrade, and get() below, can return.
        m_plugin->SetMonitorSpaceContinue(false);
    }
    EXPECT_EQ(l_country.get(), -1);
    std::vector<std::string> l_lines = host::syslogLines();
    std::vector<std::string> l_events;
    // Reduces the syslog to the monitor starts and ends, in their order.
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
