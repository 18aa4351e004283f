/*
 * The adding rule of one country: group data, identity, versions and sizes
 * of medium and card, and older data refused by version, then release.
 */
#include <string>
#include <utility>
#include <vector>

#include "medium_fixture.h"

namespace {

// Fixture for the adding rule. Tests that loop over cases destroy the plugin and rewrite the
// medium before each Add, since Add starts a new plugin.
class CidEntryTest : public MediumUnitTest {
  protected:
    /* Offers one country of the medium as the scan does; the list starts empty. */
    int Add(const TestCountry& p_country) {
        m_plugin = StartPlugin();
        EXPECT_NE(m_plugin, nullptr);
        // AddThisCIDInfoToTheList gives only 0, -1 or 1 in these tests, so -2 marks a plugin that
        // failed to start.
        if (m_plugin == nullptr) {
            return -2;
        }
        C_MAP_UPG_CARTOTREE* l_tree = m_plugin->GetCartoTree();
        // Expected to return 0 before the country's descriptor is read.
        EXPECT_EQ(l_tree->GetUpgDVD_CurrVersNaviAbsolutePath(), 0);
        std::string l_descri = "/bd0/DATA/MAPPE/" + p_country.folder + "/DESCRI.DAT";
        CMMArray<CMMString> l_lines(10, 10);
        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        // When the descriptor cannot be loaded, the element list stays empty and is passed on as
        // it is, so the add sees no files at all.
        if (l_tree->LoadDescriDataInMemory(l_descri.c_str(), l_lines) == 0) {
            EXPECT_EQ(l_tree->ConvertDataIntoDescriDatEltList(l_lines, l_list), 0);
        }
        // The text lines are freed once converted; only l_list goes on to the add.
        l_tree->FreeDescriDatData(l_lines);
        // Clearing the log here leaves only the add's own messages for SyslogContains.
        host::clearSyslog();
        return m_plugin->AddThisCIDInfoToTheList(CMMString(p_country.cid.c_str()), l_list);
    }

    void TearDown() override {
        m_plugin = nullptr;
        MediumUnitTest::TearDown();
    }

    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
};

// One comparison of the medium's version and release against the card's, with whether the country
// is added.
struct VersionCase {
    const char* name;
    const char* version;
    const char* release;
    const char* card_version; /* nullptr: the card lacks the country */
    const char* card_release;
    bool added;
    const char* message; /* nullptr: none checked */
};

TEST_F(CidEntryTest, OlderDataRefusedByVersionThenRelease) {
    const VersionCase l_cases[] = {
        {"older version", "5", "9", "6", "0", false,
         "AddThisCIDInfoToTheList() : new version (5) < old version (6)"},
        {"older release, compared as numbers", "5", "2", "5", "10", false,
         "AddThisCIDInfoToTheList() : version (5) => new release (2) < old release (10)"},
        {"same version and release", "5", "2", "5", "2", true, nullptr},
        {"newer release", "5", "10", "5", "2", true, nullptr},
        {"newer version, older release", "6", "0", "5", "9", true, nullptr},
        {"5a counts as 5", "5a", "3", "5", "2", true, nullptr},
        {"5a against 6", "5a", "3", "6", "0", false,
         "AddThisCIDInfoToTheList() : new version (5) < old version (6)"},
        {"empty version counts as 0", "", "3", "1", "0", false,
         "AddThisCIDInfoToTheList() : new version (0) < old version (1)"},
        {"absent from the card", "1", "0", nullptr, nullptr, true, nullptr},
    };
    // Each case rebuilds the medium and card from nothing so that no earlier case's files remain.
    for (const VersionCase& l_case : l_cases) {
        DestroyPlugin();
        RemoveUnitPath("/bd0/DATA");
        RemoveUnitPath("/sdhc:0/MAPPE");
        WriteMedium({Country("024", l_case.version, l_case.release)});
        if (l_case.card_version != nullptr) {
            WriteCardCountry("024", l_case.card_version, l_case.card_release);
        }
        // Refused countries give -1 and an empty list, and m_gruppo_valid stays set throughout.
        // Release 2 against 10 is older because releases compare as numbers; 5a is read as 5 and
        // an empty version as 0.
        EXPECT_EQ(Add(Country("024")), l_case.added ? 0 : -1) << l_case.name;
        ASSERT_NE(m_plugin, nullptr);
        EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), l_case.added ? 1 : 0) << l_case.name;
        if (l_case.message != nullptr) {
            EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        }
        EXPECT_TRUE(m_plugin->m_gruppo_valid) << l_case.name;
    }
}

