/*
 * Construction of the map plugin: the decision to delete the whole
 * cartography, the singleton, the fixed answers and the upgrade type.
 */
#include <string>
#include <vector>

#include <platform/kernel.h>

#include "map_unit_fixture.h"

namespace {

class ConstructionTest : public MapUnitTest {};

// One row per card and medium layout: the folders to create, the expected format decision, the two
// continent values the plugin should hold after construction, and a text its syslog must contain.
struct FormatCase {
    const char* name;
    std::vector<const char*> card;   /* folders under "/sdhc:0/MAPPE/" */
    std::vector<const char*> medium; /* folders under "/bd0/DATA/MAPPE/" */
    bool format_needed;
    int installed;
    int media;
    const char* message;
};

// The decision is made in the constructor, so each row builds its folders from nothing, constructs
// a plugin, checks it and destroys it. For example, card 001 and medium 025 must give installed 1,
// media 2 and a format.
TEST_F(ConstructionTest, FormatDecisionFromContinents) {
    const FormatCase l_cases[] = {
        {"same continent, European upgrade",
         {"001"},
         {"002"},
         false,
         1,
         1,
         "No need to format the SD : European upgrade"},
        {"different continent",
         {"001"},
         {"025"},
         true,
         1,
         2,
         "Continent on Media and on target different!!! format needed"},
        {"medium without continent",
         {"001"},
         {"011"},
         true,
         1,
         0,
         "Continent on Media and on target different!!! format needed"},
        {"no continent on the card", {}, {"001"}, true, 0, 0, "No continent on the target "},
        {"024 on the medium only",
         {"001"},
         {"001", "024"},
         true,
         1,
         1,
         "Turkey upgrade without previous datas!! need to format the SD!!"},
        {"024 on both", {"024"}, {"001", "024"}, false, 1, 1, "No need to format the SD"},
    };
    for (const FormatCase& l_case : l_cases) {
        // Both trees are removed first so that folders from the previous row cannot change the
        // decision.
        RemoveUnitPath("/sdhc:0/MAPPE");
        RemoveUnitPath("/bd0/DATA");
        for (const char* l_folder : l_case.card)
            MakeUnitDir(std::string("/sdhc:0/MAPPE/") + l_folder);
        for (const char* l_folder : l_case.medium)
            MakeUnitDir(std::string("/bd0/DATA/MAPPE/") + l_folder);
        host::clearSyslog();
        C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
        ASSERT_NE(l_plugin, nullptr);
        EXPECT_EQ(l_plugin->m_format_needed, l_case.format_needed) << l_case.name;
        EXPECT_EQ(l_plugin->m_installed_continent, l_case.installed) << l_case.name;
        EXPECT_EQ(l_plugin->m_media_continent, l_case.media) << l_case.name;
        EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        EXPECT_TRUE(l_plugin->m_logs_started);
        // The card's device name is the default one in every row, whatever the folders hold.
        EXPECT_EQ(Text(l_plugin->GetSD_DeviceName()), "/sdhc:0/");
        DestroyPlugin();
    }
}

// Unlike an empty MAPPE, which asks for a format, an unreadable card directory leaves the decision
// false, continent 0 and no "No continent" message.
TEST_F(ConstructionTest, CardDirectoryThatCannotBeOpenedDecidesNothing) {
    MakeUnitDir("/bd0/DATA/MAPPE/024");
    // The device name then follows the cartography directory that was set.
    host::setCartographyDir("/sdhc:0/missing/");
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    EXPECT_FALSE(l_plugin->m_format_needed);
    EXPECT_EQ(l_plugin->m_installed_continent, 0);
    EXPECT_FALSE(SyslogContains("No continent on the target"));
    EXPECT_EQ(Text(l_plugin->GetSD_DeviceName()), "/sdhc:0/missing/");
}

TEST_F(ConstructionTest, TurkeyRuleOnALongCardDirectoryName) {
    /* Longer than any fixed path buffer would hold. */
    std::string l_card = "/sdhc:0/";
    // The card directory is 8 + 4 × 61 = 252 characters long before "MAPPE/" is even added.
    for (int i = 0; i < 4; i++) l_card += std::string(60, (char)('a' + i)) + "/";
    MakeUnitDir(l_card + "MAPPE/001");
    MakeUnitDir(l_card + "MAPPE/024");
    MakeUnitDir("/bd0/DATA/MAPPE/001");
    MakeUnitDir("/bd0/DATA/MAPPE/024");
    host::setCartographyDir(l_card);
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    EXPECT_EQ(l_plugin->m_installed_continent, 1);
    // With 024 on both sides, the Turkey check gives 0 and construction decides no format.
    EXPECT_EQ(l_plugin->IsMappeNeedToBeFormattedDueToTurkey(), 0);
    EXPECT_FALSE(l_plugin->m_format_needed) << "the whole cartography would be deleted";
    EXPECT_TRUE(SyslogContains("No need to format the SD"));
}

TEST_F(ConstructionTest, TurkeyRuleWhenTheStorageServiceFails) {
    // The plugin is created before 024 exists on the card, yet the first call sees the folder. The
    // check therefore reads the card on each call.
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    MakeUnitDir("/sdhc:0/MAPPE/024");
    EXPECT_EQ(l_plugin->IsMappeNeedToBeFormattedDueToTurkey(), 0);
    // A failing directory lookup makes the Turkey check answer 1, the format case, and log the
    // error.
    host::setCartographyDirResult(-1);
    EXPECT_EQ(l_plugin->IsMappeNeedToBeFormattedDueToTurkey(), 1);
    EXPECT_TRUE(
        SyslogContains("IsMappeNeedToBeFormattedDueToTurkey: Error to Get Cartography Directory"));
}

TEST_F(ConstructionTest, InitialStateAndFixedAnswers) {
    // The syslog line expected below shows 14:05, so the last two values set here appear as the
    // time.
    host::setClock(9, 2, 7, 14, 5);
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    EXPECT_EQ(l_plugin->m_plugin_type, 0);
    EXPECT_EQ(l_plugin->m_plugin_partition_block_size, 0);
    EXPECT_TRUE(l_plugin->m_gruppo_valid);
    EXPECT_FALSE(l_plugin->m_user_cancel);
    EXPECT_EQ(l_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_NE(l_plugin->GetCartoTree(), nullptr);
    EXPECT_EQ(Text(l_plugin->GetCartoTree()->GetMediaCartoDrive()), "/bd0");
    EXPECT_TRUE(SyslogContains("(C_MAP_UPGRADE_PLUGIN) Time : 14:05"));
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << Constructor - >>"));

    EXPECT_EQ(l_plugin->GetVersionOfInterface(), 6);
    EXPECT_EQ(l_plugin->GetVersionOfPlugin(), 100);
    EXPECT_EQ(l_plugin->EndOfExternalTreatment(), 0);
    EXPECT_EQ(l_plugin->ShowStatus(), 0);

    /* A second call with another root gets the same object. */
    EXPECT_EQ(upgplugin_GetInstance(CMMString("/other/")), l_plugin);
    EXPECT_EQ(Text(l_plugin->m_upgrade_root_path), "/bd0/");

    /* Another object of the class going away leaves the singleton alone. */
    C_MAP_UPG_PLUGIN* l_stray = new C_MAP_UPG_PLUGIN(CMMString("/bd0/"));
    l_stray->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
    delete l_stray;
    EXPECT_EQ(C_MAP_UPG_PLUGIN::m_pInstance, l_plugin);

    /* The registered plugin's own destructor clears the singleton, nobody else. */
    l_plugin->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
    delete l_plugin;
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << Destructor - >>"));
    EXPECT_EQ(C_MAP_UPG_PLUGIN::m_pInstance, nullptr);
}

TEST_F(ConstructionTest, UpgradeTypeIsReadOnceAndKept) {
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    // With no main descriptor on the medium, the type is 0.
    EXPECT_EQ(l_plugin->GetUpgradeType(), 0) << "no main descriptor yet";

    // The descriptor names CD_VER.NAV and the file exists, which gives MODULE_COUNTRY, logged as
    // 0x00010001.
    WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT", "CD_VER,x,\\DATA\\CD_VER.NAV,y,z\n");
    WriteUnitFile("/bd0/DATA/CD_VER.NAV", "x");
    EXPECT_EQ(l_plugin->GetUpgradeType(), MODULE_COUNTRY);
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN)  GetUpgradeType() UpgradeType = 0x00010001"));

    // With the medium's data gone, the same type comes back without a call into the carto tree, so
    // the value was kept from the first read.
    RemoveUnitPath("/bd0/DATA");
    host::clearSyslog();
    EXPECT_EQ(l_plugin->GetUpgradeType(), MODULE_COUNTRY);
    EXPECT_FALSE(SyslogContains("Call C_MAP_UPG_CARTOTREE::GetUpgradeType"));
    EXPECT_EQ(l_plugin->GetNumberOfInfos(), 1);
}

TEST_F(ConstructionTest, StatusDump) {
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    // ShowStatus prints to stdout, so the output is captured and searched. Sizes are printed with
    // six decimals, as in 0.000000.
    testing::internal::CaptureStdout();
    EXPECT_EQ(l_plugin->ShowStatus(), 0);
    std::string l_empty = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        l_empty.find("- m_plugin_type = 0x00000000\n- m_monitor_space_continue = 0\n- "
                     "m_free_space_before_upgrade = 0.000000\n\n- m_cid_list.GetSize() = 0\n"),
        std::string::npos)
        << l_empty;
    EXPECT_EQ(l_empty.find("- CID:"), std::string::npos);

