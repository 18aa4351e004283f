/*
 * A built medium and card as the plugin's own readers see them: descriptors,
 * shared files and checksums, the version file, group validity, the size
 * keys, the continents, and the archives through the plugin's extractor.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <C_UNTGZ.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <medium/medium_builder.h>

#include "built_medium_fixture.h"

namespace fs = std::filesystem;

namespace {

// The values GetUpgradeType is expected to return for a medium built as ListCountry and as
// ModuleCountry; the first is also cast to t_upg_plugin_type and passed to CheckCIDFileinList
// below.
constexpr int kListCountry = 0x20001;
constexpr int kModuleCountry = 0x10001;

// Adds to BuiltMediumTest a way to rebuild the medium from a description and open the plugin on
// it, and a reader of a country descriptor's entries as plain strings.
class MediumReadersTest : public BuiltMediumTest {
  protected:
    /* The plugin on the built medium, its main descriptor read. */
    C_MAP_UPG_PLUGIN* PluginOn(const medium::Medium& p_medium) {
        // Dropping any plugin from an earlier call and emptying the folders first lets a test call
        // this more than once, as the loops below do, each time on a medium built only from
        // p_medium.
        DestroyPlugin();
        ClearFolders();
        medium::buildMedium(p_medium, MediumFolder());
        C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
        // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
        // returning void; callers assert on the returned pointer themselves.
        EXPECT_NE(l_plugin, nullptr);
        return l_plugin;
    }

    /* The elements of the country descriptor listing p_archive. */
    std::vector<std::string> ListedPaths(C_MAP_UPG_CARTOTREE* p_tree,
                                         const std::string& p_archive) {
        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        // GetCountryListFiles fills l_list with the entries of the country descriptor that names
        // p_archive and returns 0 on success; the paths are then copied out in the order the
        // plugin gives them.
        EXPECT_EQ(p_tree->GetCountryListFiles(l_list, CMMString(p_archive.c_str())), 0);
        std::vector<std::string> l_paths;
        for (int l_i = 0; l_i < l_list.GetSize(); ++l_i) {
            l_paths.push_back(Text(l_list.GetPtr(l_i)->m_relative_path));
        }
        return l_paths;
    }
};

TEST_F(MediumReadersTest, TypeSharedFilesAndChecksumsAsThePluginReadsThem) {
    const struct {
        medium::UpgradeType type;
        int expected;
    } l_cases[] = {{medium::UpgradeType::ListCountry, kListCountry},
                   {medium::UpgradeType::ModuleCountry, kModuleCountry}};
    for (const auto& l_case : l_cases) {
        medium::Medium l_medium = medium::sampleMedium();
        // The type is picked from the expected value, so the ListCountry case builds a ListCountry
        // medium and the ModuleCountry case a ModuleCountry one.
        l_medium.type = l_case.expected == kListCountry ? medium::UpgradeType::ListCountry
                                                        : medium::UpgradeType::ModuleCountry;
        C_MAP_UPG_PLUGIN* l_plugin = PluginOn(l_medium);
        ASSERT_NE(l_plugin, nullptr);
        EXPECT_EQ(l_plugin->GetUpgradeType(), l_case.expected);
        C_MAP_UPG_CARTOTREE* l_tree = l_plugin->GetCartoTree();
        // With the sample medium each of the three shared-file lists of the cartotree holds two
        // entries.
        EXPECT_EQ(l_tree->m_gruppo_root_list.GetSize(), 2);
        EXPECT_EQ(l_tree->m_db_dwnl_list.GetSize(), 2);
        EXPECT_EQ(l_tree->m_icon_brands_list.GetSize(), 2);
        CMMString l_gruppo;
        CMMString l_db;
        // The plugin resolves the shared files under /bd0, where the built medium is seen, so the
        // names resolve to the absolute paths checked next.
        ASSERT_EQ(l_tree->CheckAndGetGruppoAbsoluteSeekingPath("GRUPPO_4_ROOT.DAT", l_gruppo), 0);
        ASSERT_EQ(l_tree->CheckAndGetDbDwnlAbsoluteSeekingPath("db_dwnl_gl.out", l_db), 0);
        EXPECT_EQ(Text(l_gruppo), "/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT");
        EXPECT_EQ(Text(l_db), "/bd0/DATA/MAPPE/db_dwnl_gl.out");
        // CheckCRCFile returns 0 when the file's bytes match the CRC key of its side file; the
        // module at the medium's root is checked the same way.
        EXPECT_EQ(CheckCRCFile(l_gruppo.GetBuffer()), 0);
        EXPECT_EQ(CheckCRCFile(l_db.GetBuffer()), 0);
        EXPECT_EQ(CheckCRCFile("/bd0/UpgPlugin.out"), 0);
        CMMString l_version;
        // The VER key of the group file's side file must be the version the description gives it.
        EXPECT_EQ(C_BCM_UPGRADE::Instance()->GetValueInFile(
                      CMMString((Text(l_gruppo) + ".inf").c_str()), CMMString("VER"), l_version),
                  0);
        EXPECT_EQ(Text(l_version), l_medium.gruppo.version);
    }
}

