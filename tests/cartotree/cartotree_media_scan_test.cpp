/*
 * The scan of the medium for step 1: which folders become countries, under
 * which identifier, and what is skipped.
 */
#include <string>
#include <vector>

#include <host/C_BCM_UPGRADE.h>

#include "medium_fixture.h"

namespace {

class MediaScanTest : public MediumUnitTest {
  protected:
    /* Runs the scan as step 1 does, on a fresh list. */
    void Scan() {
        m_plugin->RemoveAllCIDInfos();
        m_plugin->SetNumberOfCidOnMedia(0);
        EXPECT_EQ(m_plugin->GetCartoTree()->BuildCIDInfoList(LIST_COUNTRY, m_plugin->m_bcm), 0);
    }

    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
};

TEST_F(MediaScanTest, EveryCountryFolderInDirectoryOrder) {
    WriteMedium({Country("024"), Country("031")});
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    Scan();
    EXPECT_EQ(ListedCids(m_plugin), MediumFolderOrder());
    EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 2);
    EXPECT_EQ(SyslogCount("BuildCIDInfoList() : **** New country detected ****!!!"), 2u);
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() : m_number_of_cid_on_media = 2!!"));
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() - opendir() : file = '/bd0//DATA/MAPPE/'"));
}

TEST_F(MediaScanTest, IdentifierComesFromTheSideFileNotTheFolder) {
    TestCountry l_country = Country("024");
    l_country.folder = "XYZ";
    /* The group side file's path must hold the identifier, so it sits in a folder of its own. */
    l_country.gruppo_ver = "";
    WriteMedium({l_country});
    WriteUnitFile("/bd0/DATA/MAPPE/XYZ/DESCRI.DAT",
                  "CD_VER,x,\\DATA\\MAPPE\\XYZ\\CD_VER.NAV.INF,y,z\n"
                  "GRUPPO,x,\\DATA\\MAPPE\\G024\\GRUPPO_4_CID.DAT.inf,y,z\n");
    WriteUnitFile("/bd0/DATA/MAPPE/G024/GRUPPO_4_CID.DAT.inf", "VER=024\n");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    Scan();
    EXPECT_EQ(ListedCids(m_plugin), std::vector<std::string>{"024"});
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() : CID = '024'"));
}

TEST_F(MediaScanTest, FoldersThatAreNoCountryAreSkipped) {
    TestCountry l_no_cid = Country("026");
    WriteMedium({Country("024"), l_no_cid, Country("031"), Country("040")});
    /* 026: its version side file has no "CID"; 031: no descriptor; 040: side file missing. */
    WriteUnitFile("/bd0/DATA/MAPPE/026/CD_VER.NAV.INF", "VERSION=5\nRELEASE=1\nCID_SIZE_4=1\n");
    RemoveUnitPath("/bd0/DATA/MAPPE/031/DESCRI.DAT");
    RemoveUnitPath("/bd0/DATA/MAPPE/040/CD_VER.NAV.INF");
    /* A folder whose descriptor lists no version side file, and a plain file. */
    WriteUnitFile("/bd0/DATA/MAPPE/ICON_BRANDS/DESCRI.DAT", "I,x,\\DATA\\MAPPE\\I\\I,y,z\n");
    WriteUnitFile("/bd0/DATA/MAPPE/README", "not a folder");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    Scan();
    EXPECT_EQ(ListedCids(m_plugin), std::vector<std::string>{"024"});
    EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 1);
    EXPECT_TRUE(
        SyslogContains("BuildCIDInfoList() : Missing file = '/bd0/DATA/MAPPE/040/CD_VER.NAV.INF'"));
    EXPECT_EQ(SyslogCount("**** New country detected ****"), 1u);
    EXPECT_FALSE(SyslogContains("FAILED to add this CID"));
}

TEST_F(MediaScanTest, RefusedCountryIsLoggedAndTheOthersGoOn) {
    WriteMedium({Country("024", "4"), Country("031", "6")});
    WriteCardCountry("024", "5", "0");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    Scan();
    EXPECT_EQ(ListedCids(m_plugin), std::vector<std::string>{"031"});
    EXPECT_EQ(m_plugin->GetNumberOfCidOnMedia(), 1);
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() : FAILED to add this CID = '024'"));
}

TEST_F(MediaScanTest, NoScanWithoutVersionFileOrFolder) {
    WriteMedium({Country("024")});
    WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT", "DVD_VER,x,\\DATA\\MAPPE\\DVD_VER.NAV,y,z\n");
    m_plugin = StartPlugin();
    ASSERT_NE(m_plugin, nullptr);
    Scan();
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(SyslogContains("GetUpgDVD_CurrVersNaviAbsolutePath()    Missing file"));
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() - opendir() : file ="));
    EXPECT_FALSE(SyslogContains("loop in dir"));

    host::clearSyslog();
    RemoveUnitPath("/bd0/DATA");
    Scan();
    EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0);
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() - opendir (/bd0//DATA/MAPPE/) is FAILED !!!"));
}

TEST_F(MediaScanTest, WithoutThePluginTheScanEnds) {
    WriteMedium({Country("024")});
    /* A tree of its own, logging to the system log, and no plugin to add to. */
    CMMString l_carto("/sdhc:0/");
    C_MAP_UPG_CARTOTREE l_tree(PERIMETER_2, CMMString("/bd0/"), l_carto);
    ASSERT_EQ(l_tree.GetUpgradeType("DATA/MAPPE/DESCRI.DAT", 21, CMMString()), LIST_COUNTRY);
    EXPECT_EQ(l_tree.BuildCIDInfoList(LIST_COUNTRY, C_BCM_UPGRADE::Instance()), 0);
    EXPECT_TRUE(SyslogContains("BuildCIDInfoList() : C_MAP_UPG_PLUGIN::m_pInstance is NULL"));
}

}  // namespace
