/*
 * Each selected country's outcome, read from a card folder as a run leaves it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "country_outcome.h"

namespace {

namespace fs = std::filesystem;

/* A card folder after a run, and what it says of country 040 (7.2 on the medium, 6.2 before). */
TEST(CountryOutcomeTest, ReadFromTheCard) {
    // Each case lays the listed files out on a fresh card folder and expects, for country 040, one
    // state and the words that outcomeWords gives for it.
    struct Case {
        // Paths are relative to the card root. Case-insensitive file names, spaces around "=" and
        // CRLF endings still read as 6.2, which is why the second case is OldKept. A 040 folder
        // without a readable version file counts as another version. With both TEMP_040 and
        // OLD_040 present, the expected state is WaitingAsOld. An empty list, or a file under
        // another country's folder, leaves 040 Absent.
        std::vector<std::pair<const char*, const char*>> files; /* path, content */
        mapupg::CountryState state;
        const char* words;
    } l_cases[] = {
        {{{"MAPPE/040/CD_VER.NAV.INF", "CID=040\nVERSION=7\nRELEASE=2\n"}},
         mapupg::CountryState::Installed,
         "installed"},
        {{{"MAPPE/040/cd_ver.nav.inf", "VERSION = 6\r\nRELEASE = 2\r\n"}},
         mapupg::CountryState::OldKept,
         "old kept"},
        {{{"MAPPE/040/CD_VER.NAV.INF", "VERSION=5\nRELEASE=0\n"}},
         mapupg::CountryState::OtherVersion,
         "version 5.0 on the card"},
        {{{"MAPPE/040/ROADS.DAT", "x"}},
         mapupg::CountryState::OtherVersion,
         "on the card, version unreadable"},
        {{{"MAPPE/TEMP_040/ROADS.DAT", "x"}},
         mapupg::CountryState::WaitingAsTemp,
         "waiting in TEMP_040"},
        {{{"MAPPE/TEMP_040/ROADS.DAT", "x"}, {"MAPPE/OLD_040/ROADS.DAT", "x"}},
         mapupg::CountryState::WaitingAsOld,
         "waiting in OLD_040"},
        {{{"MAPPE/041/CD_VER.NAV.INF", "VERSION=7\nRELEASE=2\n"}},
         mapupg::CountryState::Absent,
         "absent"},
        {{}, mapupg::CountryState::Absent, "absent"},
    };
    // Every case gets its own folder, so no file from one case is seen by the next.
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.words);
        // mkdtemp rewrites the trailing XXXXXX in place, so it is given the string's own writable
        // buffer. The ASSERT ends the test if no folder could be made.
        std::string l_template = (fs::temp_directory_path() / "outcome_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&l_template[0]));
        fs::path l_card = l_template;
        for (const auto& l_file : l_case.files) {
            // Parent folders are made first because the ofstream below does not create them. The
            // stream is a temporary, so each file is flushed and closed before readCountryOutcomes
            // reads the card.
            fs::create_directories((l_card / l_file.first).parent_path());
            std::ofstream(l_card / l_file.first) << l_file.second;
        }
        // Both countries are in the list, but only "040" is selected. The size check below shows
        // that only selected countries get an outcome.
        std::vector<mapupg::CountryOutcome> l_outcomes = mapupg::readCountryOutcomes(
            l_card.string(),
            {{"040", "FRANCE", "7.2", "6.2", 1, 1}, {"041", "BELGIQUE", "7.2", ".", 1, 0}},
            {"040"});
        // This is an ASSERT so that the [0] indexing below never runs on an empty result.
        ASSERT_EQ(1u, l_outcomes.size());
        EXPECT_EQ("040", l_outcomes[0].cid);
        EXPECT_EQ(l_case.state, l_outcomes[0].state);
        EXPECT_EQ(l_case.words, mapupg::outcomeWords(l_outcomes[0]));
        // The error_code overload keeps a failed cleanup from throwing. Any failure is ignored.
        std::error_code l_error;
        fs::remove_all(l_card, l_error);
    }
}

}  // namespace