TEST_F(MediumReadersTest, DamagedChecksumIsSeenByTheHost) {
    PluginOn(medium::sampleMedium());
    // Only the side file of db_dwnl_gl.out gets a wrong CRC, so only that file fails with -1 while
    // the group file still passes: each file is checked against its own side file.
    medium::setKey(OnMedium("DATA/MAPPE/db_dwnl_gl.out.inf"), "CRC", "0BADC0DE");
    EXPECT_EQ(CheckCRCFile("/bd0/DATA/MAPPE/db_dwnl_gl.out"), -1);
    EXPECT_EQ(CheckCRCFile("/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT"), 0);
}

TEST_F(MediumReadersTest, CountryDescriptorsAndArchivesAreFoundByThePlugin) {
    C_MAP_UPG_PLUGIN* l_plugin = PluginOn(medium::sampleMedium());
    ASSERT_NE(l_plugin, nullptr);
    C_MAP_UPG_CARTOTREE* l_tree = l_plugin->GetCartoTree();
    // Compared as a vector, so the descriptor must list these nine paths in exactly this order,
    // the text file last.
    const std::vector<std::string> l_expected = {
        "/DATA/MAPPE/002/002.BIN",          "/DATA/MAPPE/002/002.BIN.inf",
        "/DATA/MAPPE/002/002_EPC.BIN",      "/DATA/MAPPE/002/002_EPC.BIN.inf",
        "/DATA/MAPPE/002/002_PHONEMES.BIN", "/DATA/MAPPE/002/002_PHONEMES.BIN.inf",
        "/DATA/MAPPE/002/CD_VER.NAV.INF",   "/DATA/MAPPE/002/GRUPPO_4_CID.DAT.inf",
        "/DATA/MAPPE/002/002.TXT"};
    EXPECT_EQ(ListedPaths(l_tree, "002.BIN"), l_expected);
    // Each CID resolves to its archive inside its own country folder, e.g. "002" to
    // /bd0/DATA/MAPPE/002/002.BIN.
    for (const char* l_cid : {"001", "002", "003"}) {
        CMMString l_path;
        EXPECT_EQ(l_tree->CheckCIDFileinList(
                      static_cast<t_upg_plugin_type>(kListCountry), C_BCM_UPGRADE::Instance(),
                      CMMString((std::string(l_cid) + ".BIN").c_str()), l_path),
                  0);
        EXPECT_EQ(Text(l_path), "/bd0/DATA/MAPPE/" + std::string(l_cid) + "/" + l_cid + ".BIN");
    }
}

TEST_F(MediumReadersTest, VersionFileGivesEachCountrysIdentity) {
    medium::Medium l_medium = medium::sampleMedium();
    // One field changed in each country, so the values read back cannot come from the sample's
    // defaults alone.
    l_medium.countries[0].name = "SAN MARINO 100%";
    l_medium.countries[1].provider = "NORTH STAR MAPS";
    l_medium.countries[2].date = "12/2026";
    C_MAP_UPG_PLUGIN* l_plugin = PluginOn(l_medium);
    ASSERT_NE(l_plugin, nullptr);
    ASSERT_EQ(l_plugin->GetUpgradeType(), kListCountry);
    // Asserted before any country is read, so the per-country reads below run only after this call
    // has succeeded.
    ASSERT_EQ(l_plugin->GetCartoTree()->GetUpgDVD_CurrVersNaviAbsolutePath(), 0);
    for (const medium::Country& l_country : l_medium.countries) {
        CMMString l_name, l_quarter, l_year, l_date, l_provider;
        ASSERT_EQ(l_plugin->GetCIDValuesFromDVD(CMMString(l_country.cid.c_str()), l_name, l_quarter,
                                                l_year, l_date, l_provider),
                  0)
            << l_country.cid;
        EXPECT_EQ(Text(l_name), l_country.name);
        EXPECT_EQ(Text(l_quarter), l_country.quarter);
        EXPECT_EQ(Text(l_year), l_country.year);
        EXPECT_EQ(Text(l_date), l_country.date);
        EXPECT_EQ(Text(l_provider), l_country.provider);
    }
    // A country taken out of the version file is no longer found.
    medium::removeLines(OnMedium(medium::kVersionFile), "CID:002");
    CMMString l_name, l_quarter, l_year, l_date, l_provider;
    EXPECT_EQ(l_plugin->GetCIDValuesFromDVD(CMMString("002"), l_name, l_quarter, l_year, l_date,
                                            l_provider),
              -1);
}

