/*
 * Step 4 (reboot after a new continent, logs closed, unload asked) and the
 * user's cancel.
 */
#include <string>

#include "upgrade_unit_fixture.h"

namespace {

class EndOfUpgradeTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        ASSERT_NE(StartPlugin(), nullptr);
        host::clearCalls();
    }

    // Looks in the spy directory and everything below it for any file whose name ends in "_1", and
    // is true as soon as it finds one.
    bool LogArchived() {
        for (const auto& l_entry :
             std::filesystem::recursive_directory_iterator(HostPath("/SYSTEM_TMP_DATA/spy"))) {
            const std::string l_name = l_entry.path().filename().string();
            if (l_name.size() > 2 && l_name.compare(l_name.size() - 2, 2, "_1") == 0) return true;
        }
        return false;
    }
};

TEST_F(EndOfUpgradeTest, RebootOnlyAfterACompleteUpgradeToANewContinent) {
    struct Case {
        const char* name;
        bool format_needed, upgrade_done, failsoft, want_symbol;
        int want_result;
        size_t want_calls, reboots, emergency;
        const char* message;
    };
    // Only a new continent with every country done asks for a reboot. If the request is refused
    // with -1 or its symbol is null, RebootSystem still follows. Without a fail-soft component an
    // emergency reboot replaces it. Every case unloads the plugin exactly once.
    const Case l_cases[] = {
        {"new continent, done", true, true, true, true, 0, 1, 1, 0,
         "PluginWantToRebootSystem OK Result"},
        {"no fail-soft component", true, true, false, true, 0, 1, 0, 1,
         "PluginWantToRebootSystem OK Result"},
        {"reboot request refused", true, true, true, true, -1, 1, 1, 0,
         "PluginWantToRebootSystem KO "},
        {"reboot request missing", true, true, true, false, 0, 0, 1, 0,
         "PluginWantToRebootSystem pointer ERROR "},
        {"a country failed", true, false, true, true, 0, 0, 0, 0,
         "mappe_formatted or upg done = false"},
        {"same continent", false, true, true, true, 0, 0, 0, 0,
         "mappe_formatted or upg done = false"},
    };
    // The real reboot-request symbol is kept so that only the "missing" case sees it null.
    void* l_want = m_plugin->m_addr_BCM_WANT_TO_REBOOT;
    for (const Case& l_case : l_cases) {
        host::clearCalls();
        host::setFailsoftPresent(l_case.failsoft);
        host::setResult(host::Op::PluginWantToRebootSystem, l_case.want_result);
        m_plugin->m_format_needed = l_case.format_needed;
        m_plugin->m_upgrade_done = l_case.upgrade_done;
        m_plugin->m_addr_BCM_WANT_TO_REBOOT = l_case.want_symbol ? l_want : nullptr;
        size_t l_before = StepLogCount(l_case.message);
        m_plugin->EndOfUpgradeTask();
        EXPECT_EQ(host::countOf(host::Op::PluginWantToRebootSystem), l_case.want_calls)
            << l_case.name;
        EXPECT_EQ(host::countOf(host::Op::RebootSystem), l_case.reboots) << l_case.name;
        EXPECT_EQ(host::countOf(host::Op::EmergencyReboot), l_case.emergency) << l_case.name;
        EXPECT_EQ(host::countOf(host::Op::UnloadPlugin), 1u) << l_case.name;
        EXPECT_EQ(StepLogCount(l_case.message), l_before + 1) << l_case.name;
        if (l_case.reboots > 0) {
            // The reboot is always asked with the argument 1.
            EXPECT_EQ(host::calls(host::Op::RebootSystem)[0].a, 1) << l_case.name;
        }
        // Each run closes the logs. They are started again so that the next case begins as the
        // first one did.
        EXPECT_FALSE(m_plugin->m_logs_started);
        m_plugin->SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
    }
}

TEST_F(EndOfUpgradeTest, LogIsArchivedOnlyAfterASuccess) {
    m_plugin->m_upgrade_ok = false;
    // A failed upgrade leaves no archived log, while a successful one does. Both runs ask to
    // unload, hence the count of 2.
    m_plugin->EndOfUpgradeTask();
    EXPECT_FALSE(LogArchived());
    m_plugin->SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
    m_plugin->m_upgrade_ok = true;
    m_plugin->EndOfUpgradeTask();
    EXPECT_TRUE(LogArchived());
    EXPECT_EQ(host::countOf(host::Op::UnloadPlugin), 2u);
}

TEST_F(EndOfUpgradeTest, WithoutManagerNothingHappens) {
    // Without a manager no host call at all is made, not even the unload, and the logs stay open.
    m_plugin->m_bcm = nullptr;
    m_plugin->m_format_needed = true;
    m_plugin->m_upgrade_done = true;
    m_plugin->EndOfUpgradeTask();
    EXPECT_EQ(host::calls().size(), 0u);
    EXPECT_TRUE(m_plugin->m_logs_started);
}

TEST_F(EndOfUpgradeTest, CancelOutsideTheUpgradeIsReportedAtOnce) {
    // Outside the upgrade task the cancel reports result 2 at once and leaves the cancel flag
    // unset.
    EXPECT_EQ(m_plugin->CancelCurrentAction(), 0);
    EXPECT_EQ(UpgradeResults(), std::vector<int>({2}));
    EXPECT_FALSE(m_plugin->m_user_cancel);
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << CancelCurrentAction + >>"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << CancelCurrentAction - >>"));
}

TEST_F(EndOfUpgradeTest, CancelDuringTheUpgradeIsLeftToTheStep) {
    // While the task runs, no result is sent. The flag is set instead, and CanUpgContinue then
    // answers 0.
    m_plugin->m_upgrade_task_running = true;
    EXPECT_EQ(m_plugin->CancelCurrentAction(), 0);
    EXPECT_TRUE(UpgradeResults().empty());
    EXPECT_TRUE(m_plugin->m_user_cancel);
    EXPECT_EQ(m_plugin->CanUpgContinue(0), 0);
    // Both flags are reset so that nothing after the test sees a running task or a pending cancel.
    m_plugin->m_upgrade_task_running = false;
    m_plugin->m_user_cancel = false;
}

}  // namespace
