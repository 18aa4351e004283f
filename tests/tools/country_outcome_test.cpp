/*
 * Each selected country's outcome, read from a card folder as a run leaves it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "country_outcome.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

/* A card folder after a run, and what it says of country 040 (7.2 on the medium, 6.2 before). */
TEST(CountryOutcomeTest, ReadFromTheCard) {
    using State = mapupg::CountryOutcome::State;
    // Each case lays out a card folder for country 040, whose offered versions are 7.2 new and 6.2
    // old, and states what countryOutcome and outcomeWords must report for it.
    struct Case {
        // Paths are relative to the card root. The second case spells them in lower case, with
        // spaces around the equals signs and CRLF line ends, and still expects the version to be
        // read.
        std::vector<std::pair<const char*, const char*>> files; /* path, content */
        State state;
        // Version and release joined by a dot, as "7.2" from VERSION=7 and RELEASE=2; empty when
        // the country's folder holds no version file.
        const char* card_version;
        // Whether MAPPE/TEMP_<cid> is expected to be found on the card, whatever the state of the
        // country's own folder.
        bool temp_left;
        // The same for MAPPE/OLD_<cid>.
        bool old_left;
        // The whole sentence outcomeWords must give; it also labels failures through SCOPED_TRACE.
        const char* words;
    } l_cases[] = {
        {{{"MAPPE/040/CD_VER.NAV.INF", "CID=040\nVERSION=7\nRELEASE=2\n"}},
         State::Installed,
         "7.2",
         false,
         false,
         "installed 7.2"},
        {{{"mappe/040/cd_ver.nav.inf", "VERSION = 6\r\nRELEASE = 2\r\n"}},
         State::OldKept,
         "6.2",
         false,
         false,
         "old data 6.2 kept"},
        {{{"MAPPE/040/CD_VER.NAV.INF", "VERSION=5\nRELEASE=0\n"}},
         State::OldKept,
         "5.0",
         false,
         false,
         "old data 5.0 kept"},
        {{{"MAPPE/040/ROADS.DAT", "x"}},
         State::OldKept,
         "",
         false,
         false,
         "old data (no version) kept"},
        {{{"MAPPE/TEMP_040/ROADS.DAT", "x"}},
         State::Absent,
         "",
         true,
         false,
         "absent from the card; MAPPE/TEMP_040 (the new data, whole or not) is left"},
        {{{"MAPPE/TEMP_040/ROADS.DAT", "x"}, {"MAPPE/OLD_040/ROADS.DAT", "x"}},
         State::Absent,
         "",
         true,
         true,
         "absent from the card; MAPPE/TEMP_040 (the new data, whole or not) is left; "
         "MAPPE/OLD_040 (the old data, whole or not) is left"},
        {{{"MAPPE/040/CD_VER.NAV.INF", "VERSION=7\nRELEASE=2\n"}, {"MAPPE/TEMP_040/X", "x"}},
         State::Installed,
         "7.2",
         true,
         false,
         "installed 7.2; MAPPE/TEMP_040 (the new data, whole or not) is left"},
        {{{"MAPPE/041/CD_VER.NAV.INF", "VERSION=7\nRELEASE=2\n"}},
         State::Absent,
         "",
         false,
         false,
         "absent from the card"},
        {{}, State::Absent, "", false, false, "absent from the card"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.words);
        // A fresh folder per case, so the files of one case never reach the next.
        TempFolder l_folder;
        ASSERT_TRUE(l_folder.Make("outcome"));
        const fs::path& l_card = l_folder.Path();
        for (const auto& l_file : l_case.files) {
            // Parent folders are made first because paths such as MAPPE/TEMP_040/ROADS.DAT nest;
            // the last case creates nothing and leaves the card empty.
            fs::create_directories((l_card / l_file.first).parent_path());
            // The temporary stream is flushed and closed at the end of this statement, before
            // countryOutcome reads the card.
            std::ofstream(l_card / l_file.first) << l_file.second;
        }
        // The state depends only on MAPPE/040. Version 7.2 gives Installed. Any other version, 5.0
        // as well as the old 6.2, or no version file at all, gives OldKept. A missing folder gives
        // Absent, even when MAPPE/041 or the TEMP and OLD folders exist.
        mapupg::CountryOutcome l_outcome =
            mapupg::countryOutcome(l_card.string(), {"040", "FRANCE", "7.2", "6.2", 1, 1});
        // The CID and name come from the country passed in, whatever the card holds.
        EXPECT_EQ("040", l_outcome.cid);
        EXPECT_EQ("FRANCE", l_outcome.name);
        EXPECT_EQ(l_case.state, l_outcome.state);
        EXPECT_EQ(l_case.card_version, l_outcome.card_version);
        EXPECT_EQ(l_case.temp_left, l_outcome.temp_left);
        EXPECT_EQ(l_case.old_left, l_outcome.old_left);
        // The words join the state's phrase and each leftover folder's note with "; ", the TEMP
        // note before the OLD one.
        EXPECT_EQ(l_case.words, mapupg::outcomeWords(l_outcome));
    }
}

/* The names the JSON output gives the states. */
TEST(CountryOutcomeTest, StateNames) {
    using State = mapupg::CountryOutcome::State;
    // The strings the JSON output carries for each state, checked one by one.
    EXPECT_EQ("installed", mapupg::stateName(State::Installed));
    EXPECT_EQ("old_kept", mapupg::stateName(State::OldKept));
    EXPECT_EQ("absent", mapupg::stateName(State::Absent));
}

}  // namespace
