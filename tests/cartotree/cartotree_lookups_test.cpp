/*
 * Lookups in the medium's descriptors: group validity of a country folder,
 * the folder that ships a country's archive, the version file and the
 * shared files.
 */
#include <string>
#include <vector>

#include <host/C_BCM_UPGRADE.h>

#include "map_unit_fixture.h"

namespace {

// Each test gets a new plugin and its tree, and the log is cleared after setup so that only the
// test's own lines are seen.
class LookupsTest : public MapUnitTest {
  protected:
    void SetUp() override {
        MapUnitTest::SetUp();
        m_plugin = CreatePlugin();
        ASSERT_NE(m_plugin, nullptr);
        m_tree = m_plugin->GetCartoTree();
        ASSERT_NE(m_tree, nullptr);
        host::clearSyslog();
    }

    /* Elements of a country folder's descriptor, as the scan reads them. */
    CMMArray<t_upg_descri_dat_elt> Elements(const std::string& p_descriptor) {
        // The descriptor text is parsed through the same load-then-convert pair the scan uses.
        // Failures are EXPECTs, so the test goes on with whatever list results.
        WriteUnitFile("/bd0/DATA/MAPPE/TMP_DESCRI.DAT", p_descriptor);
        CMMArray<CMMString> l_lines(10, 10);
        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        EXPECT_EQ(m_tree->LoadDescriDataInMemory("/bd0/DATA/MAPPE/TMP_DESCRI.DAT", l_lines), 0);
        EXPECT_EQ(m_tree->ConvertDataIntoDescriDatEltList(l_lines, l_list), 0);
        return l_list;
    }

    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
    C_MAP_UPG_CARTOTREE* m_tree = nullptr;
};

// One case of the group check: side_file is written with content unless it is null, result is the
// expected return, and message is a substring the log must contain.
struct GruppoCase {
    const char* name;
    const char* descriptor;
    const char* side_file; /* unit path, nullptr: none */
    const char* content;
    int result;
    const char* message;
};

// The check finds the group side file listed in the descriptor and compares its VER value with the
// identifier. For "024", VER=024 returns 0. VER=025 or a missing VER key returns -1. A path
// without 024 fails in FindCIDinPath, and a descriptor with no group line fails in
// GetUpgValidFileIfFound.
TEST_F(LookupsTest, GroupValidityOfACountryFolder) {
    const GruppoCase l_cases[] = {
        {"matching VER", "G,x,\\DATA\\MAPPE\\024\\GRUPPO_4_CID.DAT.inf,y,z\n",
         "/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "VER=024\n", 0,
         "Fields are the same : SourceVersion is 024 and CID is 024"},
        {"VER of another country", "G,x,\\DATA\\MAPPE\\024\\GRUPPO_4_CID.DAT.inf,y,z\n",
         "/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "VER=025\n", -1,
         "Fields are not the same : SourceVersion is 025 and CID is 024"},
        {"no VER key", "G,x,\\DATA\\MAPPE\\024\\GRUPPO_4_CID.DAT.inf,y,z\n",
         "/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "OTHER=024\n", -1, "No VER field in"},
        {"path without the identifier", "G,x,\\DATA\\MAPPE\\XYZ\\GRUPPO_4_CID.DAT.inf,y,z\n",
         "/bd0/DATA/MAPPE/XYZ/GRUPPO_4_CID.DAT.inf", "VER=024\n", -1,
         "FindCIDinPath() - p_file_name /bd0/DATA/MAPPE/XYZ/GRUPPO_4_CID.DAT.inf"},
        {"no group side file listed", "V,x,\\DATA\\MAPPE\\024\\CD_VER.NAV.INF,y,z\n", nullptr, "",
         -1, "GetUpgValidFileIfFound()  Missing file"},
        {"empty descriptor", "", nullptr, "", -1, "GetUpgValidFileIfFound()  Missing file"},
    };
    for (const GruppoCase& l_case : l_cases) {
        // /bd0/DATA is wiped for every case so that no side file from an earlier case is still
        // found.
        RemoveUnitPath("/bd0/DATA");
        host::clearSyslog();
        if (l_case.side_file != nullptr) WriteUnitFile(l_case.side_file, l_case.content);
        CMMArray<t_upg_descri_dat_elt> l_list = Elements(l_case.descriptor);
        EXPECT_EQ(m_tree->CheckGruppoValidityFile(CMMString("024"), l_list), l_case.result)
            << l_case.name;
        EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        // The entry line is logged on every call. The ERROR form of it appears exactly when the
        // check fails.
        EXPECT_TRUE(SyslogContains("(C_MAP_UPG_CARTOTREE) << CheckGruppoValidityFile  >>"));
        EXPECT_EQ(SyslogContains("ERROR in (C_MAP_UPG_CARTOTREE) << CheckGruppoValidityFile  >> "),
                  l_case.result != 0)
            << l_case.name;
    }
}

TEST_F(LookupsTest, GroupValidityWithoutPlugin) {
    WriteUnitFile("/bd0/DATA/MAPPE/024/GRUPPO_4_CID.DAT.inf", "VER=024\n");
    CMMArray<t_upg_descri_dat_elt> l_list =
        Elements("G,x,\\DATA\\MAPPE\\024\\GRUPPO_4_CID.DAT.inf,y,z\n");
    // The plugin pointer is cleared only around the call. It is restored before any check, so the
    // rest of the test runs with the original instance.
    C_MAP_UPG_PLUGIN* l_saved = C_MAP_UPG_PLUGIN::m_pInstance;
    C_MAP_UPG_PLUGIN::m_pInstance = nullptr;
    int l_result = m_tree->CheckGruppoValidityFile(CMMString("024"), l_list);
    C_MAP_UPG_PLUGIN::m_pInstance = l_saved;
    EXPECT_EQ(l_result, -1);
    // The path is still extracted and logged before the missing plugin makes the check return -1.
    EXPECT_TRUE(SyslogContains("XtractPath path : /bd0/DATA/MAPPE/024/"));
    EXPECT_TRUE(SyslogContains("C_MAP_UPG_PLUGIN::m_pInstance is NULL "));
}

TEST_F(LookupsTest, ValidSideFileLookupByKind) {
    CMMArray<t_upg_descri_dat_elt> l_list = Elements(
        "A,x,\\D\\X.BIN,y,z\nB,x,\\D\\GRUPPO_4_CID.DAT.inf,y,z\nC,x,\\D\\CD_VER.NAV.INF,y,z\n");
    // The index starts at 7, which is outside the list, so a write to it can be detected.
    int l_index = 7;
    // The lookup is by kind: the version side file is element 2, the group side file is element 1,
    // and the .BIN line matches neither.
    EXPECT_EQ(m_tree->GetUpgValidFileIfFound(l_list, &l_index, UPG_MAP_CD_VER_NAV_FILE), 0);
    EXPECT_EQ(l_index, 2);
    EXPECT_EQ(m_tree->GetUpgValidFileIfFound(l_list, &l_index, UPG_MAP_GRUPPO_INF_FILE), 0);
    EXPECT_EQ(l_index, 1);
    l_index = 7;
    // Kind 0 matches nothing, so the call returns -1 and does not write the index.
    EXPECT_EQ(m_tree->GetUpgValidFileIfFound(l_list, &l_index, (UPG_VALID)0), -1);
    EXPECT_EQ(l_index, 7) << "an unknown kind leaves the index alone";
}

/* Folders of the medium: name, then the archive its descriptor lists. */
struct Folder {
    const char* name;
    const char* archive;
    // When present is false, the descriptor still lists the archive, but neither the archive nor
    // its .inf is written.
    bool present;
};

struct ArchiveCase {
    const char* name;
    std::vector<Folder> folders;
    int result;
    // folder_found is the folder whose elements and archive path come back, or null when the
    // search fails.
    const char* folder_found; /* folder whose elements come back */
};

TEST_F(LookupsTest, FolderThatShipsACountryArchive) {
    const ArchiveCase l_cases[] = {
        {"A then B", {{"A", "039", true}, {"B", "040", true}}, 0, "B"},
        {"B then A", {{"A", "040", true}, {"B", "039", true}}, 0, "A"},
        {"listed but missing, then present", {{"A", "040", false}, {"B", "040", true}}, 0, "B"},
        {"listed but missing, after present", {{"A", "040", true}, {"B", "040", false}}, 0, "A"},
        {"only missing", {{"A", "040", false}}, -1, nullptr},
        {"folder named like the archive", {{"040.BIN", "040", true}}, -1, nullptr},
        {"no folder", {}, -1, nullptr},
    };
    for (const ArchiveCase& l_case : l_cases) {
        RemoveUnitPath("/bd0/DATA");
        MakeUnitDir("/bd0/DATA/MAPPE");
        // The main DESCRI.DAT is a plain file among the folders of MAPPE, so the search must step
        // over entries that are not folders.
        WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT", "not a folder\n");
        for (const Folder& l_folder : l_case.folders) {
            std::string l_dir = std::string("/bd0/DATA/MAPPE/") + l_folder.name;
            std::string l_archive = std::string(l_folder.archive) + ".BIN";
            // For folder "B" with archive "040", the descriptor is
            // "INF,x,\DATA\MAPPE\B\040.BIN.inf,y,z" followed by "BIN,x,\DATA\MAPPE\B\040.BIN,y,z".
            WriteUnitFile(l_dir + "/DESCRI.DAT", std::string("INF,x,\\DATA\\MAPPE\\") +
                                                     l_folder.name + "\\" + l_archive +
                                                     ".inf,y,z\nBIN,x,\\DATA\\MAPPE\\" +
                                                     l_folder.name + "\\" + l_archive + ",y,z\n");
            if (l_folder.present) {
                WriteUnitFile(l_dir + "/" + l_archive, "data");
                WriteUnitFile(l_dir + "/" + l_archive + ".inf", "SIZE=1\n");
            }
        }
        host::clearSyslog();

        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        // The folder search and the list check must agree on each case. A folder listing 040.BIN
        // without the file is passed over, whether it comes before or after the folder that has
        // it.
        EXPECT_EQ(m_tree->GetCountryListFiles(l_list, CMMString("040.BIN")), l_case.result)
            << l_case.name;
        CMMString l_path;
        EXPECT_EQ(m_tree->CheckCIDFileinList(LIST_COUNTRY, C_BCM_UPGRADE::Instance(),
                                             CMMString("040.BIN"), l_path),
                  l_case.result)
            << l_case.name;
        if (l_case.folder_found != nullptr) {
            // Two elements come back, and element 1, the archive line, is the one checked.
            ASSERT_EQ(l_list.GetSize(), 2) << l_case.name;
            std::string l_prefix = std::string("/DATA/MAPPE/") + l_case.folder_found + "/";
            /* The side file comes first and begins with the name; the archive is chosen. */
            EXPECT_EQ(Text(l_list.GetPtr(1)->m_relative_path), l_prefix + "040.BIN");
            // The path found is the medium root "/bd0" joined to the archive's relative path.
            EXPECT_EQ(Text(l_path), "/bd0" + l_prefix + "040.BIN") << l_case.name;
        }
        if (std::string(l_case.name) == "folder named like the archive") {
            // A folder named 040.BIN matches the archive's name directly, and its DESCRI.DAT is
            // never opened, so the search returns -1.
            EXPECT_TRUE(SyslogContains("'040.BIN' EQUAL '040.BIN'"));
            EXPECT_FALSE(SyslogContains("fopen (/bd0//DATA/MAPPE/040.BIN/DESCRI.DAT)"));
        }
        if (l_case.folder_found != nullptr) {
            EXPECT_TRUE(SyslogContains("BuildUpgFilePath()  p_file_path = /bd0" +
                                       std::string("/DATA/MAPPE/") + l_case.folder_found +
                                       "/040.BIN"))
                << l_case.name;
        }
        if (std::string(l_case.name) == "only missing") {
            EXPECT_TRUE(SyslogContains(
                "GetCountryListFiles() : Missing file = '/bd0/DATA/MAPPE/A/040.BIN'"));
            EXPECT_TRUE(
                SyslogContains("CheckCIDFileinList, : Missing file = '/bd0/DATA/MAPPE/A/040.BIN'"));
        }
    }
}

struct ArchiveNameCase {
    const char* name;
    // listed holds the names written into folder A's descriptor, one BIN line each, and every name
    // is also written as a file.
    std::vector<const char*> listed; /* file names the descriptor of folder A lists */
    int result;
    const char* found; /* the archive path found */
};

// Only a descriptor line naming 040.BIN itself counts, even though 040.BIN is always on disk. The
// side file, a longer name, or a .bak copy is not enough. A listed "040.bin" is accepted, and the
// path returned keeps the descriptor's spelling.
TEST_F(LookupsTest, OnlyTheArchiveItselfCountsAsTheCountryArchive) {
    const ArchiveNameCase l_cases[] = {
        {"archive line lost, side file left", {"040.BIN.inf"}, -1, nullptr},
        {"longer name only", {"040.BINX", "040.BIN.bak"}, -1, nullptr},
        {"archive after its side file", {"040.BIN.inf", "040.BIN"}, 0, "040.BIN"},
        {"archive in another case", {"040.bin.inf", "040.bin"}, 0, "040.bin"},
    };
    for (const ArchiveNameCase& l_case : l_cases) {
        RemoveUnitPath("/bd0/DATA");
        std::string l_descriptor;
        for (const char* l_file : l_case.listed) {
            l_descriptor += std::string("BIN,x,\\DATA\\MAPPE\\A\\") + l_file + ",y,z\n";
            WriteUnitFile(std::string("/bd0/DATA/MAPPE/A/") + l_file, "data");
        }
        WriteUnitFile("/bd0/DATA/MAPPE/A/DESCRI.DAT", l_descriptor);
        /* The archive may still be on the medium: only the descriptor decides. */
        WriteUnitFile("/bd0/DATA/MAPPE/A/040.BIN", "data");

        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        EXPECT_EQ(m_tree->GetCountryListFiles(l_list, CMMString("040.BIN")), l_case.result)
            << l_case.name;
        CMMString l_path;
        EXPECT_EQ(m_tree->CheckCIDFileinList(LIST_COUNTRY, C_BCM_UPGRADE::Instance(),
                                             CMMString("040.BIN"), l_path),
                  l_case.result)
            << l_case.name;
        if (l_case.found != nullptr) {
            EXPECT_EQ(Text(l_path), std::string("/bd0/DATA/MAPPE/A/") + l_case.found)
                << l_case.name;
        }
    }
}

TEST_F(LookupsTest, ArchiveSearchWithoutMediumFolderOrManager) {
    CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
    CMMString l_path;
    EXPECT_EQ(m_tree->GetCountryListFiles(l_list, CMMString("040.BIN")), -1);
    // Without /DATA/MAPPE the search logs the opendir failure and returns -1, and a null manager
    // also gives -1.
    EXPECT_TRUE(SyslogContains("opendir (/bd0//DATA/MAPPE/) is NULL !!!"));
    EXPECT_EQ(m_tree->CheckCIDFileinList(LIST_COUNTRY, nullptr, CMMString("040.BIN"), l_path), -1);

    /* A listed archive without a manager to confirm it is not taken. */
    WriteUnitFile("/bd0/DATA/MAPPE/A/DESCRI.DAT", "BIN,x,\\DATA\\MAPPE\\A\\040.BIN,y,z\n");
    WriteUnitFile("/bd0/DATA/MAPPE/A/040.BIN", "data");
    EXPECT_EQ(m_tree->CheckCIDFileinList(LIST_COUNTRY, nullptr, CMMString("040.BIN"), l_path), -1);
    // The path is filled in before the missing manager makes the call return -1.
    EXPECT_EQ(Text(l_path), "/bd0/DATA/MAPPE/A/040.BIN");
    host::destroyManager();
    // Once the manager is destroyed, the folder search also returns -1 and logs that the instance
    // is null.
    EXPECT_EQ(m_tree->GetCountryListFiles(l_list, CMMString("040.BIN")), -1);
    EXPECT_TRUE(SyslogContains("C_BCM_UPGRADE::Instance() is NULL !!!"));
}

TEST_F(LookupsTest, VersionFileAndSharedFilesOfTheMainDescriptor) {
    // Before any main descriptor has been read, the version file path cannot be found.
    EXPECT_EQ(m_tree->GetUpgDVD_CurrVersNaviAbsolutePath(), -1) << "main descriptor not read";

    WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT",
                  "CD_VER,x,\\DATA\\CD_VER.NAV,y,z\n"
                  "CURR_VERS_NAVI,x,\\DATA\\MAPPE\\CURR_VERS_NAVI.TXT,y,z\n"
                  "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_CID.DAT,y,z\n"
                  "DB_DOWNLOAD,x,\\DATA\\MAPPE\\DB_DOWNLOAD.OUT,y,z\n");
    WriteUnitFile("/bd0/DATA/CD_VER.NAV", "x");
    host::clearSyslog();
    // Reading the main descriptor with CD_VER.NAV present gives a country upgrade and logs that
    // file's full path.
    EXPECT_EQ(m_plugin->GetUpgradeType(), MODULE_COUNTRY);
    EXPECT_TRUE(SyslogContains(
        "GetUpgDVDorCDValidFileIfFound()  m_map_plgin_DVD_or_CD: /bd0/DATA/CD_VER.NAV \n"));

    EXPECT_EQ(m_tree->GetUpgDVD_CurrVersNaviAbsolutePath(), 0);
    EXPECT_EQ(Text(m_tree->GetMapPlgin_DVD_CurrVersNavi()), "/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT");
    EXPECT_TRUE(
        SyslogContains("GetUpgDVD_CurrVersNaviAbsolutePath()   m_map_plgin_DVD_or_CD: "
                       "/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT"));

    // l_path starts as "untouched" so that a write by the lookup shows in the check that follows.
    CMMString l_path("untouched");
    EXPECT_EQ(m_tree->CheckAndGetGruppoAbsoluteSeekingPath("GRUPPO_4_CID.DAT", l_path), 0);
    EXPECT_EQ(Text(l_path), "/bd0/DATA/MAPPE/GRUPPO_4_CID.DAT");
    EXPECT_EQ(m_tree->CheckAndGetDbDwnlAbsoluteSeekingPath("DB_DOWNLOAD", l_path), 0);
    EXPECT_EQ(Text(l_path), "/bd0/DATA/MAPPE/DB_DOWNLOAD.OUT");
    /* None of these builds its path through the logging path builder. */
    EXPECT_FALSE(SyslogContains("p_file_path"));
    // l_path is reset so that the final check covers only the two failing calls: a key from
    // another entry, and a null name.
    l_path = "untouched";
    EXPECT_EQ(m_tree->CheckAndGetDbDwnlAbsoluteSeekingPath("GRUPPO_4_CID.DAT", l_path), -1);
    EXPECT_EQ(m_tree->CheckAndGetGruppoAbsoluteSeekingPath(nullptr, l_path), -1);
    EXPECT_EQ(Text(l_path), "untouched");
}

}  // namespace
