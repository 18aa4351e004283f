/*
 * Steps 1 and 2 from end to end: the built module loaded by path and driven
 * as the unit's upgrade manager drives it, on media and cards built in a
 * temporary unit. The results, the country list, the notifications and the
 * step-log lines are what the manager and the user see.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <C_MAP_UPG_PLUGIN.h>
#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/simulation.h>
#include <medium/medium_builder.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"

namespace {

namespace fs = std::filesystem;

using harness::Step;

// runStep waits up to 20 s for each step's task; a step still running then fails the task_ended
// check.
const long k_step_timeout_ms = 20000;
// Hidden from the module through m_options.hidden_symbols; without it, step 1 refuses before
// scanning.
const char* const k_volume_read_only = "dosFsVolumeReadOnlySet";
// Hidden in ContinentOperationMissingIsNoFailure; step 2 must then log a pointer error yet still
// succeed.
const char* const k_set_continent = "_ZN13C_BCM_UPGRADE19SetMediaContinentIDEv";

using temp_unit::ReadHostFile;
using temp_unit::WriteHostFile;

/* Value of a "KEY=VALUE" line of a side file, "" when none. */
std::string SideValue(const fs::path& p_file, const std::string& p_key) {
    std::istringstream l_lines(ReadHostFile(p_file));
    std::string l_line;
    while (std::getline(l_lines, l_line)) {
        // One trailing CR is dropped so that CRLF side files match as well.
        if (!l_line.empty() && l_line.back() == '\r') l_line.pop_back();
        // Matches only a line that starts with the key followed directly by "=", so the key "CID"
        // does not pick up "CID_SIZE_16=..."; no blanks are trimmed and case matters.
        if (l_line.compare(0, p_key.size() + 1, p_key + "=") == 0) {
            return l_line.substr(p_key.size() + 1);
        }
    }
    return "";
}

// Numeric value of a side-file key, as used for the "_16" size keys.
long long SideSize(const fs::path& p_file, const std::string& p_key) {
    std::string l_value = SideValue(p_file, p_key);
    // A missing or empty value counts as 0; a non-numeric one makes stoll throw, which fails the
    // test.
    return l_value.empty() ? 0 : std::stoll(l_value);
}

/*
 * The selection flags of the plugin's list. The manager has no getter for them, so they are
 * read through the plugin's own header; the class's type information lives in the module, out
 * of reach of the sanitizer's type check in this program.
 */
__attribute__((no_sanitize("vptr"))) std::vector<bool> SelectionFlags(
    C_UPG_PLUGIN_Interface* p_plugin) {
    std::vector<bool> l_flags;
    // The downcast is not checked at run time; the plugin behind the interface is taken to be a
    // C_MAP_UPG_PLUGIN.
    C_MAP_UPG_PLUGIN* l_plugin = static_cast<C_MAP_UPG_PLUGIN*>(p_plugin);
    // Flags follow m_cid_list's order; a null plugin gives an empty vector.
    for (int i = 0; l_plugin != nullptr && i < l_plugin->m_cid_list.GetSize(); i++) {
        l_flags.push_back(l_plugin->m_cid_list.GetPtr(i)->b_selected);
    }
    return l_flags;
}

// One file in each of the three parts (map, EPC, phonemes), of 5003, 3000 and 7000 bytes, so a
// size read from the wrong side file would change the sum step 1 reports; the release defaults to
// "0".
medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                            const std::string& p_release = "0") {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    l_country.release = p_release;
    l_country.files = {{p_cid + "/ROADS.DAT", std::string(5000, 'r') + p_cid, ""}};
    l_country.epcFiles = {{p_cid + "/EPC.DAT", std::string(3000, 'e'), ""}};
    l_country.phonemesFiles = {{p_cid + "/PHON.DAT", std::string(7000, 'p'), ""}};
    return l_country;
}

