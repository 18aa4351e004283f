/*
 * Services of the plugin used while a country is installed: the
 * continuation check, the navigation pause and the volume switch.
 */
#include <string>

#include <platform/sim.h>

#include "upgrade_unit_fixture.h"

namespace {

class UpgradeServicesTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        ASSERT_NE(StartPlugin(), nullptr);
    }
};

// CanUpgContinue gives 1 only with no cancel, the medium present and error 0. Any other error
// value, such as -1 or 3, gives 0. CheckIfUpgradeInserted follows the medium's presence alone.
TEST_F(UpgradeServicesTest, ContinuationNeedsNoCancelTheMediumAndNoError) {
    struct Case {
        bool cancel, medium;
        int error, expected;
    };
    const Case l_cases[] = {
        {false, true, 0, 1},  {false, true, -1, 0}, {false, true, 3, 0},   {true, true, 0, 0},
        {false, false, 0, 0}, {true, false, 0, 0},  {false, false, -1, 0},
    };
    for (const Case& l_case : l_cases) {
        m_plugin->m_user_cancel = l_case.cancel;
        platform::setDevicePresent("/bd0", l_case.medium);
        EXPECT_EQ(m_plugin->CanUpgContinue(l_case.error), l_case.expected)
            << l_case.cancel << l_case.medium << l_case.error;
        EXPECT_EQ(m_plugin->CheckIfUpgradeInserted(CMMString("/bd0/")), l_case.medium ? 1 : 0);
    }
    platform::setDevicePresent("/bd0", true);
    // With the medium present, no cancel and error 0, removing UpgPlugin.out from the medium still
    // gives 0, so the check also needs that file.
    RemoveUnitPath("/bd0/UpgPlugin.out");
    m_plugin->m_user_cancel = false;
    EXPECT_EQ(m_plugin->CanUpgContinue(0), 0);
}

// Mode 1 makes the card read-only and mode 0 makes it writable. Mode 2 logs "Unknown Mode" yet
// leaves the card read-only. Without the platform entry point, both calls give -1 and log FAILED,
// and the card stays writable.
TEST_F(UpgradeServicesTest, VolumeSwitchReportsThePlatformsResult) {
    struct Case {
        int mode;
        bool present;
        int result;
        bool read_only_after;
        const char* message;
    };
    const Case l_cases[] = {
        {1, true, 0, true, "ChangeFSVolFormat  ChangeFSVolFormat() /sdhc:0/ SET IN RD_ONLY Mode"},
        {0, true, 0, false, "ChangeFSVolFormat  ChangeFSVolFormat() /sdhc:0/ SET IN R/W Mode"},
        {2, true, 0, true, "ChangeFSVolFormat  ChangeFSVolFormat() /sdhc:0/ Unknown Mode"},
        {0, false, -1, false,
         "(C_MAP_UPG_PLUGIN)  ChangeFSVolFormat()  /sdhc:0/ SET IN R/W Mode FAILED"},
        {1, false, -1, false,
         "(C_MAP_UPG_PLUGIN)  ChangeFSVolFormat()  /sdhc:0/ SET IN RD_ONLY Mode FAILED"},
    };
    // The entry point is kept so that each case can either restore it or null it.
    void* l_platform = m_plugin->m_addr_VOLUME_READ_ONLY_SET;
    ASSERT_NE(l_platform, nullptr);
    for (const Case& l_case : l_cases) {
        m_plugin->m_addr_VOLUME_READ_ONLY_SET = l_case.present ? l_platform : nullptr;
        // The card is made writable before each case, so read_only_after shows only what this case
        // did.
        platform::setDeviceReadOnly("/sdhc:0", false);
        EXPECT_EQ(m_plugin->ChangeFSVolFormat(l_case.mode), l_case.result) << l_case.mode;
        EXPECT_EQ(m_plugin->UpgChangeFSVolFormat(l_case.mode), l_case.result) << l_case.mode;
        EXPECT_EQ(platform::isDeviceReadOnly("/sdhc:0"), l_case.read_only_after) << l_case.mode;
        // ChangeFSVolFormat and UpgChangeFSVolFormat are both called, so the message is expected
        // at least twice.
        EXPECT_GE(StepLogCount(l_case.message), 2u) << l_case.message;
    }
}

TEST_F(UpgradeServicesTest, NavigationPauseAndResume) {
    // Pausing calls the host's StartUpgrade once with argument 0 and puts the navigation in
    // upgrade mode. Resuming takes it out again.
    EXPECT_EQ(m_plugin->UpgStopTheNAV_Nit(), 0);
    EXPECT_TRUE(host::navigationInUpgradeMode());
    ASSERT_EQ(host::calls(host::Op::NavStartUpgrade).size(), 1u);
    EXPECT_EQ(host::calls(host::Op::NavStartUpgrade)[0].a, 0);
    EXPECT_EQ(m_plugin->UpgStartTheNAV_Nit(), 0);
    EXPECT_FALSE(host::navigationInUpgradeMode());

    // When the host calls fail, both methods return -1 and log the failure once each.
    host::setResult(host::Op::NavStartUpgrade, -1);
    host::setResult(host::Op::NavStopUpgrade, -1);
    EXPECT_EQ(m_plugin->UpgStopTheNAV_Nit(), -1);
    EXPECT_EQ(m_plugin->UpgStartTheNAV_Nit(), -1);
    EXPECT_EQ(StepLogCount("UpgStopTheNAV_Nit(): Call of StartUpgrade failed"), 1u);
    EXPECT_EQ(StepLogCount("UpgStartTheNAV_Nit(): Call of StopUpgrade failed"), 1u);

    // With null entry points, both methods return -1 without calling the host. The StartUpgrade
    // count stays at 2: the successful call and the failing one.
    m_plugin->m_addr_NAV_START_UPGRADE = nullptr;
    m_plugin->m_addr_NAV_STOP_UPGRADE = nullptr;
    EXPECT_EQ(m_plugin->UpgStopTheNAV_Nit(), -1);
    EXPECT_EQ(m_plugin->UpgStartTheNAV_Nit(), -1);
    EXPECT_EQ(StepLogCount("UpgStopTheNAV_Nit() : StartUpgrade pointer == NULL !!!!!"), 1u);
    EXPECT_EQ(StepLogCount("UpgStartTheNAV_Nit(): StopUpgrade pointer == NULL !!!!!"), 1u);
    EXPECT_EQ(host::countOf(host::Op::NavStartUpgrade), 2u);
}

}  // namespace
