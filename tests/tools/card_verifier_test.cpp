/*
 * The card-against-medium verifier: a faithful card passes, every kind of
 * damage is named once, and an older installation is not taken for the new one.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>

#include "built_medium_fixture.h"

namespace fs = std::filesystem;

namespace {

class CardVerifierTest : public BuiltMediumTest {
  protected:
    void FillUnit() override {
        m_medium = medium::sampleMedium();
        medium::buildMedium(m_medium, MediumFolder());
    }

    void FreshCard(const medium::Medium& p_installed) {
        fs::remove_all(CardFolder());
        fs::create_directories(CardFolder());
        medium::buildCard(p_installed, CardFolder());
    }

    std::vector<std::string> Differences(const medium::VerifyOptions& p_options = {}) {
        std::vector<std::string> l_lines;
        for (const medium::Difference& l_difference :
             medium::verifyCard(CardFolder(), MediumFolder(), p_options)) {
            l_lines.push_back(medium::describe(l_difference));
        }
        return l_lines;
    }

    medium::Medium m_medium;
};

TEST(CardVersionFileTest, SixLinesInThePluginsOrder) {
    medium::Country l_country;
    l_country.cid = "040";
    l_country.name = "N";
    l_country.provider = "P";
    l_country.date = "D";
    l_country.quarter = "2";
    l_country.year = "2009";
    const std::string l_text = medium::cardVersionFile(l_country);
    EXPECT_EQ(l_text, "CID:040\nCD_NAME:N\nCD_PROVIDER:P\nDATA_MAPPE:D\nQUARTER:2\nYEAR:2009\n");
    EXPECT_EQ(l_text.size(), 65u);
}

TEST_F(CardVerifierTest, FaithfulCardPasses) {
    FreshCard(m_medium);
    EXPECT_EQ(Differences(), std::vector<std::string>());
    medium::VerifyOptions l_all;
    l_all.countries = {"001", "002", "003"};
    EXPECT_EQ(Differences(l_all), std::vector<std::string>());
}

TEST_F(CardVerifierTest, EachDamageIsNamedOnce) {
    const struct {
        const char* name;
        void (*damage)(const std::string& p_card);
        const char* expected;
    } l_cases[] = {
        {"changed archive file",
         [](const std::string& p_card) {
             temp_unit::WriteHostFile(p_card + "/MAPPE/002/ROADS.DAT", "changed");
         },
         "002 MAPPE/002/ROADS.DAT: differs"},
        {"missing archive file",
         [](const std::string& p_card) { fs::remove(p_card + "/MAPPE/003/INDEX/NAMES.IDX"); },
         "003 MAPPE/003/INDEX/NAMES.IDX: missing"},
        {"extra file",
         [](const std::string& p_card) {
             temp_unit::WriteHostFile(p_card + "/MAPPE/001/EXTRA.DAT", "x");
         },
         "001 MAPPE/001/EXTRA.DAT: extra"},
        {"missing plain file",
         [](const std::string& p_card) { fs::remove(p_card + "/MAPPE/002/002.TXT"); },
         "002 MAPPE/002/002.TXT: missing"},
        {"missing side file of another archive",
         [](const std::string& p_card) { fs::remove(p_card + "/MAPPE/002/002_EPC.BIN.inf"); },
         "002 MAPPE/002/002_EPC.BIN.inf: missing"},
        {"card version file of other data",
         [](const std::string& p_card) {
             medium::removeLines(p_card + "/MAPPE/001/CD_VER.NAV", "YEAR:");
         },
         "001 MAPPE/001/CD_VER.NAV: differs from the medium's version file"},
        {"temporary folder left",
         [](const std::string& p_card) { fs::create_directories(p_card + "/MAPPE/TEMP_002"); },
         "MAPPE/TEMP_002: left over"},
        {"old folder left",
         [](const std::string& p_card) { fs::create_directories(p_card + "/MAPPE/OLD_001/X"); },
         "MAPPE/OLD_001: left over"},
        {"older group file",
         [](const std::string& p_card) {
             medium::setKey(p_card + "/GRUPPO_4_ROOT.DAT.inf", "VER", "11");
         },
         "GRUPPO_4_ROOT.DAT: older (VER 11 on the card, 12 on the medium)"},
        {"group file of the same version, other bytes",
         [](const std::string& p_card) {
             temp_unit::WriteHostFile(p_card + "/GRUPPO_4_ROOT.DAT", "damaged");
         },
         "GRUPPO_4_ROOT.DAT: differs"},
        {"download database missing",
         [](const std::string& p_card) { fs::remove(p_card + "/db_dwnl_gl.out"); },
         "db_dwnl_gl.out: missing"},
        {"icon brand missing",
         [](const std::string& p_card) { fs::remove(p_card + "/MAPPE/BRAND_A.PNG"); },
         "MAPPE/BRAND_A.PNG: missing"},
    };
    for (const auto& l_case : l_cases) {
        FreshCard(m_medium);
        l_case.damage(CardFolder());
        EXPECT_EQ(Differences(), std::vector<std::string>{l_case.expected}) << l_case.name;
    }
}

TEST_F(CardVerifierTest, NewerSharedFileIsAccepted) {
    FreshCard(m_medium);
    temp_unit::WriteHostFile(OnCard("db_dwnl_gl.out"), "a newer database");
    medium::setKey(OnCard("db_dwnl_gl.out.inf"), "VER", "8");
    EXPECT_EQ(Differences(), std::vector<std::string>());
}

TEST_F(CardVerifierTest, CountriesAskedForMustBeInstalled) {
    FreshCard(m_medium);
    fs::remove_all(OnCard("MAPPE/003"));
    // Not asked for: a country the user did not choose is no difference.
    EXPECT_EQ(Differences(), std::vector<std::string>());
    medium::VerifyOptions l_options;
    l_options.countries = {"003", "099"};
    EXPECT_EQ(Differences(l_options), (std::vector<std::string>{"099 not a country of the medium",
                                                                "003 MAPPE/003/: missing"}));
}

TEST_F(CardVerifierTest, OlderInstallationIsNotTheUpgrade) {
    FreshCard(medium::olderInstallation(m_medium));
    const std::vector<std::string> l_differences = Differences();
    auto l_has = [&](const std::string& p_line) {
        return std::find(l_differences.begin(), l_differences.end(), p_line) != l_differences.end();
    };
    EXPECT_TRUE(l_has("002 MAPPE/002/OBSOLETE.DAT: extra"));
    EXPECT_TRUE(l_has("003 MAPPE/003/ROADS.DAT: differs"));
    EXPECT_TRUE(l_has("002 MAPPE/002/CD_VER.NAV: differs from the medium's version file"));
    EXPECT_TRUE(l_has("GRUPPO_4_ROOT.DAT: older (VER 11 on the card, 12 on the medium)"));
    EXPECT_FALSE(l_has("001 MAPPE/001/: missing"));
}

TEST_F(CardVerifierTest, EmptyCardHoldsNoCountryOfTheMedium) {
    EXPECT_EQ(Differences(), (std::vector<std::string>{
                                 "MAPPE/: holds no country of the medium",
                                 "GRUPPO_4_ROOT.DAT: missing", "db_dwnl_gl.out: missing",
                                 "MAPPE/BRAND_A.PNG: missing", "MAPPE/BRAND_B.PNG: missing"}));
}

TEST_F(CardVerifierTest, MediumWithoutMainDescriptorCannotBeVerified) {
    fs::remove(OnMedium(medium::kMainDescriptor));
    EXPECT_THROW(medium::verifyCard(CardFolder(), MediumFolder()), medium::Error);
}

TEST_F(CardVerifierTest, FolderComparisonNamesEveryChange) {
    FreshCard(m_medium);
    const std::string l_copy = (m_root / "copy").string();
    fs::copy(CardFolder(), l_copy, fs::copy_options::recursive);
    EXPECT_TRUE(medium::compareFolders(CardFolder(), l_copy).empty());
    temp_unit::WriteHostFile(l_copy + "/MAPPE/001/ROADS.DAT", "x");
    fs::remove(l_copy + "/MAPPE/002/POI.DAT");
    temp_unit::WriteHostFile(l_copy + "/NEW.DAT", "x");
    std::vector<std::string> l_lines;
    for (const medium::Difference& l_difference : medium::compareFolders(CardFolder(), l_copy)) {
        l_lines.push_back(medium::describe(l_difference));
    }
    EXPECT_EQ(l_lines, (std::vector<std::string>{"MAPPE/001/ROADS.DAT: differs",
                                                 "MAPPE/002/POI.DAT: missing", "NEW.DAT: extra"}));
}

}  // namespace