// The medium is built under m_root/medium and the card under m_root/card; steps are driven through
// m_session, and what they log is read back from the unit's step-log file.
class CheckStepsIntegrationTest : public HarnessUnitTest {
  protected:
    void BuildMedium(const medium::Medium& p_medium) {
        medium::buildMedium(p_medium, (m_root / "medium").string());
    }

    /* A list medium of these countries. */
    medium::Medium BuildMediumOf(const std::vector<medium::Country>& p_countries) {
        medium::Medium l_medium;
        l_medium.countries = p_countries;
        BuildMedium(l_medium);
        return l_medium;
    }

    void BuildCard(const std::vector<medium::Country>& p_installed) {
        medium::Medium l_installed;
        l_installed.countries = p_installed;
        medium::buildCard(l_installed, (m_root / "card").string());
    }

    /* The unit started, the module loaded and initialised, its plugin created, the type asked. */
    void StartSession() {
        HarnessUnitTest::StartSession();
        // Skipped after a fatal failure, so a session that did not start is not queried.
        if (!HasFatalFailure()) m_session.upgradeType();
    }

    /* The step run to the end of its task; its result, -1 for none. */
    int Run(Step p_step) {
        harness::StepOutcome l_outcome = m_session.runStep(p_step, k_step_timeout_ms);
        // launch must return 0 and the task must end in time; a step that ends without a result
        // gives -1.
        EXPECT_EQ(l_outcome.launch, 0) << harness::stepName(p_step);
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    // The whole log is read on every call, so checks see lines from every step run so far, not
    // only the last.
    std::string StepLog() { return ReadHostFile(m_unit.stepLogPath()); }
    bool StepLogHas(const std::string& p_text) {
        return StepLog().find(p_text) != std::string::npos;
    }
    size_t StepLogCount(const std::string& p_text) {
        std::string l_log = StepLog();
        size_t l_count = 0;
        // The search restarts one character past each hit, so overlapping occurrences are counted
        // too.
        for (size_t l_at = l_log.find(p_text); l_at != std::string::npos;
             l_at = l_log.find(p_text, l_at + 1)) {
            l_count++;
        }
        return l_count;
    }

    /* Country folders of the medium in the order the unit's file system lists them. */
    std::vector<std::string> ScanOrder(const std::vector<std::string>& p_cids) {
        std::vector<std::string> l_order;
        // Listed through the unit's own file layer on "/bd0", because step 1's list is compared
        // with the unit's directory order, not the host folder's.
        DIR* l_dir = fsOpendir("/bd0/DATA/MAPPE/");
        EXPECT_NE(l_dir, nullptr);
        if (l_dir == nullptr) return l_order;
        while (struct dirent* l_entry = readdir(l_dir)) {
            // Only the given identifiers are kept, which drops "." and ".." and any other entries.
            if (std::find(p_cids.begin(), p_cids.end(), l_entry->d_name) != p_cids.end()) {
                l_order.push_back(l_entry->d_name);
            }
        }
        closedir(l_dir);
        return l_order;
    }

    static std::vector<std::string> Cids(const std::vector<harness::CountryInfo>& p_countries) {
        std::vector<std::string> l_cids;
        for (const harness::CountryInfo& l_country : p_countries) l_cids.push_back(l_country.cid);
        return l_cids;
    }
};

/* ---- Step 1 ------------------------------------------------------------------------ */

TEST_F(CheckStepsIntegrationTest, Step1OffersTheCountriesNotOlderThanTheCard) {
    // 001 version 3 is new to the card, 002 at 3.4 is above the card's 3.2, and 003 at version 2
    // is below the card's 3; only 001 and 002 may be offered.
    BuildMediumOf({MakeCountry("001", "3"), MakeCountry("002", "3", "4"), MakeCountry("003", "2")});
    BuildCard({MakeCountry("002", "3", "2"), MakeCountry("003", "3")});
    StartSession();
    /* Sizes follow the card's block size: 16 KiB blocks read the "_16" keys. */
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", 16384));

    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    std::vector<harness::CountryInfo> l_countries = m_session.readCountries();
    ASSERT_EQ(l_countries.size(), 2u);
    // The offered list must follow the unit's directory order of the country folders.
    EXPECT_EQ(Cids(l_countries), ScanOrder({"001", "002"}));
    // numberOfInfos counts the offered countries: 2 here.
    EXPECT_EQ(m_session.numberOfInfos(), 2);

    for (const harness::CountryInfo& l_country : l_countries) {
        const std::string l_cid = l_country.cid;
        SCOPED_TRACE(l_cid);
        const fs::path l_folder = MediumPath("DATA/MAPPE/" + l_cid);
        EXPECT_EQ(l_country.name, "COUNTRY " + l_cid);
        // A country's size is CID_SIZE_16 of CD_VER.NAV.INF plus SIZE_16 of its EPC and phonemes
        // side files, the "_16" keys following the 16 KiB block size set above.
        long long l_size = SideSize(l_folder / "CD_VER.NAV.INF", "CID_SIZE_16") +
                           SideSize(l_folder / (l_cid + "_EPC.BIN.inf"), "SIZE_16") +
                           SideSize(l_folder / (l_cid + "_PHONEMES.BIN.inf"), "SIZE_16");
        // Keeps an all-zero sum from passing merely because the keys were missing.
        EXPECT_GT(SideSize(l_folder / "CD_VER.NAV.INF", "CID_SIZE_16"), 0);
        EXPECT_EQ(l_country.size, l_size);
        // 001 is not on the card, so its old version is "." and its old size 0; versions show as
        // version.release, so "3" and release "0" give "3.0".
        if (l_cid == "001") {
            EXPECT_EQ(l_country.version, "3.0");
            EXPECT_EQ(l_country.old_version, ".");
            EXPECT_EQ(l_country.old_size, 0);
        } else {
            const fs::path l_card = CardPath("MAPPE/002");
            EXPECT_EQ(l_country.version, "3.4");
            EXPECT_EQ(l_country.old_version, "3.2");
            EXPECT_EQ(l_country.old_size, SideSize(l_card / "CD_VER.NAV.INF", "CID_SIZE_16") +
                                              SideSize(l_card / "002_EPC.BIN.inf", "SIZE_16") +
                                              SideSize(l_card / "002_PHONEMES.BIN.inf", "SIZE_16"));
            EXPECT_GT(l_country.old_size, 0);
        }
    }

    // Log lines are matched literally, so the wording and spacing of the plugin's messages are
    // part of what is tested; 003 is refused because 2 < 3.
    EXPECT_TRUE(
        StepLogHas("(C_MAP_UPG_PLUGIN) AddThisCIDInfoToTheList() : new version (2) < "
                   "old version (3)"));
    EXPECT_TRUE(StepLogHas("BuildCIDInfoList() : FAILED to add this CID = '003'"));
    EXPECT_TRUE(StepLogHas("BuildCIDInfoList() : m_number_of_cid_on_media = 2!!"));
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : At least one country can be upgraded!!!"));
    EXPECT_TRUE(StepLogHas("(C_MAP_UPG_PLUGIN) CheckCompatibilityTask OK"));
}

TEST_F(CheckStepsIntegrationTest, Step1WithEveryCountryOlderIsTooOld) {
    // 001 loses on version (1 < 2); 002 ties on version and loses on release, 9 < 10, which shows
    // releases compare as numbers, since as text "9" would sort after "10".
    BuildMediumOf({MakeCountry("001", "1"), MakeCountry("002", "2", "9")});
    BuildCard({MakeCountry("001", "2"), MakeCountry("002", "2", "10")});
    StartSession();
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_TOO_OLD);
    EXPECT_TRUE(m_session.readCountries().empty());
    EXPECT_TRUE(
        StepLogHas("AddThisCIDInfoToTheList() : version (2) => new release (9) < old "
                   "release (10)"));
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : All countries on media are too old!!!"));
    EXPECT_TRUE(
        StepLogHas("(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_TOO_OLD"));
}

