/*
 * Through the loaded module, the upgrades that once lost a country or called
 * a damaged one a success: a descriptor that lists only its archive's side
 * file, a card too small even without the old country, a cancel or a removal
 * at the moment of the swap, and a card that fills up while the low-space
 * order writes the version file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"

namespace {

namespace fs = std::filesystem;

using harness::Step;
using temp_unit::ReadHostFile;

const long k_step_timeout_ms = 60000;

medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                            size_t p_bytes) {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    std::string l_data;
    for (size_t i = 0; i < p_bytes; i++)
        l_data.push_back(static_cast<char>((i * 7919 + p_version[0]) % 251));
    l_country.files = {{"ROADS.DAT", l_data, ""}, {"NAMES/N.DAT", "names " + p_cid + "\n", ""}};
    l_country.plainFiles = {{"README.TXT", "plain file of " + p_cid + "\n", ""}};
    return l_country;
}

/* Bytes the card's simulated volume holds now. */
long long CardUsed() {
    const long long l_huge = 1LL << 40;
    platform::setDeviceCapacity("/sdhc:0", l_huge);
    return l_huge - platform::freeBytes("/sdhc:0/");
}

class CountryNeverLostTest : public HarnessUnitTest {
  protected:
    void TearDown() override {
        platform::clearFaults();
        HarnessUnitTest::TearDown();
    }

    /* Country 001 offered in version 2 and installed in version 1. */
    void Build(size_t p_new_bytes, size_t p_old_bytes) {
        m_medium.countries = {MakeCountry("001", "2", p_new_bytes)};
        medium::buildMedium(m_medium, MediumPath("").string());
        medium::Medium l_installed = medium::olderInstallation(m_medium);
        l_installed.countries = {MakeCountry("001", "1", p_old_bytes)};
        medium::buildCard(l_installed, CardPath("").string());
        m_old_country = Tree(CardPath("MAPPE/001"));
    }

    /* Steps 1 and 2 with every country chosen; the result of step 2. */
    int CheckAndChooseAll() {
        m_session.upgradeType();
        EXPECT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        m_offered = m_session.readCountries();
        m_session.pushChoice(m_offered);
        return Run(Step::CheckMedia);
    }

