/*
 * Deletion of the whole cartography on a continent change: what it moves and
 * deletes, its result, and the 0 % with which it opens its bar.
 */
#include <string>
#include <utility>
#include <vector>

#include <platform/sim.h>

#include "upgrade_unit_fixture.h"

namespace {

// Each test starts with country 025 and CURR_VERS_NAVI.DAT on the card and a started plugin. The
// calls recorded during start are cleared, so only those from DeleteMappe are checked.
class DeleteMappeTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        AddCardCountry("025");
        WriteUnitFile("/sdhc:0/CURR_VERS_NAVI.DAT", "versions");
        ASSERT_NE(StartPlugin(), nullptr);
        host::clearCalls();
    }
};

TEST_F(DeleteMappeTest, ResultAndWhatStaysOnTheCard) {
    enum Fault { NONE, VOLUME_STAYS_READ_ONLY, RECURSIVE_DELETE_FAILS };
    struct Case {
        const char* name;
        Fault fault;
        int result;
        bool country_kept; /* MAPPE/025 where it was */
        bool moved_kept;   /* MAPPE_OLD/025 left behind */
        const char* message;
    };
    const Case l_cases[] = {
        {"deleted", NONE, 0, false, false, "DeleteMappe: return status is 0"},
        {"volume stays read-only", VOLUME_STAYS_READ_ONLY, -1, true, false,
         "C_MAP_UPG_PLUGIN::DeleteMappe  /sdhc:0/ still in Read mode"},
        {"recursive delete fails", RECURSIVE_DELETE_FAILS, -1, false, true,
         "DeleteMappe: return status is -1"},
    };
    // The volume function is kept so that each case can restore it after the read-only case
    // cleared it.
    void* l_volume_function = m_plugin->m_addr_VOLUME_READ_ONLY_SET;
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        // Every case rebuilds the same card: no MAPPE_OLD, country 025 under MAPPE, and the device
        // read-only. DeleteMappe has to make the device writable before anything moves.
        RemoveUnitPath("/sdhc:0/MAPPE_OLD");
        AddCardCountry("025");
        platform::setDeviceReadOnly("/sdhc:0", true);
        host::clearCalls();
        // The message is counted first, so that each case can check exactly one new occurrence.
        size_t l_messages = StepLogCount(l_case.message);
        m_plugin->m_addr_VOLUME_READ_ONLY_SET = l_volume_function;
        switch (l_case.fault) {
            case NONE:
                break;
            case VOLUME_STAYS_READ_ONLY:
                // Without the function the device stays read-only: nothing is moved, MAPPE/025
                // stays and the result is -1.
                m_plugin->m_addr_VOLUME_READ_ONLY_SET = nullptr;
                break;
            case RECURSIVE_DELETE_FAILS:
                // Deleting MAPPE_OLD fails and turns the device read-only again. MAPPE has already
                // been moved by then, so the country is left under MAPPE_OLD and the result is -1.
                platform::armFault(
                    platform::FaultOp::Delete, "/sdhc:0/MAPPE_OLD", 1,
                    [](const std::string&) { platform::setDeviceReadOnly("/sdhc:0", true); });
                break;
        }
        EXPECT_EQ(m_plugin->DeleteMappe(), l_case.result);
        // Faults are cleared at once so that none carries into the next case.
        platform::clearFaults();
        EXPECT_EQ(StepLogCount(l_case.message), l_messages + 1);
        EXPECT_EQ(UnitExists("/sdhc:0/MAPPE/025/OLD.DAT"), l_case.country_kept);
        EXPECT_EQ(UnitExists("/sdhc:0/MAPPE_OLD/025/OLD.DAT"), l_case.moved_kept);
        /* Its own 0 % at position 0; its monitor, with m_deleting_mappe unset, sends nothing. */
        m_plugin->WaitSpaceMonitorEnd();
        EXPECT_EQ(host::progress(), (std::vector<std::pair<int, int>>{{0, 0}}));
        // Writable again, so that rebuilding the card for the next case can succeed.
        platform::setDeviceReadOnly("/sdhc:0", false);
    }
    // The versions file is written only once, in SetUp, and is gone after the cases.
    EXPECT_FALSE(UnitExists("/sdhc:0/CURR_VERS_NAVI.DAT"));
}

}  // namespace