TEST_F(CheckStepsIntegrationTest, Step1WithoutNavigationObjectKeepsTheEarlierList) {
    BuildMediumOf({MakeCountry("001", "1"), MakeCountry("002", "1")});
    StartSession();
    ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    const std::vector<std::string> l_before = Cids(m_session.readCountries());
    ASSERT_EQ(l_before.size(), 2u);

    // The second step 1 runs without the navigation object; it is refused and must leave the list
    // built by the first run.
    host::setNavigationPresent(false);
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
    EXPECT_EQ(Cids(m_session.readCountries()), l_before);
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : NO instance of BCM_NAV_BUILD_DEST"));
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED"));
    /* One scan only: the refused run did not rebuild the list. */
    EXPECT_EQ(StepLogCount("Call C_MAP_UPG_CARTOTREE::BuildCIDInfoList()"), 1u);
}

TEST_F(CheckStepsIntegrationTest, Step1WithoutVolumeFunctionRefusesBeforeTheScan) {
    BuildMediumOf({MakeCountry("001", "2")});
    BuildCard({MakeCountry("001", "1")});
    // With the read-only volume function hidden, step 1 refuses before any scan: no
    // BuildCIDInfoList line and no infos.
    m_options.hidden_symbols = {k_volume_read_only};
    StartSession();
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
    EXPECT_FALSE(StepLogHas("BuildCIDInfoList"));
    EXPECT_EQ(m_session.numberOfInfos(), 0);
}

