/*
 * The card-against-medium verifier: a faithful card passes, every kind of
 * damage is named once, and an older installation is not taken for the new one.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>

#include <zlib.h>

#include "C_UNTGZ.h"
#include "built_medium_fixture.h"
#include "tar_writer.h"

namespace fs = std::filesystem;

namespace {

// FillUnit runs once the unit is mapped and builds only the sample medium into "bd0"; the card
// folder stays empty until a test calls FreshCard or builds it itself.
class CardVerifierTest : public BuiltMediumTest {
  protected:
    void FillUnit() override {
        m_medium = medium::sampleMedium();
        medium::buildMedium(m_medium, MediumFolder());
    }

    // The installed medium may differ from m_medium, as with olderInstallation, so the card can be
    // built from other data than the medium it is verified against.
    void FreshCard(const medium::Medium& p_installed) {
        fs::remove_all(CardFolder());
        fs::create_directories(CardFolder());
        medium::buildCard(p_installed, CardFolder());
    }

    // Each difference becomes its describe() line, in the order verifyCard returns them; the
    // default options ask for no particular country.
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

/* A pax record "<length> <key>=<value>\n", its length counting itself. */
std::string PaxRecord(const std::string& p_key, const std::string& p_value) {
    // The length counts its own digits. With key "path" and the 128-character k_long_name the body
    // is 135 bytes: 136 gives 3+135=138, 137 gives 138 again, and 138 matches, so the record
    // starts "138 path=".
    const std::string l_body = " " + p_key + "=" + p_value + "\n";
    std::size_t l_length = l_body.size() + 1;
    while (std::to_string(l_length).size() + l_body.size() != l_length) {
        ++l_length;
    }
    return std::to_string(l_length) + l_body;
}

// Replaces the POSIX magic with GNU's "ustar  ", as GNU tar writes next to its ././@LongLink
// entries.
tarw::Entry GnuEntry(const std::string& p_name, const std::string& p_data, char p_type) {
    tarw::Entry l_entry = tarw::entry(p_name, p_data, p_type);
    l_entry.gnuMagic = true;
    return l_entry;
}

// 4 + 120 + 4 = 128 characters, more than the 100-byte name field holds, so it can only be carried
// by a pax record or a GNU long-name entry.
const std::string k_long_name = "001/" + std::string(120, 'L') + ".DAT";

/* Country 001 of the sample without archive files: each case gives its archive. */
medium::Medium MediumOfArchiveCases() {
    // Only country 001 loses its files; the other countries and the shared files stay as in the
    // sample.
    medium::Medium l_medium = medium::sampleMedium();
    l_medium.countries[0].files.clear();
    return l_medium;
}

/*
 * Each case is an archive of country 001 (or a change of the medium and the
 * card) and a card that the plugin's own extractor filled from it: the
 * verifier must find it faithful, and name the file the unit made when it is
 * taken away.
 */
