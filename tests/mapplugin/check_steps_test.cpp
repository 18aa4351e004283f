/*
 * The bodies of step 1 (compatibility) and step 2 (medium), run in the test's
 * own task: the host operations they need, the results they report and the
 * messages that carry them.
 */
#include <string>
#include <vector>

#include <host/simulation.h>
#include <platform/sim.h>

#include "medium_fixture.h"

namespace {

// Names handed to platform::hideSymbol in the tests. Hiding any of the first three makes step 1
// refuse with 1. Hiding k_set_continent only leaves the continent address null, and step 1 still
// reports 5.
const char* const k_nav_instance = "_Z29C_BCM_NAV_BUILD_DEST_Instancev";
const char* const k_nav_stop = "_ZN20C_BCM_NAV_BUILD_DEST11StopUpgradeEv";
const char* const k_nav_start = "_ZN20C_BCM_NAV_BUILD_DEST12StartUpgradeENS_14t_upgrade_typeE";
const char* const k_set_continent = "_ZN13C_BCM_UPGRADE19SetMediaContinentIDEv";
const char* const k_volume_read_only = "dosFsVolumeReadOnlySet";

// Start writes the medium and starts the plugin. RunStep1 and RunStep2 then call a step body
// directly in the test's task and return what it reported to the manager. Start or StartPlugin
// must come before either step, since both dereference m_plugin.
class CheckStepsTest : public MediumUnitTest {
  protected:
    void TearDown() override {
        m_plugin = nullptr;
        MediumUnitTest::TearDown();
    }

    /* Step 1 on the started plugin; the results reported by it, in order. */
    std::vector<long long> RunStep1() {
        // Clearing the recorded calls first makes the result cover this run alone; a second
        // RunStep1 without it would return {5, 5} instead of {5}.
        host::clearCalls();
        m_plugin->CheckCompatibilityTask();
        return Results(host::Op::ResultOfCheckCompatibility);
    }

    std::vector<long long> RunStep2() {
        host::clearCalls();
        m_plugin->CheckMediaTask();
        return Results(host::Op::ResultOfCheckMedia);
    }

    // Takes argument a of every recorded call of p_op, in recording order. An empty vector means
    // the step reported nothing, as when no manager exists.
    static std::vector<long long> Results(host::Op p_op) {
        std::vector<long long> l_values;
        for (const host::Call& l_call : host::calls(p_op)) {
            l_values.push_back(l_call.a);
        }
        return l_values;
    }

    // The medium is written before the plugin starts. A test that rewrites a descriptor later
    // destroys and restarts the plugin so the new one reads it.
    void Start(const std::vector<TestCountry>& p_countries) {
        WriteMedium(p_countries);
        m_plugin = StartPlugin();
        ASSERT_NE(m_plugin, nullptr);
    }

    typedef std::vector<long long> R;
    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
};

/* ---- Step 1 ----------------------------------------------------------------------- */

TEST_F(CheckStepsTest, CompatibleWhenACountryIsOffered) {
    // The medium has 024 at version 6 and 031 at version 5; the card has only 024, at 5. 024 is
    // newer and 031 is new to the card, so both are listed and the step reports 5.
    Start({Country("024", "6"), Country("031", "5")});
    WriteCardCountry("024", "5", "0");
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_EQ(ListedCids(m_plugin).size(), 2u);
    EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 2);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one country can be upgraded!!!"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) CheckCompatibilityTask OK"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << CheckCompatibilityTask - >>"));
    EXPECT_NE(m_plugin->m_nav_build_dest, nullptr);
    EXPECT_NE(m_plugin->m_addr_NAV_START_UPGRADE, nullptr);
    EXPECT_NE(m_plugin->m_addr_NAV_STOP_UPGRADE, nullptr);
    EXPECT_NE(m_plugin->m_addr_BCM_SET_MEDIA_CONTINENT_ID, nullptr);
    EXPECT_NE(m_plugin->m_addr_BCM_WANT_TO_REBOOT, nullptr);
    EXPECT_NE(m_plugin->m_addr_VOLUME_READ_ONLY_SET, nullptr);
    /* The step looks the services up; it does not put the navigation in upgrade mode. */
    EXPECT_FALSE(host::navigationInUpgradeMode());
}