TEST_F(CidEntryTest, EntryHoldsIdentityVersionsAndSizes) {
    TestCountry l_country = Country("024", "7", "3");
    l_country.size = "1000";
    l_country.epc_size = "300";
    l_country.phonemes_size = "200";
    WriteMedium({l_country});
    WriteCardCountry("024", "6", "12", "100", "40");
    ASSERT_EQ(Add(l_country), 0);
    const t_plugin_cid_element* l_cid = m_plugin->GetCIDElement(0);
    ASSERT_NE(l_cid, nullptr);
    EXPECT_EQ(Text(l_cid->s_cid), "024");
    EXPECT_EQ(Text(l_cid->s_name), CountryName("024"));
    EXPECT_EQ(Text(l_cid->s_quarter), "2");
    EXPECT_EQ(Text(l_cid->s_year), "2009");
    EXPECT_EQ(Text(l_cid->s_version), "7");
    EXPECT_EQ(Text(l_cid->s_release), "3");
    EXPECT_EQ(Text(l_cid->s_old_version), "6");
    EXPECT_EQ(Text(l_cid->s_old_release), "12");
    // 1500 is the country size 1000 plus the other files' 300 + 200 = 500. 140 is the card's 100
    // plus its other size of 40.
    EXPECT_EQ(l_cid->ll_size, 1500);
    EXPECT_EQ(l_cid->ll_old_size, 140);
    // A new entry starts unselected.
    EXPECT_FALSE(l_cid->b_selected);
    EXPECT_TRUE(SyslogContains("AddThisCIDInfoToTheList() : Other size on Media =500 "));
    EXPECT_TRUE(SyslogContains("AddThisCIDInfoToTheList() : l_cid.ll_size=1500 "));
    EXPECT_TRUE(SyslogContains("AddThisCIDInfoToTheList() : Other size on device =40 "));
    EXPECT_TRUE(
        SyslogContains("AddThisCIDInfoToTheList() : relative path on device: "
                       "'/sdhc:0/MAPPE/024/024' "));
    // The media path keeps a doubled slash after the folder, and the log line is matched with it.
    EXPECT_TRUE(
        SyslogContains("AddThisCIDInfoToTheList() : relative path on media : "
                       "'/bd0/DATA/MAPPE/024//024' "));
}

TEST_F(CidEntryTest, CountryAbsentFromTheCard) {
    WriteMedium({Country("024", "1", "0")});
    // Without the country on the card, the old version and release are empty and the old size is
    // 0, while the new size stays 1000.
    ASSERT_EQ(Add(Country("024")), 0);
    const t_plugin_cid_element* l_cid = m_plugin->GetCIDElement(0);
    ASSERT_NE(l_cid, nullptr);
    EXPECT_EQ(Text(l_cid->s_old_version), "");
    EXPECT_EQ(Text(l_cid->s_old_release), "");
    EXPECT_EQ(l_cid->ll_old_size, 0);
    EXPECT_EQ(l_cid->ll_size, 1000);
}

// One way a country's files can be spoiled, with the expected result, log line and group flag.
struct RefusalCase {
    const char* name;
    void (*spoil)(TestCountry&); /* before the medium is written */
    /* Files rewritten after it, as (unit path, content). */
    std::vector<std::pair<std::string, std::string>> files;
    int result;
    const char* message;
    bool gruppo_valid;
};

