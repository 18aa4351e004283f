/*
 * The manager harness on the built module: the unit it maps, loading by path
 * and its errors, the entry points, steps awaited to the end of their task
 * (notifications included), and what the manager is told.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/reboot.h>
#include <host/simulation.h>
#include <platform/kernel.h>
#include <platform/sim.h>
#include <platform/symtab.h>

#include "harness_unit_fixture.h"

/* Ticks the manager takes over EndOfUpgrade: the test program's definition comes first in the
   symbol table that the plugin searches, and hands on to the host's. */
static std::atomic<int> s_end_of_upgrade_ticks{0};

// This definition in the test program runs in place of the host's. It first waits
// s_end_of_upgrade_ticks ticks, then forwards to the next definition of the same mangled symbol
// after this one in the dynamic lookup order. It returns -1 when there is no such definition.
int C_BCM_UPGRADE::EndOfUpgrade() {
    // The wait comes before the forward, so a step task that notifies EndOfUpgrade is held inside
    // the notification. StepWaitEndsWithTheTaskAndItsNotifications relies on this.
    taskDelay(s_end_of_upgrade_ticks.load());
    using t_end = int (*)(C_BCM_UPGRADE*);
    // The local static is resolved once, on the first call, and reused by every later call.
    static t_end s_host =
        reinterpret_cast<t_end>(dlsym(RTLD_NEXT, "_ZN13C_BCM_UPGRADE12EndOfUpgradeEv"));
    return s_host != nullptr ? s_host(this) : -1;
}