TEST_F(CheckStepsIntegrationTest, Step1WithBadGroupDataIsRefusedOnEveryRun) {
    medium::Medium l_medium;
    l_medium.countries = {MakeCountry("001", "2"), MakeCountry("002", "2")};
    // 001's group data names 002, which the group check rejects as a mismatch with the CID.
    l_medium.countries[0].groupCid = "002";
    BuildMedium(l_medium);
    StartSession();
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
    EXPECT_TRUE(
        StepLogHas("UpgIsGruppoValid: Fields are not the same : SourceVersion is 002 and "
                   "CID is 001"));
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : At least one Gruppo4 is not correct"));

    /* The medium mended: the plugin still refuses. */
    WriteHostFile(MediumPath(medium::groupSideFile(l_medium.countries[0])), "VER=001\n");
    // The group side file now holds VER=001, yet step 1 still refuses, so the refusal outlasts the
    // repair.
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
    // Two refusal lines, one per run, show that the second run ended in the same refusal rather
    // than in a cached result without a log.
    EXPECT_EQ(StepLogCount("CheckCompatibilityTask : At least one Gruppo4 is not correct"), 2u);
}

TEST_F(CheckStepsIntegrationTest, Step1OnABadMediumIsNoCrash) {
    medium::Medium l_medium =
        BuildMediumOf({MakeCountry("001", "2"), MakeCountry("002", "2"), MakeCountry("003", "2"),
                       MakeCountry("004", "2"), MakeCountry("005", "2"), MakeCountry("006", "2")});
    const auto l_side = [&](int i) {
        return MediumPath(medium::versionSideFile(l_medium.countries[i])).string();
    };
    // Damage by country: 001 loses DESCRI.DAT, 002 its version side file, 003 its CID key, 004
    // gets VERSION "5a", 005 an empty VERSION, and 006's line leaves the medium's version file;
    // step 1 must still succeed, offering 004 and 005.
    fs::remove(MediumPath(medium::countryFolder(l_medium.countries[0]) + "/DESCRI.DAT"));
    fs::remove(l_side(1));
    medium::removeKey(l_side(2), "CID");
    medium::setKey(l_side(3), "VERSION", "5a");
    medium::setKey(l_side(4), "VERSION", "");
    medium::removeLines(MediumPath(medium::kVersionFile).string(), "CID:006");
    StartSession();
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    std::vector<std::string> l_cids = Cids(m_session.readCountries());
    // Sorted because the offer order is the directory order, which this test does not fix.
    std::sort(l_cids.begin(), l_cids.end());
    EXPECT_EQ(l_cids, (std::vector<std::string>{"004", "005"}));
    EXPECT_TRUE(StepLogHas("AddThisCIDInfoToTheList() : Error during extraction of values"));
    EXPECT_TRUE(StepLogHas("BuildCIDInfoList() : Missing file = '/bd0/DATA/MAPPE/002/"));

    /* Without "DATA/MAPPE/" nothing is offered. */
    fs::remove_all(MediumPath("DATA"));
    // An empty scan gives TOO_OLD, the same result as when every country is older.
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_TOO_OLD);
}

