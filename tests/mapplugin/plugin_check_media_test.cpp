/*
 * Step 2: the shared files, every offered country's archive, the continent
 * and both checksums, in their order, and the two results.
 */
#include <string>
#include <vector>

#include "check_step_fixture.h"

namespace {

// Runs the step 2 tests; each first runs step 1 to build the list that step 2 goes through.
class CheckMediaTest : public CheckStepTest {};

TEST_F(CheckMediaTest, IntactMediumWithEveryArchiveSelectedOrNot) {
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    // Only 031 is selected, yet both archives are checked, the continent is set once and both
    // checksums pass, giving 1.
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

TEST_F(CheckMediaTest, EmptyListTestsOnlyTheSharedFiles) {
    // On an empty medium, step 1 reports 2. Step 2 checks only the shared files, still sets the
    // continent and reports 1.
    Start({});
    EXPECT_EQ(RunStep1(), R{2});
    host::clearSyslog();
    EXPECT_EQ(RunStep2(), R{1});
    EXPECT_FALSE(SyslogContains("CheckCIDFileinList"));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 1u);
}

TEST_F(CheckMediaTest, MissingArchiveIsLoggedAndTheNextStillTested) {
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    // The list must follow the folder order so that l_first is the archive checked first.
    ASSERT_EQ(ListedCids(m_plugin), MediumFolderOrder());
    const std::string l_first = ListedCids(m_plugin)[0];
    const std::string l_second = ListedCids(m_plugin)[1];
    RemoveUnitPath("/bd0/DATA/MAPPE/" + l_first + "/" + l_first + ".BIN");
    // A missing first archive gives 3, but l_second is still checked. The continent is not set and
    // no checksum is tested.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(
        SyslogContains("CheckMediaTask() : CheckCIDinList return ERROR >> '" + l_first + ".BIN'"));
    EXPECT_TRUE(SyslogContains("Size of file /bd0/DATA/MAPPE/" + l_second + "/" + l_second +
                               ".BIN is not NULL"));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 0u);
    EXPECT_FALSE(SyslogContains("CheckCRCFile ("));
    EXPECT_TRUE(SyslogContains("CheckMediaTask() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED"));
}

TEST_F(CheckMediaTest, ArchiveLineLostWithItsSideFileLeftIsMissing) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    /* The descriptor lists only the side file; the archive itself is still on the medium. */
    const std::string l_folder = "/bd0/DATA/MAPPE/024/";
    // The country's descriptor is edited in place so its archive line points at the side file,
    // which is then written with a size.
    std::string l_descriptor = temp_unit::ReadHostFile(HostPath(l_folder + "DESCRI.DAT"));
    const std::string l_line = "BIN,x,\\DATA\\MAPPE\\024\\024.BIN,y,z\n";
    ASSERT_NE(l_descriptor.find(l_line), std::string::npos);
    l_descriptor.replace(l_descriptor.find(l_line), l_line.size(),
                         "BIN,x,\\DATA\\MAPPE\\024\\024.BIN.inf,y,z\n");
    WriteUnitFile(l_folder + "DESCRI.DAT", l_descriptor);
    WriteUnitFile(l_folder + "024.BIN.inf", "SIZE_4=1000\n");
    // The archive is reported missing even though it is on the medium, and the side file is never
    // analysed.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(SyslogContains("CheckMediaTask() : CheckCIDinList return ERROR >> '024.BIN'"));
    EXPECT_FALSE(SyslogContains("Analyse /bd0/DATA/MAPPE/024/024.BIN.inf"));
}

TEST_F(CheckMediaTest, UnusableArchiveStopsAtOnce) {
    // Two ways the first archive can be unusable, each with the log text around its path.
    enum Fault { EMPTY, CANNOT_BE_OPENED };
    struct Case {
        const char* name;
        Fault fault;
        const char* message; /* the line up to the archive's path */
        const char* after;   /* and after it */
    };
    const Case l_cases[] = {
        {"empty", EMPTY, "(C_BCM_UPGRADE) - CheckMediaTask() : Size of file ", " is NULL"},
        {"cannot be opened", CANNOT_BE_OPENED, "(C_MAP_UPG_PLUGIN) - CheckMediaTask() : Open ",
         " failed "},
    };
    Start({Country("024"), Country("031")});
    ASSERT_EQ(RunStep1(), R{5});
    ASSERT_EQ(ListedCids(m_plugin), MediumFolderOrder());
    const std::string l_first = ListedCids(m_plugin)[0];
    const std::string l_second = ListedCids(m_plugin)[1];
    const std::string l_path = "/bd0/DATA/MAPPE/" + l_first + "/" + l_first + ".BIN";
    for (const Case& l_case : l_cases) {
        switch (l_case.fault) {
            case EMPTY:
                WriteUnitFile(l_path, "");
                break;
            case CANNOT_BE_OPENED:
                // The archive has content here, so only the failing open hooked on its path makes
                // it unusable.
                WriteUnitFile(l_path, "archive bytes");
                file_call_hooks::FailOpen(l_path);
                break;
        }
        // Both faults report 3 and end the per-country loop at once: l_second is never looked at
        // and no checksum is tested.
        EXPECT_EQ(RunStep2(), R{3}) << l_case.name;
        EXPECT_TRUE(SyslogContains(l_case.message + l_path + l_case.after)) << l_case.name;
        /* The later country is not looked at. */
        EXPECT_EQ(SyslogCount("Call C_MAP_UPG_CARTOTREE::CheckCIDFileinList "), 1u)
            << l_case.name << " " << l_second;
        EXPECT_FALSE(SyslogContains("CheckCRCFile (")) << l_case.name;
        EXPECT_TRUE(SyslogContains("CheckMediaTask() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED"))
            << l_case.name;
        // Reset so that neither the failing open nor the log carries into the next case.
        file_call_hooks::Reset();
        host::clearSyslog();
    }
}