    t_plugin_cid_element l_cid;
    l_cid.s_cid = "024";
    l_cid.s_name = "TURKEY";
    l_cid.s_quarter = "2";
    l_cid.s_year = "2009";
    l_cid.s_version = "5";
    l_cid.s_release = "1";
    l_cid.s_old_version = "4";
    l_cid.s_old_release = "9";
    l_cid.ll_size = 5000000000LL;
    l_cid.ll_old_size = 12;
    // A size of 5000000000, beyond 32 bits, must print in full, next to the old version, release
    // and size.
    l_plugin->m_cid_list.Add(l_cid);
    testing::internal::CaptureStdout();
    EXPECT_EQ(l_plugin->ShowStatus(), 0);
    std::string l_one = testing::internal::GetCapturedStdout();
    EXPECT_NE(l_one.find("- CID:024 (TURKEY) :   On media => Q2-2009 - V5.1 - "
                         "Size:5000000000.000000\n  On product => V4.9 - Size:12.000000\n"),
              std::string::npos)
        << l_one;
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) << ShowStatus - >>"));
}

/* Only the registered plugin clears the singleton when it goes. */
TEST_F(ConstructionTest, AStrayPluginLeavesTheSingleton) {
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    C_MAP_UPG_PLUGIN* l_stray = new C_MAP_UPG_PLUGIN(CMMString("/bd0/"));
    l_stray->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
    delete l_stray;
    EXPECT_EQ(C_MAP_UPG_PLUGIN::m_pInstance, l_plugin);
}