/* ---- The country list and the choice --------------------------------------------- */

TEST_F(CheckStepsIntegrationTest, NumberOfInfosFollowsTheMediumType) {
    medium::Medium l_medium;
    l_medium.type = medium::UpgradeType::ModuleCountry;
    l_medium.countries = {MakeCountry("001", "2"), MakeCountry("002", "2")};
    BuildMedium(l_medium);
    StartSession();
    // For this medium type, step 1 reports a single info however many countries the medium holds.
    EXPECT_EQ(m_session.upgradeType(), 0x10001);
    ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    EXPECT_EQ(m_session.numberOfInfos(), 1);
}

TEST_F(CheckStepsIntegrationTest, NumberOfInfosOfAMediumOfNoType) {
    BuildMediumOf({MakeCountry("001", "2")});
    // Without DATA/MAPPE/DVD_VER.NAV the medium has no type: upgradeType is 0, numberOfInfos is -1
    // and the list stays empty.
    fs::remove(MediumPath("DATA/MAPPE/DVD_VER.NAV"));
    StartSession();
    EXPECT_EQ(m_session.upgradeType(), 0);
    EXPECT_EQ(m_session.numberOfInfos(), -1);
    EXPECT_TRUE(m_session.readCountries().empty());
}

TEST_F(CheckStepsIntegrationTest, IndexOutOfRangeAndChoiceByIdentifier) {
    BuildMediumOf({MakeCountry("024", "2"), MakeCountry("031", "2")});
    StartSession();
    ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    const std::vector<std::string> l_order = Cids(m_session.readCountries());
    ASSERT_EQ(l_order.size(), 2u);

    // After a negative index, the identifier is still that of the first listed country.
    m_session.setIndexOfInfos(-3);
    EXPECT_EQ(m_session.identifier(), l_order[0]);
    // Index 2 is one past the end: every getter gives "" or 0, and upgradeName clears its output
    // yet returns 0.
    m_session.setIndexOfInfos(2);
    std::string l_name = "stale";
    EXPECT_EQ(m_session.upgradeName(l_name), 0);
    EXPECT_EQ(l_name, "");
    EXPECT_EQ(m_session.identifier(), "");
    EXPECT_EQ(m_session.versionOfData(), "");
    EXPECT_EQ(m_session.sizeOfData(), 0);
    EXPECT_EQ(m_session.oldSizeOfData(), 0);

    m_session.resetElementsToUpgrade();
    // The pushed element must select only the entry whose cid is 024, wherever it sits in the
    // list.
    m_session.pushElements("Turkey", 1, "0241");
    std::vector<bool> l_expected;
    for (const std::string& l_cid : l_order) l_expected.push_back(l_cid == "024");
    EXPECT_EQ(SelectionFlags(m_session.plugin()), l_expected);
    // resetElementsToUpgrade clears every flag.
    m_session.resetElementsToUpgrade();
    EXPECT_EQ(SelectionFlags(m_session.plugin()), std::vector<bool>(2, false));
}

