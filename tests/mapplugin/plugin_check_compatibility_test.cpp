/*
 * Step 1: the host operations it needs, the temporary folders, the scan and
 * the three results with their messages.
 */
#include <string>
#include <vector>

#include "check_step_fixture.h"

namespace {

// Runs the step 1 tests on the shared fixture, which also resets file_call_hooks on tear-down.
class CheckCompatibilityTest : public CheckStepTest {};

TEST_F(CheckCompatibilityTest, CompatibleWhenACountryIsOffered) {
    // Version 6 of 024 beats the card's 5, and 031 is not on the card, so both are listed and 5 is
    // reported.
    Start({Country("024", "6"), Country("031", "5")});
    WriteCardCountry("024", "5", "0");
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_EQ(ListedCids(m_plugin).size(), 2u);
    EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 2);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one country can be upgraded!!!"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) CheckCompatibilityTask OK"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << CheckCompatibilityTask - >>"));
    // All six looked-up addresses must be set after a compatible run.
    EXPECT_NE(m_plugin->m_nav_build_dest, nullptr);
    EXPECT_NE(m_plugin->m_addr_NAV_START_UPGRADE, nullptr);
    EXPECT_NE(m_plugin->m_addr_NAV_STOP_UPGRADE, nullptr);
    EXPECT_NE(m_plugin->m_addr_BCM_SET_MEDIA_CONTINENT_ID, nullptr);
    EXPECT_NE(m_plugin->m_addr_BCM_WANT_TO_REBOOT, nullptr);
    EXPECT_NE(m_plugin->m_addr_VOLUME_READ_ONLY_SET, nullptr);
    /* The step looks the services up; it does not put the navigation in upgrade mode. */
    EXPECT_FALSE(host::navigationInUpgradeMode());
}

TEST_F(CheckCompatibilityTest, ASecondRunCountsTheCountriesAfresh) {
    Start({Country("024"), Country("031")});
    // The second run must count the two countries again rather than add to the first count, which
    // would give 4.
    ASSERT_EQ(RunStep1(), R{5});
    EXPECT_EQ(m_plugin->GetNumberOfInfos(), 2);
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_EQ(m_plugin->GetNumberOfInfos(), 2);
    EXPECT_EQ(ListedCids(m_plugin).size(), 2u);
}

TEST_F(CheckCompatibilityTest, TooOldWhenNothingIsOffered) {
    // 024 loses on version (4 against 5) and 031 on release (9 against 10 as numbers), so the step
    // reports 2.
    Start({Country("024", "4"), Country("031", "4", "9")});
    WriteCardCountry("024", "5", "0");
    WriteCardCountry("031", "4", "10");
    EXPECT_EQ(RunStep1(), R{2});
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : All countries on media are too old!!!"));
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_TOO_OLD"));

    /* An empty medium is just as old. */
    RemoveUnitPath("/bd0/DATA");
    // With /bd0/DATA removed there is nothing to offer, and 2 is reported again.
    EXPECT_EQ(RunStep1(), R{2});
}

TEST_F(CheckCompatibilityTest, NavigationServiceMissingRefusesBeforeTheScan) {
    struct Case {
        const char* name;
        const char* hidden; /* nullptr: the navigation object is missing */
        const char* message;
    };
    const Case l_cases[] = {
        {"instance function", k_nav_instance, "GetAddrSymbol ("},
        {"navigation object", nullptr,
         "CheckCompatibilityTask : NO instance of BCM_NAV_BUILD_DEST"},
        {"StopUpgrade", k_nav_stop, "GetAddrSymbol ("},
        {"StartUpgrade", k_nav_start, "GetAddrSymbol ("},
    };
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    // Selects 031 in the list built by the first run; the count after the loop checks that the
    // refusals kept it.
    m_plugin->PushElements("x", 1, "031");
    for (const Case& l_case : l_cases) {
        host::clearSyslog();
        if (l_case.hidden != nullptr) {
            platform::hideSymbol(l_case.hidden);
        } else {
            host::setNavigationPresent(false);
        }
        // Every case refuses with 1 and skips BuildCIDInfoList, leaving the list of two and its
        // selection as they were.
        EXPECT_EQ(RunStep1(), R{1}) << l_case.name;
        EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        EXPECT_TRUE(
            SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"))
            << l_case.name;
        EXPECT_FALSE(SyslogContains("BuildCIDInfoList")) << l_case.name;
        /* The list of the earlier run stays, selection included. */
        EXPECT_EQ(ListedCids(m_plugin).size(), 2u) << l_case.name;
        EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 2) << l_case.name;
        // Undone after each case so that only that case's service is missing on its run.
        platform::unhideAllSymbols();
        host::setNavigationPresent(true);
    }
    int l_selected = 0;
    for (int i = 0; i < m_plugin->GetNumberOfCIDIntoTheList(); i++) {
        l_selected += m_plugin->GetCIDElement(i)->b_selected ? 1 : 0;
    }
    EXPECT_EQ(l_selected, 1);
}

