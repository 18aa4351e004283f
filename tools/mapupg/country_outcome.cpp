#include "country_outcome.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace mapupg {

namespace {

namespace fs = std::filesystem;

/* The entry of p_folder named p_name in any case, as the FAT card finds it; "" when none. */
fs::path entryOf(const fs::path& p_folder, const std::string& p_name) {
    std::error_code l_error;
    for (fs::directory_iterator l_entry(p_folder, l_error), l_end; !l_error && l_entry != l_end;
         l_entry.increment(l_error)) {
        if (strcasecmp(l_entry->path().filename().c_str(), p_name.c_str()) == 0) {
            return l_entry->path();
        }
    }
    return {};
}

std::string trimmed(const std::string& p_text) {
    const char* const l_blanks = " \t\r\n";
    size_t l_first = p_text.find_first_not_of(l_blanks);
    return l_first == std::string::npos
               ? ""
               : p_text.substr(l_first, p_text.find_last_not_of(l_blanks) - l_first + 1);
}

std::string keyOf(const fs::path& p_file, const std::string& p_key) {
    std::ifstream l_in(p_file, std::ios::binary);
    for (std::string l_line; std::getline(l_in, l_line);) {
        size_t l_equal = l_line.find('=');
        if (l_equal != std::string::npos && trimmed(l_line.substr(0, l_equal)) == p_key) {
            return trimmed(l_line.substr(l_equal + 1));
        }
    }
    return "";
}

}  // namespace

CountryOutcome countryOutcome(const std::string& p_card, const harness::CountryInfo& p_country) {
    CountryOutcome l_outcome;
    l_outcome.cid = p_country.cid;
    l_outcome.name = p_country.name;
    fs::path l_mappe = entryOf(p_card, "MAPPE");
    if (l_mappe.empty()) {
        return l_outcome;
    }
    l_outcome.temp_left = !entryOf(l_mappe, "TEMP_" + p_country.cid).empty();
    l_outcome.old_left = !entryOf(l_mappe, "OLD_" + p_country.cid).empty();
    fs::path l_folder = entryOf(l_mappe, p_country.cid);
    std::error_code l_error;
    if (l_folder.empty() || !fs::is_directory(l_folder, l_error)) {
        return l_outcome;
    }
    fs::path l_version_file = entryOf(l_folder, "CD_VER.NAV.INF");
    std::string l_version = keyOf(l_version_file, "VERSION");
    std::string l_release = keyOf(l_version_file, "RELEASE");
    l_outcome.card_version =
        l_version.empty() && l_release.empty() ? "" : l_version + "." + l_release;
    l_outcome.state = l_outcome.card_version == p_country.version ? CountryOutcome::State::Installed
                                                                  : CountryOutcome::State::OldKept;
    return l_outcome;
}

std::string stateName(CountryOutcome::State p_state) {
    switch (p_state) {
        case CountryOutcome::State::Installed:
            return "installed";
        case CountryOutcome::State::OldKept:
            return "old_kept";
        case CountryOutcome::State::Absent:
            break;
    }
    return "absent";
}

std::string outcomeWords(const CountryOutcome& p_outcome) {
    std::string l_words;
    switch (p_outcome.state) {
        case CountryOutcome::State::Installed:
            l_words = "installed " + p_outcome.card_version;
            break;
        case CountryOutcome::State::OldKept:
            l_words = "old data " +
                      (p_outcome.card_version.empty() ? std::string("(no version)")
                                                      : p_outcome.card_version) +
                      " kept";
            break;
        case CountryOutcome::State::Absent:
            l_words = "absent from the card";
            break;
    }
    if (p_outcome.temp_left) {
        l_words += "; MAPPE/TEMP_" + p_outcome.cid + " (the new data, whole or not) is left";
    }
    if (p_outcome.old_left) {
        l_words += "; MAPPE/OLD_" + p_outcome.cid + " (the old data, whole or not) is left";
    }
    return l_words;
}

}  // namespace mapupg