TEST_F(CardVerifierTest, ArchivesAreReadAsTheExtractorReadsThem) {
    // An empty archive keeps the built 001.BIN, a null change changes nothing, and null made and
    // missing mean the long-name file "MAPPE/" + k_long_name.
    const struct {
        const char* name;
        std::string archive; /* tar of 001.BIN; empty: the built one */
        void (*change)(const std::string& p_medium, const std::string& p_card);
        const char* made;    /* a file the upgrade leaves, relative to the card */
        const char* missing; /* the verifier's line when that file is taken away */
    } l_cases[] = {
        {"backslash names",
         tarw::Writer()
             .dir("001\\")
             .dir("001\\ROADS\\")
             .file("001\\ROADS\\A.DAT", "roads")
             .file("001\\\\B.DAT", "b")
             .finish(),
         nullptr, "MAPPE/001/ROADS/A.DAT", "001 MAPPE/001/ROADS/A.DAT: missing"},
        {"absolute name", tarw::Writer().dir("/001/").file("/001/A.DAT", "a").finish(), nullptr,
         "MAPPE/001/A.DAT", "001 MAPPE/001/A.DAT: missing"},
        {"no folder entries", tarw::Writer().file("001/ROADS/MAIN/A.DAT", "a").finish(), nullptr,
         "MAPPE/001/ROADS/MAIN/A.DAT", "001 MAPPE/001/ROADS/MAIN/A.DAT: missing"},
        {"pax long name",
         tarw::Writer()
             .add(tarw::entry("PaxHeader/x", PaxRecord("path", k_long_name), 'x'))
             .file("001/SHORT.DAT", "long")
             .finish(),
         nullptr, nullptr, nullptr},
        {"GNU long name",
         tarw::Writer()
             .add(GnuEntry("././@LongLink", k_long_name + std::string(1, '\0'), 'L'))
             .add(GnuEntry("001/SHORT.DAT", "long", '0'))
             .finish(),
         nullptr, nullptr, nullptr},
        {"mixed-case side files", "",
         [](const std::string& p_medium, const std::string& p_card) {
             // Side files of the medium and the card renamed to other letter cases; the verifier
             // must still pair them with their data and find the card faithful.
             fs::rename(p_medium + "/DATA/MAPPE/002/002.BIN.inf",
                        p_medium + "/DATA/MAPPE/002/002.bin.INF");
             fs::rename(p_medium + "/DATA/MAPPE/002/CD_VER.NAV.INF",
                        p_medium + "/DATA/MAPPE/002/Cd_Ver.Nav.Inf");
             fs::rename(p_card + "/MAPPE/002/002_EPC.BIN.inf",
                        p_card + "/MAPPE/002/002_epc.bin.Inf");
             fs::rename(p_card + "/GRUPPO_4_ROOT.DAT.inf", p_card + "/gruppo_4_root.dat.INF");
         },
         "MAPPE/002/002.BIN.inf", "002 MAPPE/002/002.BIN.inf: missing"},
        {"shared file of the same version, other bytes that pass its checksum", "",
         [](const std::string&, const std::string& p_card) {
             // The card's group file gets other bytes, and its side file a CRC of those bytes in
             // upper-case hex, so it passes its own checksum while differing from the medium's
             // data.
             const std::string l_own = "the card's own group data";
             temp_unit::WriteHostFile(p_card + "/GRUPPO_4_ROOT.DAT", l_own);
             char l_crc[16];
             std::snprintf(l_crc, sizeof l_crc, "%08lX",
                           crc32(0L, reinterpret_cast<const Bytef*>(l_own.data()),
                                 static_cast<uInt>(l_own.size())));
             medium::setKey(p_card + "/GRUPPO_4_ROOT.DAT.inf", "CRC", l_crc);
         },
         "GRUPPO_4_ROOT.DAT", "GRUPPO_4_ROOT.DAT: missing"},
    };
    // Every case starts from emptied folders and a fresh build, so no case sees a change of an
    // earlier one.
    for (const auto& l_case : l_cases) {
        ClearFolders();
        const medium::Medium l_medium = MediumOfArchiveCases();
        medium::buildMedium(l_medium, MediumFolder());
        medium::buildCard(l_medium, CardFolder());
        // The case's tar is gzipped over the medium's 001.BIN and extracted by the plugin's Untar
        // into the card's MAPPE folder, which must return 0.
        if (!l_case.archive.empty()) {
            temp_unit::WriteHostFile(OnMedium("DATA/MAPPE/001/001.BIN"),
                                     tarw::gzip(l_case.archive));
            ASSERT_EQ(0, Untar("/bd0/DATA/MAPPE/001/001.BIN", "/sdhc:0/MAPPE/", 0, 1))
                << l_case.name;
        }
        if (l_case.change != nullptr) {
            l_case.change(MediumFolder(), CardFolder());
        }
        // First the card must be faithful; then taking away one file the unit made must give
        // exactly the one missing line, which shows the verifier expected that file under that
        // name.
        EXPECT_EQ(Differences(), std::vector<std::string>()) << l_case.name;
        const std::string l_made = l_case.made != nullptr ? l_case.made : "MAPPE/" + k_long_name;
        ASSERT_TRUE(fs::is_regular_file(OnCard(l_made))) << l_case.name;
        fs::remove(OnCard(l_made));
        const std::string l_missing =
            l_case.missing != nullptr ? l_case.missing : "001 MAPPE/" + k_long_name + ": missing";
        EXPECT_EQ(Differences(), std::vector<std::string>{l_missing}) << l_case.name;
    }
}

/* An empty gzip stream extracts nothing, without error; nothing is expected of it either. */
TEST_F(CardVerifierTest, EmptyArchiveInstallsNothing) {
    // FillUnit built the full sample medium, so the folders are emptied before the reduced medium
    // is built.
    ClearFolders();
    const medium::Medium l_medium = MediumOfArchiveCases();
    medium::buildMedium(l_medium, MediumFolder());
    medium::buildCard(l_medium, CardFolder());
    // gzip of an empty string is a valid gzip stream holding no tar block at all, not even the two
    // closing zero blocks.
    temp_unit::WriteHostFile(OnMedium("DATA/MAPPE/001/001.BIN"), tarw::gzip(""));
    ASSERT_EQ(0, Untar("/bd0/DATA/MAPPE/001/001.BIN", "/sdhc:0/MAPPE/", 0, 1));
    EXPECT_EQ(Differences(), std::vector<std::string>());
}

// No fixture: the text is fixed line by line. 8 + 10 + 14 + 13 + 10 + 10 bytes for the six lines
// give the 65 checked below.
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

// Both the default options and all three countries asked for by name must give no difference.
TEST_F(CardVerifierTest, FaithfulCardPasses) {
    FreshCard(m_medium);
    EXPECT_EQ(Differences(), std::vector<std::string>());
    medium::VerifyOptions l_all;
    l_all.countries = {"001", "002", "003"};
    EXPECT_EQ(Differences(l_all), std::vector<std::string>());
}