    int Run(Step p_step) {
        harness::StepOutcome l_outcome = m_session.runStep(p_step, k_step_timeout_ms);
        EXPECT_EQ(l_outcome.launch, 0) << harness::stepName(p_step);
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    static std::map<std::string, std::string> Tree(const fs::path& p_folder) {
        std::map<std::string, std::string> l_files;
        for (const auto& l_entry : fs::recursive_directory_iterator(p_folder)) {
            if (l_entry.is_regular_file()) {
                l_files[fs::relative(l_entry.path(), p_folder).generic_string()] =
                    ReadHostFile(l_entry.path());
            }
        }
        return l_files;
    }

    void ExpectOldCountryKept() {
        EXPECT_EQ(Tree(CardPath("MAPPE/001")), m_old_country);
        ExpectNoWorkFolders();
    }

    void ExpectNoWorkFolders() {
        EXPECT_FALSE(fs::exists(CardPath("MAPPE/OLD_001")));
        EXPECT_FALSE(fs::exists(CardPath("MAPPE/TEMP_001")));
    }

    /* The card against the medium, as the medium's own files describe it. */
    std::string CardDifferences() {
        std::string l_report;
        for (const medium::Difference& l_difference :
             medium::verifyCard(CardPath("").string(), MediumPath("").string())) {
            l_report += medium::describe(l_difference) + "\n";
        }
        return l_report;
    }

    bool StepLogHas(const std::string& p_text) {
        return ReadHostFile(m_unit.stepLogPath()).find(p_text) != std::string::npos;
    }

    void StrikeAtTheSwap(bool p_cancel, int p_result);

    medium::Medium m_medium;
    std::vector<harness::CountryInfo> m_offered;
    std::map<std::string, std::string> m_old_country;
};

TEST_F(CountryNeverLostTest,
       DescriptorThatListsOnlyTheArchivesSideFileIsNeitherIntactNorInstalled) {
    Build(20000, 10000);
    /* The archive's line is lost; its side file's line and the archive itself stay. */
    const fs::path l_descriptor = MediumPath("DATA/MAPPE/001/DESCRI.DAT");
    std::string l_text = ReadHostFile(l_descriptor);
    const std::string l_archive_line = "MAP_DATA,0,\\DATA\\MAPPE\\001\\001.BIN,0,0\r\n";
    ASSERT_NE(l_text.find(l_archive_line), std::string::npos) << l_text;
    l_text.erase(l_text.find(l_archive_line), l_archive_line.size());
    ASSERT_NE(l_text.find("001.BIN.inf"), std::string::npos);
    temp_unit::WriteHostFile(l_descriptor, l_text);
    StartSession();

    EXPECT_EQ(CheckAndChooseAll(), UPG_PLUGIN_MEDIA_DATA_CORRUPTED);
    EXPECT_TRUE(StepLogHas("CheckCIDinList return ERROR >> '001.BIN'"));
    /* A manager that goes on all the same gets a failure, and the old country stays. */
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    ExpectOldCountryKept();
}

TEST_F(CountryNeverLostTest, CardTooSmallEvenWithoutTheOldCountryKeepsIt) {
    Build(3u << 20, 1u << 20);
    StartSession();
    ASSERT_EQ(CheckAndChooseAll(), UPG_PLUGIN_MEDIA_OK);
    ASSERT_EQ(m_offered.size(), 1u);
    const long long l_short = 500 * 1024;
    const long long l_free = m_offered[0].size - m_offered[0].old_size - l_short;
    ASSERT_GT(l_free, 0);
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", CardUsed() + l_free));

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    ExpectOldCountryKept();
    EXPECT_TRUE(StepLogHas("free space " + std::to_string(l_free) + " + old country " +
                           std::to_string(m_offered[0].old_size) + " < new country " +
                           std::to_string(m_offered[0].size) + ": the old country stays"));
    EXPECT_FALSE(host::navigationInUpgradeMode());
}

/* A cancel or a removal of the medium just before the old folder is set aside: reported as
   such, after the swap, which needs no medium and runs to its end. */
void CountryNeverLostTest::StrikeAtTheSwap(bool p_cancel, int p_result) {
    Build(20000, 10000);
    StartSession();
    ASSERT_EQ(CheckAndChooseAll(), UPG_PLUGIN_MEDIA_OK);
    ASSERT_GT(platform::armFault(platform::FaultOp::Rename, "/sdhc:0/MAPPE/001", 1,
                                 [this, p_cancel](const std::string&) {
                                     if (p_cancel) {
                                         m_session.cancelCurrentAction();
                                     } else {
                                         platform::setDevicePresent("/bd0", false);
                                     }
                                 }),
              0);

    EXPECT_EQ(Run(Step::Upgrade), p_result);
    platform::clearFaults();
    platform::setDevicePresent("/bd0", true);
    EXPECT_EQ(CardDifferences(), "");
    ExpectNoWorkFolders();
    EXPECT_FALSE(host::navigationInUpgradeMode());
}

TEST_F(CountryNeverLostTest, CancelAtTheSwapLeavesTheNewCountryInPlace) {
    StrikeAtTheSwap(true, UPG_PLUGIN_UPGRADE_ABORTED_BY_USER);
}

TEST_F(CountryNeverLostTest, RemovalAtTheSwapLeavesTheNewCountryInPlace) {
    StrikeAtTheSwap(false, UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION);
}

TEST_F(CountryNeverLostTest, CardFullAtTheVersionFileOfTheLowSpaceOrderKeepsTheNewCopy) {
    Build(200000, 200000);
    StartSession();
    ASSERT_EQ(CheckAndChooseAll(), UPG_PLUGIN_MEDIA_OK);
    /* Low space: the new country fits only once the old one is gone. */
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", CardUsed() + m_offered[0].size / 2));
    /* The card fills up just as the version file is written. */
    ASSERT_GT(platform::armFault(
                  platform::FaultOp::Create, "/sdhc:0/CD_VER.NAV", 1,
                  [](const std::string&) { platform::setDeviceCapacity("/sdhc:0", CardUsed()); }),
              0);

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    EXPECT_TRUE(StepLogHas("call UPG_WhenUnsufficientMemorySpace"));
    EXPECT_TRUE(StepLogHas("UpdateCdVerNavFile() Failed, SO LEAVE"));
    /* The new data under the country's name, where the next cleanup leaves it. */
    for (const medium::FileSpec& l_file : m_medium.countries[0].files) {
        EXPECT_EQ(ReadHostFile(CardPath("MAPPE/001/" + l_file.name)), l_file.content)
            << l_file.name;
    }
    ExpectNoWorkFolders();

    /* With room again, a rerun cleans up and writes the version file. */
    platform::clearFaults();
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", -1));
    ASSERT_EQ(CheckAndChooseAll(), UPG_PLUGIN_MEDIA_OK);
    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    EXPECT_EQ(CardDifferences(), "");
}

}  // namespace