TEST_F(MediumReadersTest, GroupSideFileIsValidOnlyForItsOwnCountry) {
    medium::Medium l_medium = medium::sampleMedium();
    // Country 003's group side file now names CID 025, so CheckGruppoValidityFile must fail for
    // 003 alone while 001 and 002 still give 0.
    l_medium.countries[2].groupCid = "025";
    C_MAP_UPG_PLUGIN* l_plugin = PluginOn(l_medium);
    ASSERT_NE(l_plugin, nullptr);
    C_MAP_UPG_CARTOTREE* l_tree = l_plugin->GetCartoTree();
    const std::map<std::string, int> l_expected = {{"001", 0}, {"002", 0}, {"003", -1}};
    for (const auto& l_country : l_expected) {
        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        ASSERT_EQ(
            l_tree->GetCountryListFiles(l_list, CMMString((l_country.first + ".BIN").c_str())), 0);
        EXPECT_EQ(l_tree->CheckGruppoValidityFile(CMMString(l_country.first.c_str()), l_list),
                  l_country.second)
            << l_country.first;
    }
}

/* Bytes the files and folders under p_folder take with blocks of p_block
 * bytes (0: exact bytes, no folders). */
long long MeasuredUsage(const fs::path& p_folder, long long p_block) {
    // The root folder counts one block itself; with p_block 0 it adds nothing, and neither do the
    // folders below.
    long long l_total = p_block;  // the folder itself
    for (const auto& l_entry : fs::recursive_directory_iterator(p_folder)) {
        if (l_entry.is_directory()) {
            l_total += p_block;
        } else {
            const long long l_size = static_cast<long long>(l_entry.file_size());
            // Each file is rounded up to whole blocks, e.g. 5000 bytes with blocks of 4096 gives
            // (5000 + 4095) / 4096 = 2 blocks, 8192 bytes; an empty file adds 0.
            l_total += p_block == 0 ? l_size : (l_size + p_block - 1) / p_block * p_block;
        }
    }
    return l_total;
}

TEST_F(MediumReadersTest, SizeKeysAreWhatTheInstalledCountryTakes) {
    const medium::Medium l_medium = medium::sampleMedium();
    C_MAP_UPG_PLUGIN* l_plugin = PluginOn(l_medium);
    ASSERT_NE(l_plugin, nullptr);
    medium::buildCard(l_medium, CardFolder());
    // Block sizes of the size keys, and one the plugin reads the exact bytes for.
    for (long l_block : {4096L, 8192L, 16384L, 32768L, 2048L}) {
        // The block size is set on the card's device, /sdhc:0, where the country was installed by
        // buildCard.
        ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", l_block));
        for (const medium::Country& l_country : l_medium.countries) {
            // Reset to 0 before every query; the test expects each result to follow the block size
            // set at the top of the loop.
            l_plugin->m_plugin_partition_block_size = 0;
            CMMString l_size;
            // GetCIDSize reads the size key from the country's version side file on the medium, as
            // a decimal string parsed with stoll below.
            ASSERT_EQ(
                l_plugin->GetCIDSize(
                    CMMString(("/bd0/" + medium::versionSideFile(l_country)).c_str()), l_size),
                0);
            CMMString l_base(
                ("/bd0/" + medium::countryFolder(l_country) + "/" + l_country.cid).c_str());
            CMMString l_epc, l_phonemes, l_third;
            // GetOtherSize gives the sizes of the EPC, phonemes and third files as strings from
            // the country's base path, and ComputeOtherSize adds them into l_other.
            ASSERT_EQ(l_plugin->GetOtherSize(l_base, l_epc, l_phonemes, l_third), 0);
            long long l_other = 0;
            l_plugin->ComputeOtherSize(l_other, l_epc, l_phonemes, l_third);
            // The key's size plus the other files must equal what the country's folder on the card
            // takes, e.g. at 4096-byte blocks every file and folder rounded up.
            const long long l_plugin_size = std::stoll(Text(l_size)) + l_other;
            const long long l_measured =
                MeasuredUsage(OnCard("MAPPE/" + l_country.cid), l_block == 2048 ? 0 : l_block);
            EXPECT_EQ(l_plugin_size, l_measured) << l_country.cid << " with blocks of " << l_block;
        }
    }
}