// Each damage alone must give exactly one line, so a damage reported twice or also as a second
// kind fails the case.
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
             // Dropping the YEAR line is enough for the card's version file to differ from the one
             // derived from the medium.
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
             // VER 11 is below the medium's 12, which the verifier reports with both numbers.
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
    // A fresh card per case undoes the damage of the case before.
    for (const auto& l_case : l_cases) {
        FreshCard(m_medium);
        l_case.damage(CardFolder());
        EXPECT_EQ(Differences(), std::vector<std::string>{l_case.expected}) << l_case.name;
    }
}

// The database's bytes change and its side file's VER is set to 8 while its CRC is left as it was;
// no difference is expected.
TEST_F(CardVerifierTest, NewerSharedFileIsAccepted) {
    FreshCard(m_medium);
    temp_unit::WriteHostFile(OnCard("db_dwnl_gl.out"), "a newer database");
    medium::setKey(OnCard("db_dwnl_gl.out.inf"), "VER", "8");
    EXPECT_EQ(Differences(), std::vector<std::string>());
}

TEST_F(CardVerifierTest, CountriesAskedForMustBeInstalled) {
    FreshCard(m_medium);
    // Country 003 is taken off the card.
    fs::remove_all(OnCard("MAPPE/003"));
    // Not asked for: a country the user did not choose is no difference.
    EXPECT_EQ(Differences(), std::vector<std::string>());
    medium::VerifyOptions l_options;
    // "099" is not a country of the medium and is reported first, before the asked-for 003 that is
    // missing.
    l_options.countries = {"003", "099"};
    EXPECT_EQ(Differences(l_options), (std::vector<std::string>{"099 not a country of the medium",
                                                                "003 MAPPE/003/: missing"}));
}

/* An upgrade stopped between the renames leaves a country only as TEMP_ or OLD_. */
TEST_F(CardVerifierTest, CountryLeftOnlyAsTemporaryOrOldIsMissing) {
    // Renaming 002 to OLD_002 and 003 to TEMP_003 leaves each country only under its temporary or
    // old name; the same four lines are expected whether or not the two countries are asked for.
    FreshCard(m_medium);
    fs::rename(OnCard("MAPPE/002"), OnCard("MAPPE/OLD_002"));
    fs::rename(OnCard("MAPPE/003"), OnCard("MAPPE/TEMP_003"));
    const std::vector<std::string> l_expected{
        "002 MAPPE/002/: missing (only MAPPE/OLD_002 is there)",
        "003 MAPPE/003/: missing (only MAPPE/TEMP_003 is there)", "MAPPE/OLD_002: left over",
        "MAPPE/TEMP_003: left over"};
    EXPECT_EQ(Differences(), l_expected);
    medium::VerifyOptions l_selected;
    l_selected.countries = {"002", "003"};
    EXPECT_EQ(Differences(l_selected), l_expected);
}

// Progress must be reported at least four times, start at 0, end at 100, never fall and never
// repeat a value, so it rises strictly.
TEST_F(CardVerifierTest, ProgressRisesToOneHundred) {
    FreshCard(m_medium);
    std::vector<int> l_percents;
    medium::VerifyOptions l_options;
    l_options.progress = [&](int p_percent) { l_percents.push_back(p_percent); };
    EXPECT_EQ(Differences(l_options), std::vector<std::string>());
    ASSERT_GE(l_percents.size(), 4u);
    EXPECT_EQ(l_percents.front(), 0);
    EXPECT_EQ(l_percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(l_percents.begin(), l_percents.end()));
    EXPECT_EQ(std::adjacent_find(l_percents.begin(), l_percents.end()), l_percents.end());
}

// Only the listed lines are looked for, not the whole list; 001 must not be reported missing,
// since the older installation still holds that country.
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

// The card was never built, so its folder is empty: besides MAPPE holding no country, each shared
// file and each brand icon is missing.
TEST_F(CardVerifierTest, EmptyCardHoldsNoCountryOfTheMedium) {
    EXPECT_EQ(Differences(), (std::vector<std::string>{
                                 "MAPPE/: holds no country of the medium",
                                 "GRUPPO_4_ROOT.DAT: missing", "db_dwnl_gl.out: missing",
                                 "MAPPE/BRAND_A.PNG: missing", "MAPPE/BRAND_B.PNG: missing"}));
}

// Without its main descriptor the medium cannot be read, and verifyCard throws medium::Error
// instead of returning differences.
TEST_F(CardVerifierTest, MediumWithoutMainDescriptorCannotBeVerified) {
    fs::remove(OnMedium(medium::kMainDescriptor));
    EXPECT_THROW(medium::verifyCard(CardFolder(), MediumFolder()), medium::Error);
}

// compareFolders needs no medium: an exact copy gives nothing, and a changed, a removed and an
// added file are each named by their path relative to the folders.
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
