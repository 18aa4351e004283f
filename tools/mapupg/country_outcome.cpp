/*
 * Country outcomes read from the card folder. Names are matched without
 * case, as on the card's FAT volume.
 */
#include "country_outcome.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace mapupg {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string p_text) {
    for (char& l_char : p_text) {
        l_char = static_cast<char>(std::toupper(static_cast<unsigned char>(l_char)));
    }
    return p_text;
}

std::optional<fs::path> entry(const fs::path& p_folder, const std::string& p_name) {
    std::error_code l_error;
    for (fs::directory_iterator l_it(p_folder, l_error), l_end; !l_error && l_it != l_end;
         l_it.increment(l_error)) {
        if (upper(l_it->path().filename().string()) == upper(p_name)) {
            return l_it->path();
        }
    }
    return std::nullopt;
}

std::string trimmed(const std::string& p_text) {
    const char* l_blanks = " \t\r\n";
    size_t l_begin = p_text.find_first_not_of(l_blanks);
    if (l_begin == std::string::npos) {
        return "";
    }
    return p_text.substr(l_begin, p_text.find_last_not_of(l_blanks) - l_begin + 1);
}

/* The first line "p_key=value" of a side file, as the unit reads it. */
std::optional<std::string> sideValue(const fs::path& p_file, const std::string& p_key) {
    std::ifstream l_in(p_file, std::ios::binary);
    std::string l_line;
    while (std::getline(l_in, l_line)) {
        size_t l_equal = l_line.find('=');
        if (l_equal != std::string::npos && trimmed(l_line.substr(0, l_equal)) == p_key) {
            return trimmed(l_line.substr(l_equal + 1));
        }
    }
    return std::nullopt;
}

std::string versionOf(const fs::path& p_country_folder) {
    std::optional<fs::path> l_side = entry(p_country_folder, "CD_VER.NAV.INF");
    if (!l_side) {
        return "";
    }
    std::optional<std::string> l_version = sideValue(*l_side, "VERSION");
    std::optional<std::string> l_release = sideValue(*l_side, "RELEASE");
    return l_version && l_release ? *l_version + "." + *l_release : "";
}

CountryOutcome outcomeOf(const fs::path& p_mappe, const harness::CountryInfo& p_country) {
    CountryOutcome l_outcome;
    l_outcome.cid = p_country.cid;
    std::error_code l_error;
    std::optional<fs::path> l_folder = entry(p_mappe, p_country.cid);
    if (l_folder && fs::is_directory(*l_folder, l_error)) {
        l_outcome.version_on_card = versionOf(*l_folder);
        l_outcome.state = l_outcome.version_on_card == p_country.version ? CountryState::Installed
                          : l_outcome.version_on_card == p_country.old_version
                              ? CountryState::OldKept
                              : CountryState::OtherVersion;
    } else if (entry(p_mappe, "OLD_" + p_country.cid)) {
        l_outcome.state = CountryState::WaitingAsOld;
    } else if (entry(p_mappe, "TEMP_" + p_country.cid)) {
        l_outcome.state = CountryState::WaitingAsTemp;
    }
    return l_outcome;
}

}  // namespace

std::string outcomeWords(const CountryOutcome& p_outcome) {
    switch (p_outcome.state) {
        case CountryState::Installed:
            return "installed";
        case CountryState::OldKept:
            return "old kept";
        case CountryState::OtherVersion:
            return p_outcome.version_on_card.empty()
                       ? "on the card, version unreadable"
                       : "version " + p_outcome.version_on_card + " on the card";
        case CountryState::WaitingAsTemp:
            return "waiting in TEMP_" + p_outcome.cid;
        case CountryState::WaitingAsOld:
            return "waiting in OLD_" + p_outcome.cid;
        case CountryState::Absent:
            break;
    }
    return "absent";
}

std::vector<CountryOutcome> readCountryOutcomes(
    const std::string& p_card, const std::vector<harness::CountryInfo>& p_countries,
    const std::vector<std::string>& p_selected) {
    fs::path l_mappe = entry(p_card, "MAPPE").value_or(fs::path(p_card) / "MAPPE");
    std::vector<CountryOutcome> l_outcomes;
    for (const harness::CountryInfo& l_country : p_countries) {
        if (std::find(p_selected.begin(), p_selected.end(), l_country.cid) != p_selected.end()) {
            l_outcomes.push_back(outcomeOf(l_mappe, l_country));
        }
    }
    return l_outcomes;
}

}  // namespace mapupg