/* ---- Step 2 ------------------------------------------------------------------------ */

class CheckMediaIntegrationTest : public CheckStepsIntegrationTest {
  protected:
    /* Two countries offered by step 1 and the first of them chosen. */
    void StartWithTwoCountries() {
        BuildMediumOf({MakeCountry("001", "2"), MakeCountry("002", "2")});
        StartSession();
        ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        std::vector<harness::CountryInfo> l_countries = m_session.readCountries();
        ASSERT_EQ(l_countries.size(), 2u);
        m_first = l_countries[0].cid;
        m_second = l_countries[1].cid;
        // Only the first listed country is pushed as the choice.
        m_session.pushChoice({l_countries[0]});
    }

    // Unit path of a country's archive, as the step log prints it.
    std::string Archive(const std::string& p_cid) {
        return "/bd0/DATA/MAPPE/" + p_cid + "/" + p_cid + ".BIN";
    }

    std::string m_first;
    std::string m_second;
};

TEST_F(CheckMediaIntegrationTest, IntactMedium) {
    StartWithTwoCountries();
    EXPECT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
    /* The country not chosen is tested too. */
    EXPECT_TRUE(
        StepLogHas("CheckMediaTask() : Size of file " + Archive(m_second) + " is not NULL"));
    EXPECT_TRUE(StepLogHas("(C_MAP_UPG_PLUGIN) CheckMediaTask(): SetMediaContinent OK Result"));
    EXPECT_TRUE(StepLogHas("CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/db_dwnl_gl.out) OK!"));
    EXPECT_TRUE(
        StepLogHas("CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) OK!"));
    EXPECT_TRUE(StepLogHas("(C_MAP_UPG_PLUGIN) CheckMediaTask() : UPG_PLUGIN_MEDIA_OK"));
    harness::Records l_records = harness::records();
    // Exactly one SetMediaContinentID notification is sent per step 2.
    EXPECT_EQ(std::count(l_records.notifications.begin(), l_records.notifications.end(),
                         "SetMediaContinentID"),
              1);
}

TEST_F(CheckMediaIntegrationTest, MissingArchiveOfTheFirstCountry) {
    StartWithTwoCountries();
    // Removing the chosen country's archive fails step 2, but the other country is still checked,
    // as its size line shows.
    fs::remove(MediumPath("DATA/MAPPE/" + m_first + "/" + m_first + ".BIN"));
    EXPECT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_DATA_CORRUPTED);
    EXPECT_TRUE(
        StepLogHas("(C_MAP_UPG_PLUGIN) CheckMediaTask() : CheckCIDinList return ERROR >> '" +
                   m_first + ".BIN'"));
    EXPECT_TRUE(StepLogHas("(C_MAP_UPG_PLUGIN) - CheckMediaTask() : Size of file " +
                           Archive(m_second) + " is not NULL"));
    EXPECT_TRUE(
        StepLogHas("(C_MAP_UPG_PLUGIN) CheckMediaTask() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED"));
}

TEST_F(CheckMediaIntegrationTest, EmptyArchiveStopsAtOnce) {
    StartWithTwoCountries();
    // An empty archive ends step 2 at the first country: the second is not analysed and no
    // checksum file is checked.
    medium::truncateFile(MediumPath("DATA/MAPPE/" + m_first + "/" + m_first + ".BIN").string());
    EXPECT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_DATA_CORRUPTED);
    EXPECT_TRUE(StepLogHas("(C_BCM_UPGRADE) - CheckMediaTask() : Size of file " + Archive(m_first) +
                           " is NULL"));
    EXPECT_FALSE(StepLogHas("Analyse " + Archive(m_second)));
    EXPECT_FALSE(StepLogHas("CheckCRCFile ("));
}