TEST_F(CheckStepsTest, TooOldWhenNothingIsOffered) {
    // 024 is older by version (4 against 5) and 031 by release (9 against 10, compared as
    // numbers). Nothing is offered, so the step reports 2.
    Start({Country("024", "4"), Country("031", "4", "9")});
    WriteCardCountry("024", "5", "0");
    WriteCardCountry("031", "4", "10");
    EXPECT_EQ(RunStep1(), R{2});
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : All countries on media are too old!!!"));
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_TOO_OLD"));

    /* An empty medium is just as old. */
    RemoveUnitPath("/bd0/DATA");
    EXPECT_EQ(RunStep1(), R{2});
}

TEST_F(CheckStepsTest, NavigationServiceMissingRefusesBeforeTheScan) {
    // One row per way the navigation service can be missing, each with the log line it must
    // produce.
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
    // A successful first run builds the list that every refused run below must leave alone.
    ASSERT_EQ(RunStep1(), R{5});
    // Marks 031 selected, so the count after the loop can check that the selection survived all
    // four refusals.
    m_plugin->PushElements("x", 1, "031");
    for (const Case& l_case : l_cases) {
        host::clearSyslog();
        if (l_case.hidden != nullptr) {
            platform::hideSymbol(l_case.hidden);
        } else {
            host::setNavigationPresent(false);
        }
        // Each refusal reports 1 without logging BuildCIDInfoList, so the scan is skipped and the
        // earlier list is not rebuilt.
        EXPECT_EQ(RunStep1(), R{1}) << l_case.name;
        EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        EXPECT_TRUE(
            SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"))
            << l_case.name;
        EXPECT_FALSE(SyslogContains("BuildCIDInfoList")) << l_case.name;
        /* The list of the earlier run stays, selection included. */
        EXPECT_EQ(ListedCids(m_plugin).size(), 2u) << l_case.name;
        EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 2) << l_case.name;
        // Restoring the symbols and the navigation after every case makes the next case fail for
        // its own cause only.
        platform::unhideAllSymbols();
        host::setNavigationPresent(true);
    }
    int l_selected = 0;
    for (int i = 0; i < m_plugin->GetNumberOfCIDIntoTheList(); i++) {
        l_selected += m_plugin->GetCIDElement(i)->b_selected ? 1 : 0;
    }
    EXPECT_EQ(l_selected, 1);
}

TEST_F(CheckStepsTest, OptionalOperationsAndTheNavigationFlagDoNotRefuse) {
    Start({Country("024")});
    // Hiding the continent and reboot symbols and zeroing SETUP_FLAG_NAV_ACTIVATED still gives 5.
    // The two addresses stay null, and the flag only leads to the logged hardware error.
    platform::hideSymbol(k_set_continent);
    platform::hideSymbol("_ZN13C_BCM_UPGRADE24PluginWantToRebootSystemEv");
    host::setConfigValue("SETUP_FLAG_NAV_ACTIVATED", 0);
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_EQ(m_plugin->m_addr_BCM_SET_MEDIA_CONTINENT_ID, nullptr);
    EXPECT_EQ(m_plugin->m_addr_BCM_WANT_TO_REBOOT, nullptr);
    EXPECT_TRUE(
        SyslogContains("CheckCompatibilityTask :CheckHardwareCompatibility() returns ERROR!!!"));
}

TEST_F(CheckStepsTest, VolumeFunctionMissing) {
    Start({Country("024")});
    platform::hideSymbol(k_volume_read_only);

    /* The card's "MAPPE/" has entries: its temporary folders cannot be handled. */
    MakeUnitDir("/sdhc:0/MAPPE/001");
    // Refused with 1 before the scan, so the list of a plugin that never scanned stays empty.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_FALSE(SyslogContains("BuildCIDInfoList"));
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);

    /* Without "MAPPE/" the scan runs: 1 with a country offered, 2 without. */
    RemoveUnitPath("/sdhc:0/MAPPE");
    host::clearSyslog();
    // The scan now runs and lists 024, but the step still refuses with 1 while the volume address
    // is null.
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 1);
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"));
    EXPECT_EQ(m_plugin->m_addr_VOLUME_READ_ONLY_SET, nullptr);

    // With 024 gone nothing is offered, and 2 is reported rather than 1.
    RemoveUnitPath("/bd0/DATA/MAPPE/024");
    EXPECT_EQ(RunStep1(), R{2});
}