TEST_F(CheckMediaTest, ChecksumsAreBothAlwaysTested) {
    struct Case {
        const char* damaged;
        const char* intact;
    };
    const Case l_cases[] = {
        {"db_dwnl_gl.out", "GRUPPO_4_ROOT.DAT"},
        {"GRUPPO_4_ROOT.DAT", "db_dwnl_gl.out"},
    };
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    const std::string l_mappe = "/bd0/DATA/MAPPE/";
    for (const Case& l_case : l_cases) {
        // The damaged file's side file gets a wrong checksum; the good content is kept so it can
        // be put back.
        const std::string l_side = l_mappe + l_case.damaged + ".inf";
        const std::string l_good = temp_unit::ReadHostFile(HostPath(l_side));
        WriteUnitFile(l_side, "CRC=" + Crc("something else") + "\n");
        host::clearSyslog();
        // One damaged checksum gives 3, but the other file is still tested and logged OK.
        EXPECT_EQ(RunStep2(), R{3}) << l_case.damaged;
        EXPECT_TRUE(SyslogContains("CheckMediaTask() : CheckCRCFile (" + l_mappe + l_case.damaged +
                                   ") KO!"));
        EXPECT_TRUE(SyslogContains("CheckMediaTask() : CheckCRCFile (" + l_mappe + l_case.intact +
                                   ") OK!"));
        EXPECT_TRUE(SyslogContains("CheckMediaTask() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED"));
        // Restored so the next case, and the continent run below, start from an intact medium.
        WriteUnitFile(l_side, l_good);
    }

    /* A continent refused by the manager is a failure too, after which both are still tested. */
    host::setResult(host::Op::SetMediaContinentID, -1);
    host::clearSyslog();
    // Both files are intact, so the 3 comes from the continent refused with -1. The two OK lines
    // show both checksums were still tested.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(SyslogContains("CheckMediaTask(): SetMediaContinent KO "));
    EXPECT_EQ(SyslogCount(") OK!"), 2u);
}

TEST_F(CheckMediaTest, MissingContinentOperationIsNoFailure) {
    // Hidden before Start, so step 1 leaves the continent address null. Step 2 then logs the
    // pointer error, never calls SetMediaContinentID and still reports 1.
    platform::hideSymbol(k_set_continent);
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    EXPECT_EQ(RunStep2(), R{1});
    EXPECT_TRUE(SyslogContains("CheckMediaTask(): SetMediaContinent pointer ERROR "));
    EXPECT_EQ(host::countOf(host::Op::SetMediaContinentID), 0u);
}

TEST_F(CheckMediaTest, SharedFilesMustBeListedFirst) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    /* A fresh plugin reads a main descriptor without the download database. */
    DestroyPlugin();
    // A main descriptor without the download database, written after the plugin is destroyed so
    // the fresh plugin reads it.
    WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT",
                  "CURR_VERS_NAVI,x,\\DATA\\MAPPE\\CURR_VERS_NAVI.TXT,y,z\n"
                  "DVD_VER,x,\\DATA\\MAPPE\\DVD_VER.NAV,y,z\n"
                  "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_ROOT.DAT,y,z\n");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    ASSERT_EQ(RunStep1(), R{5});
    host::clearSyslog();
    // Step 2 fails at the download-database path and never reaches the group path or the
    // countries.
    EXPECT_EQ(RunStep2(), R{3});
    EXPECT_TRUE(SyslogContains("Call C_MAP_UPG_CARTOTREE::CheckAndGetDbDwnlAbsoluteSeekingPath"));
    EXPECT_FALSE(SyslogContains("Call C_MAP_UPG_CARTOTREE::CheckAndGetGruppoAbsoluteSeekingPath"));
    EXPECT_FALSE(SyslogContains("CheckCIDFileinList"));
}

TEST_F(CheckMediaTest, WriteProtectedMediumIsIntact) {
    Start({Country("024")});
    ASSERT_EQ(RunStep1(), R{5});
    // Write protection is no damage: step 2 still reports 1.
    ASSERT_TRUE(platform::setDeviceReadOnly("/bd0", true));
    EXPECT_EQ(RunStep2(), R{1});
}

}  // namespace