TEST_F(CheckMediaIntegrationTest, BadChecksumOfTheDownloadDatabase) {
    StartWithTwoCountries();
    // The download database is rewritten without its side file, so its CRC check fails, while
    // GRUPPO_4_ROOT.DAT is still checked and passes.
    WriteHostFile(MediumPath(medium::kDbDownloadPath), "DOWNLOAD DATABASE, ALTERED\n");
    EXPECT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_DATA_CORRUPTED);
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/db_dwnl_gl.out) KO!"));
    EXPECT_TRUE(StepLogHas(
        "(C_MAP_UPG_PLUGIN) CheckMediaTask() : CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) "
        "OK!"));
}

TEST_F(CheckMediaIntegrationTest, ContinentOperationMissingIsNoFailure) {
    // Step 2 logs the pointer error, still answers MEDIA_OK and sends no SetMediaContinentID.
    m_options.hidden_symbols = {k_set_continent};
    StartWithTwoCountries();
    EXPECT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
    EXPECT_TRUE(
        StepLogHas("(C_MAP_UPG_PLUGIN) CheckMediaTask(): SetMediaContinent pointer ERROR "));
    harness::Records l_records = harness::records();
    EXPECT_EQ(std::count(l_records.notifications.begin(), l_records.notifications.end(),
                         "SetMediaContinentID"),
              0);
}

/* ---- Notifications after the steps --------------------------------------------------- */

TEST_F(CheckMediaIntegrationTest, NotificationsOfAVersion6Host) {
    StartWithTwoCountries();
    /* Step 1 on a present medium and a running upgrade: nothing to tell. */
    EXPECT_TRUE(harness::records().notifications.empty());

    /* The manager has given up on the upgrade: step 1 tells it the step ended. */
    host::setUpgradeState(7);
    ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
    EXPECT_EQ(harness::records().notifications, std::vector<std::string>{"EndOfUpgrade"});
    // Back to 0, the running state, for the steps that follow.
    host::setUpgradeState(0);

    /* The medium pulled out before step 2: no check, no result, no notification, and the
       plugin takes no further step. */
    host::clearCalls();
    ASSERT_TRUE(platform::setDevicePresent("/bd0", false));
    // runStep is called directly rather than through Run, because no result is expected here.
    harness::StepOutcome l_outcome = m_session.runStep(Step::CheckMedia, k_step_timeout_ms);
    EXPECT_EQ(l_outcome.launch, 0);
    EXPECT_TRUE(l_outcome.task_ended);
    EXPECT_FALSE(l_outcome.result.has_value());
    EXPECT_TRUE(harness::records().notifications.empty());
    // After step 2 on a missing medium, the plugin refuses to launch another step and returns -1.
    EXPECT_EQ(m_session.launch(Step::CheckCompatibility), -1);
}

TEST_F(CheckStepsIntegrationTest, Step1TellsOfAMediumPulledOut) {
    BuildMediumOf({MakeCountry("001", "2")});
    StartSession();
    ASSERT_TRUE(platform::setDevicePresent("/bd0", false));
    // With the medium absent, step 1 finds nothing, answers TOO_OLD and notifies
    // UpgradeAbortedByExtraction.
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_TOO_OLD);
    EXPECT_EQ(harness::records().notifications,
              std::vector<std::string>{"UpgradeAbortedByExtraction"});
}

TEST_F(CheckStepsIntegrationTest, HostBeforeVersion6IsNotNotified) {
    BuildMediumOf({MakeCountry("001", "2")});
    // Writing VER=20103 into the unit's media.inf gives the host the older version this test is
    // named for; with it, neither the given-up state nor the missing medium produces a
    // notification.
    WriteHostFile(m_root / "unit" / "SYSTEM" / "Data_base" / "media.inf", "VER=20103\n");
    StartSession();
    host::setUpgradeState(7);
    ASSERT_TRUE(platform::setDevicePresent("/bd0", false));
    EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_TOO_OLD);
    EXPECT_TRUE(harness::records().notifications.empty());
}

}  // namespace