/* The flags and counters shared between tasks without a lock: the upgrade step
 * writes them, a monitor task and the manager's task poll them. The thread
 * sanitizer build fails here if one of them is a plain variable. */
class SharedFlagsTest : public MapUnitTest {};

/* Polls every shared flag and counter, as the progress monitor does, until stopped. */
int PollLikeAMonitor(C_MAP_UPG_PLUGIN* p_plugin) {
    long long l_seen = 0;
    while (p_plugin->m_monitor_space_continue && !p_plugin->m_user_cancel) {
        l_seen += p_plugin->m_step_upgrade_in_run + p_plugin->m_free_space_before_upgrade +
                  p_plugin->m_icon_brands_size + p_plugin->m_used_blocks_before_upgrade +
                  (p_plugin->m_deleting_mappe ? 1 : 0) + (p_plugin->m_upgrade_task_running ? 1 : 0);
        taskDelay(1);
    }
    // All the values written in the test are non-negative, so the task returns 0.
    return l_seen >= 0 ? 0 : -1;
}

TEST_F(SharedFlagsTest, OneTaskWritesWhileAnotherPolls) {
    C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
    ASSERT_NE(l_plugin, nullptr);
    // The continue flag is set before the spawn, so the poller does not stop on its first check.
    l_plugin->SetMonitorSpaceContinue(true);
    int l_task =
        taskSpawn("tSpaces", 100, VX_FP_TASK, 32768, reinterpret_cast<FUNCPTR>(PollLikeAMonitor),
                  (_Vx_usr_arg_t)l_plugin, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(l_task, ERROR);
    // Twenty rounds of writes, one tick apart, change every polled field while the poller is
    // running.
    for (int l_round = 1; l_round <= 20; l_round++) {
        l_plugin->m_upgrade_task_running = true;
        l_plugin->SetStepUpgradeInRun(l_round);
        l_plugin->m_free_space_before_upgrade = 1000LL * l_round;
        l_plugin->m_icon_brands_size = l_round;
        l_plugin->m_used_blocks_before_upgrade = 10L * l_round;
        l_plugin->m_deleting_mappe = (l_round % 2) == 0;
        taskDelay(1);
    }
    /* The manager's cancel ends the poll. */
    l_plugin->m_user_cancel = true;
    // taskIdVerify stops returning OK once the poller has ended, which happens after it sees the
    // cancel.
    while (taskIdVerify(l_task) == OK) {
        taskDelay(1);
    }
    // The last round writes 1000 × 20 = 20000, which must be the value read back.
    EXPECT_EQ(l_plugin->GetFreeSpaceBeforeUpgrade(), 20000);
    l_plugin->m_user_cancel = false;
    l_plugin->m_upgrade_task_running = false;
}

}  // namespace