TEST_F(CheckStepsTest, TemporaryFoldersOfAnInterruptedUpgradeAreRemoved) {
    Start({Country("024")});
    // TEMP_024 stands for an interrupted upgrade's folder, with a subfolder inside, and 001 is an
    // ordinary folder. Only the first must go, with its content, and the run still reports 5.
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_024/sub");
    MakeUnitDir("/sdhc:0/MAPPE/001");
    EXPECT_EQ(RunStep1(), R{5});
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_024"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/001"));
}

TEST_F(CheckStepsTest, BadGroupDataRefusesOnEveryLaterRun) {
    TestCountry l_bad = Country("024");
    // The group side file of 024 names 025, so 024 is not added and m_gruppo_valid is cleared. 031
    // is still listed, and the step refuses with 1.
    l_bad.gruppo_ver = "025";
    Start({l_bad, Country("031")});
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    EXPECT_FALSE(m_plugin->m_gruppo_valid);
    EXPECT_EQ(ListedCids(m_plugin), std::vector<std::string>{"031"});

    /* The medium mended: still refused, now also before the scan. */
    WriteUnitFile("/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "VER=024\n");
    host::clearSyslog();
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    // With the start symbol hidden, the group message is logged but NOT_AUTHORISED is not. This
    // shows the cleared group flag is checked before the navigation lookups.
    platform::hideSymbol(k_nav_start);
    host::clearSyslog();
    EXPECT_EQ(RunStep1(), R{1});
    EXPECT_TRUE(SyslogContains("CheckCompatibilityTask : At least one Gruppo4 is not correct"));
    EXPECT_FALSE(SyslogContains("UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"));
}

TEST_F(CheckStepsTest, WithoutManagerNoStepReports) {
    // The manager is destroyed before the plugin starts. Each step then only logs its own
    // missing-instance line and reports nothing.
    WriteMedium({Country("024")});
    host::destroyManager();
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    EXPECT_EQ(RunStep1(), R{});
    EXPECT_TRUE(SyslogContains(
        "CheckCompatibilityTask : NO instance of BCM_UPGRADE : CheckCompatibilityTask - >>"));
    EXPECT_EQ(RunStep2(), R{});
    EXPECT_TRUE(SyslogContains("CheckMediaTask() : NO instance of BCM_UPGRADE or CARTOTREE "));
}

/* ---- Step 2 ----------------------------------------------------------------------- */

TEST_F(CheckStepsTest, IntactMediumWithEveryArchiveSelectedOrNot) {
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    // 024 stays unselected and 031 is selected, yet both archives are checked, the continent is
    // set once and both checksums pass, so step 2 reports 1.
    m_plugin->PushElements("x", 1, "031");
    EXPECT_EQ(RunStep2(), R{1});
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 1u);
    for (const char* l_archive : {"024", "031"}) {
        std::string l_path = std::string("/bd0/DATA/MAPPE/") + l_archive + "/" + l_archive + ".BIN";
        EXPECT_TRUE(SyslogContains("CheckMediaTask() : Size of file " + l_path + " is not NULL"))
            << l_archive;
    }
    EXPECT_TRUE(SyslogContains("CheckMediaTask(): SetMediaContinent OK Result"));
    EXPECT_TRUE(SyslogContains("CheckCRCFile (/bd0/DATA/MAPPE/db_dwnl_gl.out) OK!"));
    EXPECT_TRUE(SyslogContains("CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) OK!"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) CheckMediaTask() : UPG_PLUGIN_MEDIA_OK"));
}

TEST_F(CheckStepsTest, EmptyListTestsOnlyTheSharedFiles) {
    // On an empty medium, step 1 reports 2. Step 2 still checks the shared files and sets the
    // continent, and logs no per-country check.
    Start({});
    EXPECT_EQ(RunStep1(), R{2});
    host::clearSyslog();
    EXPECT_EQ(RunStep2(), R{1});
    EXPECT_FALSE(SyslogContains("CheckCIDFileinList"));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 1u);
}

TEST_F(CheckStepsTest, MissingArchiveIsLoggedAndTheNextStillTested) {
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    // Tying the list to the folder order fixes which archive is checked first, so the test knows
    // which one it damages.
    ASSERT_EQ(ListedCids(m_plugin), MediumFolderOrder());
    const std::string l_first = ListedCids(m_plugin)[0];
    const std::string l_second = ListedCids(m_plugin)[1];
    RemoveUnitPath("/bd0/DATA/MAPPE/" + l_first + "/" + l_first + ".BIN");
    // The missing first archive gives 3, but the second is still checked. The continent and
    // checksum checks that follow are then skipped.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(
        SyslogContains("CheckMediaTask() : CheckCIDinList return ERROR >> '" + l_first + ".BIN'"));
    EXPECT_TRUE(SyslogContains("Size of file /bd0/DATA/MAPPE/" + l_second + "/" + l_second +
                               ".BIN is not NULL"));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 0u);
    EXPECT_FALSE(SyslogContains("CheckCRCFile ("));
    EXPECT_TRUE(SyslogContains("CheckMediaTask() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED"));
}