TEST_F(MediumReadersTest, ContinentOfTheBuiltMediumAndCardIsThePlugins) {
    const struct {
        std::vector<std::pair<std::string, std::string>> countries;  // CID, name
        int continent;
    } l_cases[] = {
        {{{"001", "FRANCE"}, {"007", "BRASIL"}}, 1},
        {{{"025", "USA"}}, 2},
        {{{"031", "CHILE"}}, 4},
        {{{"031", "PERU"}, {"035", "X"}}, 13},
        {{{"040", "NOWHERE"}}, 0},
    };
    for (const auto& l_case : l_cases) {
        medium::Medium l_medium = medium::sampleMedium();
        l_medium.countries.clear();
        for (const auto& l_country : l_case.countries) {
            medium::Country l_new;
            l_new.cid = l_country.first;
            l_new.name = l_country.second;
            // One small archive file per country is enough for buildMedium and buildCard to write
            // the country.
            l_new.files = {{"A.DAT", "a", ""}};
            l_medium.countries.push_back(l_new);
        }
        EXPECT_EQ(medium::continentOf(l_medium), l_case.continent);
        C_MAP_UPG_PLUGIN* l_plugin = PluginOn(l_medium);
        ASSERT_NE(l_plugin, nullptr);
        // The card is built after the plugin opened the medium; GetInstalledContinent must then
        // read the same value from it.
        medium::buildCard(l_medium, CardFolder());
        EXPECT_EQ(l_plugin->GetMediaContinent(), l_case.continent);
        EXPECT_EQ(l_plugin->GetInstalledContinent(), l_case.continent);
    }
}

TEST_F(MediumReadersTest, ArchivesExtractThroughThePluginsExtractorToTheDescribedFiles) {
    const medium::Medium l_medium = medium::sampleMedium();
    ClearFolders();
    medium::buildMedium(l_medium, MediumFolder());
    const medium::Country& l_country = l_medium.countries[1];
    std::map<std::string, std::string> l_described;
    // Name to content of every file the three archives are described to hold; a name in two lists
    // would keep the later content.
    for (const auto* l_files : {&l_country.files, &l_country.epcFiles, &l_country.phonemesFiles}) {
        for (const medium::FileSpec& l_file : *l_files) {
            l_described[l_file.name] = l_file.content;
        }
    }
    for (const char* l_archive : {"002.BIN", "002_EPC.BIN", "002_PHONEMES.BIN"}) {
        const std::string l_path = "/bd0/DATA/MAPPE/002/" + std::string(l_archive);
        // The destination acts as a prefix: entries stored under 002/ in the archives land in
        // MAPPE/TEMP_002 on the card, the folder read below.
        ASSERT_EQ(C_UNTGZ::GetInstance()->Untar(l_path.c_str(), "/sdhc:0/MAPPE/TEMP_", 0, 1), 0)
            << l_archive;
    }
    std::map<std::string, std::string> l_extracted;
    const fs::path l_folder = OnCard("MAPPE/TEMP_002");
    for (const auto& l_entry : fs::recursive_directory_iterator(l_folder)) {
        if (l_entry.is_regular_file()) {
            // Keys are relative paths with forward slashes so they compare with the described
            // names.
            l_extracted[l_entry.path().lexically_relative(l_folder).generic_string()] =
                temp_unit::ReadHostFile(l_entry.path());
        }
    }
    // Map equality means the same names with the same bytes, and nothing extracted beyond the
    // description.
    EXPECT_EQ(l_extracted, l_described);
}

// Each case breaks one rule of a description, and buildMedium must throw medium::Error for it.
TEST_F(MediumReadersTest, DescriptionsThatCannotBeBuiltAreRefused) {
    const struct {
        const char* name;
        void (*change)(medium::Medium&);
    } l_cases[] = {
        {"two-digit CID", [](medium::Medium& p_m) { p_m.countries[0].cid = "01"; }},
        {"comma in a name", [](medium::Medium& p_m) { p_m.countries[0].name = "A,B"; }},
        {"plain file in a folder",
         [](medium::Medium& p_m) {
             p_m.countries[0].plainFiles.push_back({"X/Y.DAT", "", ""});
         }},
        {"plain file named like an archive",
         [](medium::Medium& p_m) {
             p_m.countries[0].plainFiles.push_back({"Y.bin", "", ""});
         }},
        {"archive file leaving its folder",
         [](medium::Medium& p_m) {
             p_m.countries[0].files.push_back({"../Y.DAT", "", ""});
         }},
        {"two countries in one folder",
         [](medium::Medium& p_m) { p_m.countries[1].folder = p_m.countries[0].cid; }},
        {"missing source file",
         [](medium::Medium& p_m) {
             // The third field names a source file to copy from; here it points at a path that
             // does not exist.
             p_m.countries[0].files.push_back({"Z.DAT", "", "/nonexistent"});
         }},
    };
    for (const auto& l_case : l_cases) {
        medium::Medium l_medium = medium::sampleMedium();
        l_case.change(l_medium);
        // The folders are emptied before each case so what one failed build left behind cannot
        // affect the next.
        ClearFolders();
        EXPECT_THROW(medium::buildMedium(l_medium, MediumFolder()), medium::Error) << l_case.name;
    }
}

}  // namespace