TEST_F(CheckCompatibilityTest, OptionalOperationsAndTheNavigationFlagDoNotRefuse) {
    Start({Country("024")});
    // Neither optional symbol nor the zeroed navigation flag causes a refusal: 5 is reported and
    // the two addresses stay null.
    platform::hideSymbol(k_set_continent);
    platform::hideSymbol("_ZN13C_BCM_UPGRADE24PluginWantToRebootSystemEv");
    host::setConfigValue("SETUP_FLAG_NAV_ACTIVATED", 0);
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_EQ(m_plugin->m_addr_BCM_SET_MEDIA_CONTINENT_ID, nullptr);
    EXPECT_EQ(m_plugin->m_addr_BCM_WANT_TO_REBOOT, nullptr);
    EXPECT_TRUE(
        SyslogContains("CheckCompatibilityTask :CheckHardwareCompatibility() returns ERROR!!!"));
}

TEST_F(CheckCompatibilityTest, VolumeFunctionMissing) {
    Start({Country("024")});
    platform::hideSymbol(k_volume_read_only);

    /* The card's "MAPPE/" has entries: its temporary folders cannot be handled. */
    MakeUnitDir("/sdhc:0/MAPPE/001");
    // An entry in the card's MAPPE folder plus a missing volume function refuses with 1 before the
    // scan.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_FALSE(SyslogContains("BuildCIDInfoList"));
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);

    /* Without "MAPPE/" the scan runs: 1 with a country offered, 2 without. */
    RemoveUnitPath("/sdhc:0/MAPPE");
    host::clearSyslog();
    // With the folder gone the scan runs and lists 024, yet the result is still 1 while the volume
    // address is null.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 1);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"));
    EXPECT_EQ(m_plugin->m_addr_VOLUME_READ_ONLY_SET, nullptr);

    RemoveUnitPath("/bd0/DATA/MAPPE/024");
    // With 024 removed too, nothing is offered and the result becomes 2.
    EXPECT_EQ(RunStep1(), R{2});
}

TEST_F(CheckCompatibilityTest, TemporaryFoldersOfAnInterruptedUpgradeAreRemoved) {
    Start({Country("024")});
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_024/sub");
    MakeUnitDir("/sdhc:0/MAPPE/001");
    // TEMP_024 and its subfolder are removed, 001 stays, and the run still reports 5.
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_024"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001"));
}

TEST_F(CheckCompatibilityTest, BadGroupDataRefusesOnEveryLaterRun) {
    TestCountry l_bad = Country("024");
    l_bad.gruppo_ver = "025";
    Start({l_bad, Country("031")});
    // 024's group side file names 025, so 024 is left out, m_gruppo_valid is cleared and 031 alone
    // is listed.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    EXPECT_FALSE(m_plugin->m_gruppo_valid);
    EXPECT_EQ(ListedCids(m_plugin), std::vector<std::string>{"031"});

    /* The medium mended: still refused, now also before the scan. */
    WriteUnitFile("/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "VER=024\n");
    host::clearSyslog();
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    // The group message without NOT_AUTHORISED shows that the cleared flag is tested before the
    // navigation symbols are looked up.
    platform::hideSymbol(k_nav_start);
    host::clearSyslog();
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    EXPECT_FALSE(SyslogContains("UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"));
}

TEST_F(CheckCompatibilityTest, BadGroupDataOfEveryCountryRefusesRatherThanTooOld) {
    TestCountry l_first = Country("024");
    l_first.gruppo_ver = "025";
    TestCountry l_second = Country("031");
    l_second.gruppo_ver = "001";
    Start({l_first, l_second});
    // When every country's group data is bad, the list is empty but the result is 1, not the 2 of
    // a too-old medium.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    EXPECT_FALSE(SyslogContains("UPG_PLUGIN_COMPATIBILITY_TOO_OLD"));
}

TEST_F(CheckCompatibilityTest, WithoutManagerNoStepReports) {
    WriteMedium({Country("024")});
    // With no manager, both steps log their own line and report nothing.
    host::destroyManager();
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    EXPECT_EQ(RunStep1(), R{});
    EXPECT_TRUE(SyslogContains(
        "CheckCompatibilityTask : NO instance of BCM_UPGRADE : CheckCompatibilityTask - >>"));
    EXPECT_EQ(RunStep2(), R{});
    EXPECT_TRUE(SyslogContains("CheckMediaTask() : NO instance of BCM_UPGRADE or CARTOTREE "));
}

}  // namespace