TEST_F(CidEntryTest, CountriesThatCannotBeReadAreNotAdded) {
    // The version side file; each rewrite of it below drops one of VERSION, RELEASE or CID_SIZE_4.
    const char* const l_side = "/bd0/DATA/MAPPE/024/CD_VER.NAV.INF";
    // Prefix of the EPC and phonemes side files of 024.
    const std::string l_other = "/bd0/DATA/MAPPE/024/024";
    const RefusalCase l_cases[] = {
        {"no group side file listed",
         [](TestCountry& c) { c.gruppo_ver = ""; },
         {},
         -1,
         "GetUpgValidFileIfFound()  Missing file",
         false},
        {"group side file of another country",
         [](TestCountry& c) { c.gruppo_ver = "025"; },
         {},
         -1,
         "Fields are not the same : SourceVersion is 025 and CID is 024",
         false},
        {"line missing from the version file",
         [](TestCountry& c) { c.in_version_file = false; },
         {},
         -1,
         "AddThisCIDInfoToTheList() : Error during extraction of values",
         true},
        {"no VERSION",
         nullptr,
         {{l_side, "CID=024\nRELEASE=1\nCID_SIZE_4=1\n"}},
         -1,
         "AddThisCIDInfoToTheList() : Error during reading "
         "'/bd0/DATA/MAPPE/024/CD_VER.NAV.INF', field 'VERSION'",
         true},
        {"no RELEASE",
         nullptr,
         {{l_side, "CID=024\nVERSION=5\nCID_SIZE_4=1\n"}},
         -1,
         "field 'RELEASE'",
         true},
        {"no size",
         nullptr,
         {{l_side, "CID=024\nVERSION=5\nRELEASE=1\n"}},
         -1,
         "field 'CID_SIZE'",
         true},
        {"both other side files without a size",
         nullptr,
         {{l_other + "_EPC.BIN.inf", "OTHER=1\n"}, {l_other + "_PHONEMES.BIN.inf", "OTHER=1\n"}},
         1,
         nullptr,
         true},
    };
    // A missing or foreign group side file gives -1 and clears m_gruppo_valid. A bad version file
    // gives -1 with the flag kept. Other side files with no size give 1. In every case the country
    // is not added.
    for (const RefusalCase& l_case : l_cases) {
        DestroyPlugin();
        RemoveUnitPath("/bd0/DATA");
        TestCountry l_country = Country("024");
        if (l_case.spoil != nullptr) {
            l_case.spoil(l_country);
        }
        WriteMedium({l_country});
        for (const auto& l_file : l_case.files) {
            WriteUnitFile(l_file.first, l_file.second);
        }
        EXPECT_EQ(Add(l_country), l_case.result) << l_case.name;
        ASSERT_NE(m_plugin, nullptr);
        EXPECT_EQ(m_plugin->GetNumberOfCIDIntoTheList(), 0) << l_case.name;
        EXPECT_EQ(m_plugin->m_gruppo_valid, l_case.gruppo_valid) << l_case.name;
        if (l_case.message != nullptr) {
            EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        }
    }
}

TEST_F(CidEntryTest, NoCountryWithoutVersionSideFileListed) {
    // The country's descriptor lists only the group side file, so the version side file cannot be
    // found and the add returns -1.
    WriteMedium({Country("024")});
    WriteUnitFile("/bd0/DATA/MAPPE/024/DESCRI.DAT",
                  "GRUPPO,x,\\DATA\\MAPPE\\024\\GRUPPO_4_CID.DAT.inf,y,z\n");
    EXPECT_EQ(Add(Country("024")), -1);
    EXPECT_TRUE(SyslogContains(
        "AddThisCIDInfoToTheList() : Call C_MAP_UPG_CARTOTREE::CheckUpgDescriRelativeFile FAILED"));
}

}  // namespace