namespace {

namespace fs = std::filesystem;

using temp_unit::ReadHostFile;
using temp_unit::WriteHostFile;

/* A task of the given name that waits on a semaphore until released. */
class BlockedTask {
  public:
    // The binary semaphore starts empty, so the spawned task blocks in Wait at once. Its only
    // argument is the semaphore handle.
    explicit BlockedTask(const char* p_name) : m_sem(semBCreate(SEM_Q_FIFO, SEM_EMPTY)) {
        m_tid = taskSpawn(p_name, 100, 0, 20000, reinterpret_cast<FUNCPTR>(&Wait),
                          reinterpret_cast<_Vx_usr_arg_t>(m_sem), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // The task is released and awaited by name for up to 5000 before the semaphore is deleted. The
    // semaphore is therefore never deleted under a task still taking it. If the task is already
    // gone, taskName gives null and an empty name is awaited instead.
    ~BlockedTask() {
        Release();
        harness::waitForTasksToEnd({taskName(m_tid) ? taskName(m_tid) : ""}, 5000);
        semDelete(m_sem);
    }
    void Release() { semGive(m_sem); }
    int Tid() const { return m_tid; }

  private:
    // Wait is static because taskSpawn needs a plain function. It returns only after the semaphore
    // has been given.
    static int Wait(SEM_ID p_sem) { return semTake(p_sem, WAIT_FOREVER); }
    SEM_ID m_sem;
    int m_tid;
};

// Adds a plugin version file on the medium to the base fixture's unit.
class HarnessTest : public HarnessUnitTest {
  protected:
    void SetUp() override {
        HarnessUnitTest::SetUp();
        // Nothing is written if the base SetUp failed, since the root may not exist.
        if (HasFatalFailure()) return;
        // These values are the ones DrivesTheEntryPointsOfTheModule expects from versionOfPlugin
        // (100) and subVersionOfPlugin ("B07").
        WriteHostFile(m_root / "medium" / "UpgPlugin.out.inf", "VER=100\nSUBVER=B07\n");
    }
};

TEST_F(HarnessTest, UnitMapsItsFoldersAndPutsTheSimulationBack) {
    // Hiding the symbol keeps it out of sysSymTbl, so the lookup below returns ERROR.
    m_options.hidden_symbols = {"_ZN13C_BCM_UPGRADE12EndOfUpgradeEv"};
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    EXPECT_EQ(fs::path(m_options.medium), fs::path(platform::hostPath(harness::k_medium_device)));
    EXPECT_EQ(fs::path(m_options.card), fs::path(platform::hostPath(harness::k_card_device)));
    EXPECT_EQ(m_root / "unit" / "SYSTEM", fs::path(platform::hostPath("/SYSTEM")));
    EXPECT_EQ(m_root / "unit" / "SYSTEM_TMP_DATA",
              fs::path(platform::hostPath("/SYSTEM_TMP_DATA")));
    // start writes media.inf with VER=20104 only when none is there. The last part of this test
    // shows that an existing file is left alone.
    EXPECT_EQ("VER=20104\n", ReadHostFile(m_root / "unit/SYSTEM/Data_base/media.inf"));
    EXPECT_EQ(10, platform::tickMicros());
    EXPECT_NE(nullptr, C_BCM_UPGRADE::Instance());
    char* l_address = nullptr;
    EXPECT_EQ(ERROR,
              symFindByName(sysSymTbl, "_ZN13C_BCM_UPGRADE12EndOfUpgradeEv", &l_address, nullptr));
    EXPECT_EQ((m_root / "unit/SYSTEM_TMP_DATA/spy/UPG/UPG_MAP_log.txt").string(),
              m_unit.stepLogPath());

    // stop unmaps the medium and drops the manager instance. Both checks below confirm this.
    m_unit.stop();
    EXPECT_EQ("", platform::hostPath(harness::k_medium_device));
    EXPECT_EQ(nullptr, C_BCM_UPGRADE::Instance());

    /* A media.inf already there is the unit's own: kept as it is. */
    WriteHostFile(m_root / "unit/SYSTEM/Data_base/media.inf", "VER=20103\n");
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    EXPECT_EQ("VER=20103\n", ReadHostFile(m_root / "unit/SYSTEM/Data_base/media.inf"));
}

// Each bad folder makes start fail with an error naming the offending path. No device is left
// mapped for the medium afterwards.
TEST_F(HarnessTest, UnitRefusesFoldersThatAreNotThere) {
    WriteHostFile(m_root / "card_file", "not a folder");
    struct Case {
        const char* what;
        std::string medium;
        std::string card;
        std::string named;
    } l_cases[] = {
        {"missing medium", (m_root / "nowhere").string(), m_options.card,
         (m_root / "nowhere").string()},
        {"card is a file", m_options.medium, (m_root / "card_file").string(),
         (m_root / "card_file").string()},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.what);
        harness::UnitOptions l_options = m_options;
        l_options.medium = l_case.medium;
        l_options.card = l_case.card;
        EXPECT_FALSE(m_unit.start(l_options));
        // find returning npos would mean the error text does not name the bad path.
        EXPECT_NE(std::string::npos, m_unit.error().find(l_case.named)) << m_unit.error();
        EXPECT_EQ("", platform::hostPath(harness::k_medium_device));
    }
}

// A missing path and a file that is not a module both fail with an error naming the file. The
// partial module fails too and reports 21 missing entry points, from upgplugin_GetInstance to
// _finit. The three functions it does export are not in that list.
TEST_F(HarnessTest, LoadNamesWhatIsWrong) {
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    std::string l_missing_path = (m_root / "NoSuchPlugin.out").string();
    EXPECT_FALSE(m_session.load(l_missing_path));
    EXPECT_FALSE(m_session.loaded());
    EXPECT_NE(std::string::npos, m_session.error().find(l_missing_path)) << m_session.error();

    WriteHostFile(m_root / "garbage.out", "not a module");
    EXPECT_FALSE(m_session.load((m_root / "garbage.out").string()));
    EXPECT_NE(std::string::npos, m_session.error().find("garbage.out")) << m_session.error();

    EXPECT_FALSE(m_session.load(PARTIAL_MODULE_PATH));
    EXPECT_FALSE(m_session.loaded());
    std::vector<std::string> l_missing = m_session.missingEntryPoints();
    EXPECT_EQ(21u, l_missing.size());
    EXPECT_EQ("upgplugin_GetInstance", l_missing.front());
    EXPECT_EQ("_finit", l_missing.back());
    for (const char* l_present : {"upgplugin_GetVersionOfInterface", "upgplugin_GetVersionOfPlugin",
                                  "upgplugin_ShowStatus"}) {
        EXPECT_EQ(l_missing.end(), std::find(l_missing.begin(), l_missing.end(), l_present));
    }
    EXPECT_NE(std::string::npos, m_session.error().find("upgplugin_LaunchUpgrade"))
        << m_session.error();

    /* Without a module every entry answers the no-plugin defaults. */
    EXPECT_EQ(-1, m_session.numberOfInfos());
    EXPECT_EQ(-1, m_session.launch(harness::Step::CheckCompatibility));
}

// After StartSession the module's _init has logged to syslog. The version calls answer 6, 100 and
// "B07". With no cartography on the medium, upgradeType is 0 and no country list is read.
TEST_F(HarnessTest, DrivesTheEntryPointsOfTheModule) {
    StartSession();
    EXPECT_TRUE(host::syslogContains("============> Upgrade carto : _init"));
    EXPECT_EQ(6, m_session.versionOfInterface());
    EXPECT_EQ(100, m_session.versionOfPlugin());
    EXPECT_EQ("B07", m_session.subVersionOfPlugin());
    /* A medium without any cartography: no type, so no list to read. */
    EXPECT_EQ(0, m_session.upgradeType());
    EXPECT_EQ(-1, m_session.numberOfInfos());
    EXPECT_TRUE(m_session.readCountries().empty());
    EXPECT_EQ(0, m_session.endOfExternalTreatment());

    harness::CountryInfo l_rome;
    l_rome.cid = "040";
    l_rome.name = "ITALIA";
    l_rome.size = 1234;
    m_session.pushChoice({l_rome});
    std::vector<std::string> l_lines = host::syslogLines();
    // Returns an iterator to the first syslog line containing the text, or end. Comparing two such
    // iterators therefore compares the order in which the lines were logged.
    auto l_line = [&](const std::string& p_text) {
        return std::find_if(l_lines.begin(), l_lines.end(), [&](const std::string& p_entry) {
            return p_entry.find(p_text) != std::string::npos;
        });
    };
    auto l_reset = l_line("<< ResetElementsToUpgrade + >>");
    auto l_name = l_line("PushElements : Name = ITALIA");
    auto l_cid = l_line("PushElements : CID  = 040");
    ASSERT_NE(l_lines.end(), l_reset);
    ASSERT_NE(l_lines.end(), l_name);
    ASSERT_NE(l_lines.end(), l_cid);
    // pushChoice must log the reset before the elements it pushes.
    EXPECT_LT(l_reset, l_name);

    // After callFinit the plugin pointer is cleared and versionOfInterface answers 0. The module
    // itself stays loaded until unload.
    m_session.callFinit();
    EXPECT_EQ(nullptr, m_session.plugin());
    EXPECT_EQ(0, m_session.versionOfInterface());
    EXPECT_TRUE(m_session.unload());
    EXPECT_FALSE(m_session.loaded());
    EXPECT_TRUE(host::syslogContains("============> Upgrade carto : _finit"));
}

/* The wait ends with the step task: what the task sends after its body is already recorded. */
TEST_F(HarnessTest, StepWaitEndsWithTheTaskAndItsNotifications) {
    StartSession();
    host::setUpgradeState(7);
    // EndOfUpgrade now waits 2000 ticks, well inside the 10000 given to runStep. The EndOfUpgrade
    // notification is nonetheless recorded when runStep returns, which shows that the wait lasted
    // until the task ended.
    s_end_of_upgrade_ticks = 2000;
    harness::StepOutcome l_outcome = m_session.runStep(harness::Step::CheckCompatibility, 10000);
    // Reset at once, so that no later step in this process is delayed.
    s_end_of_upgrade_ticks = 0;
    EXPECT_EQ(0, l_outcome.launch);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_EQ(std::vector<std::string>{"EndOfUpgrade"}, harness::records().notifications);
    EXPECT_EQ(harness::records().lastResult(harness::Step::CheckCompatibility), l_outcome.result);
    EXPECT_LE(l_outcome.launch_tick, l_outcome.end_tick);

    /* The guard is free again: the next step starts. */
    host::setUpgradeState(0);
    // A second launch answering 0 shows that the first step gave its guard back.
    l_outcome = m_session.runStep(harness::Step::CheckCompatibility, 10000);
    EXPECT_EQ(0, l_outcome.launch);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_EQ(2u, m_session.steps().size());
}

// With media.inf at VER=20103 instead of the default 20104, the same step sends no notification.
TEST_F(HarnessTest, OlderHostIsNotNotified) {
    WriteHostFile(m_root / "unit/SYSTEM/Data_base/media.inf", "VER=20103\n");
    StartSession();
    host::setUpgradeState(7);
    harness::StepOutcome l_outcome = m_session.runStep(harness::Step::CheckCompatibility, 10000);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_TRUE(harness::records().notifications.empty());
}

/* A medium pulled out before the step: the task ends at once, nothing is reported and the plugin
   refuses every later launch; the bounded wait ends cleanly without a result. */
TEST_F(HarnessTest, StepSkippedForAMissingMediumReportsNothing) {
    StartSession();
    // Marks the medium absent before the step. CheckMedia still launches (0) but reports no
    // result, and the later Upgrade launch is refused with -1.
    ASSERT_TRUE(platform::setDevicePresent(harness::k_medium_device, false));
    harness::StepOutcome l_outcome = m_session.runStep(harness::Step::CheckMedia, 10000);
    EXPECT_EQ(0, l_outcome.launch);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_FALSE(l_outcome.result.has_value());

    l_outcome = m_session.runStep(harness::Step::Upgrade, 10000);
    EXPECT_EQ(-1, l_outcome.launch);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_FALSE(l_outcome.result.has_value());
    EXPECT_TRUE(harness::records().results.empty());
    EXPECT_TRUE(harness::records().notifications.empty());
}

// A task named tSpaces holds the wait and the unload. Both fail within 20 while it blocks, and the
// module stays loaded. Once released, the wait succeeds.
TEST_F(HarnessTest, WaitsForNamedTasksAndKeepsTheModuleWhileTheyRun) {
    StartSession();
    {
        BlockedTask l_monitor("tSpaces");
        EXPECT_EQ(1, platform::liveTasksNamed("tSpaces"));
        // "UPG_Plug" is listed with "tSpaces". The test expects the 5000 wait below to succeed as
        // soon as tSpaces has ended.
        EXPECT_FALSE(harness::waitForTasksToEnd({"UPG_Plug", "tSpaces"}, 20));
        /* Unloading now would pull the code from under the task. */
        EXPECT_FALSE(m_session.unload(20));
        EXPECT_TRUE(m_session.loaded());
        l_monitor.Release();
        EXPECT_TRUE(harness::waitForTasksToEnd({"UPG_Plug", "tSpaces"}, 5000));
        EXPECT_EQ(0, platform::liveTasksNamed("tSpaces"));
    }
    // The inner scope has destroyed the BlockedTask here, so no task named tSpaces remains.
    EXPECT_TRUE(m_session.unload());
    EXPECT_FALSE(m_session.loaded());
}

// Calls the manager directly, with no module loaded, and checks what the records keep.
TEST_F(HarnessTest, RecordsWhatTheManagerWasTold) {
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    C_BCM_UPGRADE* l_manager = C_BCM_UPGRADE::Instance();
    ASSERT_NE(nullptr, l_manager);
    l_manager->PluginSetResultOfCheckCompatibility(UPG_PLUGIN_COMPATIBILITY_OK);
    // A percent of -1 passed through the char parameter is expected back as -1 in the records.
    l_manager->PluginSetProgressBar(static_cast<char>(-1), 1);
    l_manager->PluginSetProgressBar(100, 2);
    l_manager->UpgradeAbortedByExtraction();
    l_manager->PluginSetResultOfUpgrade(UPG_PLUGIN_UPGRADE_ABORTED_BY_USER);
    l_manager->PluginSetResultOfUpgrade(UPG_PLUGIN_UPGRADE_OK);
    l_manager->PluginWantToRebootSystem();
    l_manager->EndOfUpgrade();
    EmergencyReboot();
    l_manager->PluginUnloadUpgradePlugin();

    harness::Records l_records = harness::records();
    // Three results are kept, one from compatibility and two from upgrade. lastResult answers the
    // latest one for a step, and nothing for a step that never reported.
    ASSERT_EQ(3u, l_records.results.size());
    EXPECT_EQ(harness::Step::CheckCompatibility, l_records.results[0].step);
    EXPECT_EQ(UPG_PLUGIN_COMPATIBILITY_OK, l_records.lastResult(harness::Step::CheckCompatibility));
    EXPECT_EQ(UPG_PLUGIN_UPGRADE_OK, l_records.lastResult(harness::Step::Upgrade));
    EXPECT_FALSE(l_records.lastResult(harness::Step::CheckMedia).has_value());
    ASSERT_EQ(2u, l_records.progress.size());
    EXPECT_EQ(-1, l_records.progress[0].percent);
    EXPECT_EQ(1, l_records.progress[0].position);
    EXPECT_EQ(100, l_records.progress[1].percent);
    EXPECT_EQ(2, l_records.progress[1].position);
    EXPECT_LE(l_records.progress[0].tick, l_records.progress[1].tick);
    // Only these three calls appear as notifications, in call order. The reboot, the emergency
    // reboot and the unload request are kept as flags instead.
    EXPECT_EQ((std::vector<std::string>{"UpgradeAbortedByExtraction", "PluginWantToRebootSystem",
                                        "EndOfUpgrade"}),
              l_records.notifications);
    EXPECT_TRUE(l_records.reboot_requested);
    EXPECT_TRUE(l_records.rebooted);
    EXPECT_TRUE(l_records.unload_requested);
}

}  // namespace