TEST_F(CheckStepsTest, EmptyArchiveStopsAtOnce) {
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    ASSERT_EQ(ListedCids(m_plugin), MediumFolderOrder());
    const std::string l_first = ListedCids(m_plugin)[0];
    const std::string l_second = ListedCids(m_plugin)[1];
    // An empty first archive ends the per-country loop at once. CheckCIDFileinList is logged once,
    // not again for l_second, and no checksum is checked.
    WriteUnitFile("/bd0/DATA/MAPPE/" + l_first + "/" + l_first + ".BIN", "");
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(
        SyslogContains("(C_BCM_UPGRADE) - CheckMediaTask() : Size of file /bd0/DATA/MAPPE/" +
                       l_first + "/" + l_first + ".BIN is NULL"));
    EXPECT_EQ(SyslogCount("Call C_MAP_UPG_CARTOTREE::CheckCIDFileinList "), 1u) << l_second;
    EXPECT_FALSE(SyslogContains("CheckCRCFile ("));
}

TEST_F(CheckStepsTest, ChecksumsAreBothAlwaysTested) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    // The recorded checksum of the download database no longer matches the file. That gives KO for
    // it, OK for the group root file and 3 overall.
    WriteUnitFile("/bd0/DATA/MAPPE/db_dwnl_gl.out.inf", "CRC=" + Crc("something else") + "\n");
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(
        SyslogContains("CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/db_dwnl_gl.out) KO!"));
    EXPECT_TRUE(
        SyslogContains("CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) OK!"));

    /* A continent refused by the manager is a failure too, after which both are still tested. */
    WriteWithCrc("/bd0/DATA/MAPPE/db_dwnl_gl.out", "download database");
    host::setResult(host::Op::SetMediaContinentID, -1);
    host::clearSyslog();
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(SyslogContains("CheckMediaTask(): SetMediaContinent KO "));
    EXPECT_EQ(SyslogCount(") OK!"), 2u);
}

TEST_F(CheckStepsTest, MissingContinentOperationIsNoFailure) {
    // Hidden before Start, so step 1 leaves the continent address null. Step 2 then logs the
    // pointer error, never calls SetMediaContinentID and still reports 1.
    platform::hideSymbol(k_set_continent);
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    EXPECT_EQ(RunStep2(), R{1});
    EXPECT_TRUE(SyslogContains("CheckMediaTask(): SetMediaContinent pointer ERROR "));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 0u);
}

TEST_F(CheckStepsTest, SharedFilesMustBeListedFirst) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    /* A fresh plugin reads a main descriptor without the download database. */
    DestroyPlugin();
    // Only three lines, none for the download database. The plugin is destroyed first so the fresh
    // one reads this file.
    WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT",
                  "CURR_VERS_NAVI,x,\\DATA\\MAPPE\\CURR_VERS_NAVI.TXT,y,z\n"
                  "DVD_VER,x,\\DATA\\MAPPE\\DVD_VER.NAV,y,z\n"
                  "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_ROOT.DAT,y,z\n");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    ASSERT_EQ(RunStep1(), R{5});
    host::clearSyslog();
    // Step 2 fails at the download-database path, so the group path and the per-country checks
    // after it are never logged.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(SyslogContains("Call C_MAP_UPG_CARTOTREE::CheckAndGetDbDwnlAbsoluteSeekingPath"));
    EXPECT_FALSE(SyslogContains("Call C_MAP_UPG_CARTOTREE::CheckAndGetGruppoAbsoluteSeekingPath"));
    EXPECT_FALSE(SyslogContains("CheckCIDFileinList"));
}

TEST_F(CheckStepsTest, WriteProtectedMediumIsIntact) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    // A write-protected medium is not taken as damage: step 2 still reports 1.
    ASSERT_TRUE(platform::setDeviceReadOnly("/bd0", true));
    EXPECT_EQ(RunStep2(), R{1});
}

}  // namespace
