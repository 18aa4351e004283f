/*
 * Reads a built medium back. The main descriptor becomes tag and path elements, and the version
 * file it lists becomes version lines keyed by cid. Each folder under DATA/MAPPE with a DESCRI.DAT
 * is parsed and kept as a country when its CD_VER.NAV.INF side file yields a CID. Every file is
 * found without case through findNoCase.
 */
#include "medium_reader.h"

#include <algorithm>
#include <fstream>

#include <medium/medium_builder.h>

#include "host_files.h"
#include "side_file.h"

namespace fs = std::filesystem;

namespace medium {

namespace {

std::string withoutLineEnd(std::string p_line) {
    while (!p_line.empty() && (p_line.back() == '\r' || p_line.back() == '\n')) {
        p_line.pop_back();
    }
    return p_line;
}

// Empty fields are kept: "a,,b" gives "a", "", "b", and a line without commas gives one value.
// Quotes do not protect commas.
std::vector<std::string> splitCommas(const std::string& p_line) {
    std::vector<std::string> l_values;
    std::size_t l_start = 0;
    for (std::size_t l_comma = p_line.find(','); l_comma != std::string::npos;
         l_comma = p_line.find(',', l_start)) {
        l_values.push_back(p_line.substr(l_start, l_comma - l_start));
        l_start = l_comma + 1;
    }
    l_values.push_back(p_line.substr(l_start));
    return l_values;
}

std::string withoutQuotes(std::string p_text) {
    p_text.erase(std::remove(p_text.begin(), p_text.end(), '"'), p_text.end());
    return p_text;
}

std::map<std::string, VersionLine> readVersionFile(const fs::path& p_file) {
    std::map<std::string, VersionLine> l_versions;
    std::ifstream l_in(p_file, std::ios::binary);
    for (std::string l_line; std::getline(l_in, l_line);) {
        // Only the text before the first CR is kept.
        l_line = l_line.substr(0, l_line.find('\r'));
        const std::vector<std::string> l_values = splitCommas(l_line);
        // A line needs the "CID:" prefix and at least eight fields. The key is the three
        // characters after "CID:", so "CID:012,…" gives "012". Fields 3 to 7 are quarter, year,
        // date, name and provider, as the builder writes them, with quotes stripped from the last
        // three.
        if (l_line.rfind("CID:", 0) != 0 || l_values.size() < 8 || l_line.size() < 7) {
            continue;
        }
        l_versions.emplace(l_line.substr(4, 3),
                           VersionLine{l_values[3], l_values[4], withoutQuotes(l_values[5]),
                                       withoutQuotes(l_values[6]), withoutQuotes(l_values[7])});
    }
    return l_versions;
}

}  // namespace

bool readDescriptor(const fs::path& p_file, std::vector<DescriptorElement>& p_out) {
    std::ifstream l_in(p_file, std::ios::binary);
    // Gives false only when the file cannot be opened; lines with fewer than three columns are
    // skipped.
    if (!l_in) {
        return false;
    }
    for (std::string l_line; std::getline(l_in, l_line);) {
        const std::vector<std::string> l_columns = splitCommas(withoutLineEnd(l_line));
        if (l_columns.size() < 3) {
            continue;
        }
        // The third column is the path: "\DATA\MAPPE\X.BIN" becomes "DATA/MAPPE/X.BIN", relative
        // to the medium root.
        std::string l_path = l_columns[2];
        std::replace(l_path.begin(), l_path.end(), '\\', '/');
        l_path.erase(0, l_path.find_first_not_of('/'));
        p_out.push_back({l_columns[0], l_path});
    }
    return true;
}

MediumContent readMedium(const fs::path& p_medium) {
    MediumContent l_content;
    const fs::path l_main = findNoCase(p_medium, kMainDescriptor);
    if (!readDescriptor(l_main, l_content.main)) {
        throw Error("cannot read the medium's main descriptor " + l_main.string());
    }
    for (const DescriptorElement& l_element : l_content.main) {
        // The first element whose name starts with CURR_VERS_NAVI.TXT, in any case, is used;
        // without one, versions stays empty.
        if (upper(l_element.fileName()).rfind("CURR_VERS_NAVI.TXT", 0) == 0) {
            l_content.versions = readVersionFile(findNoCase(p_medium, l_element.path));
            break;
        }
    }
    const fs::path l_mappe = findNoCase(p_medium, "DATA/MAPPE");
    std::vector<fs::path> l_folders;
    std::error_code l_error;
    for (fs::directory_iterator l_it(l_mappe, l_error), l_end; !l_error && l_it != l_end;
         l_it.increment(l_error)) {
        if (l_it->is_directory(l_error)) {
            l_folders.push_back(l_it->path());
        }
    }
    // Sorting makes countries come out in path order, whatever order the directory iteration
    // gives.
    std::sort(l_folders.begin(), l_folders.end());
    for (const fs::path& l_folder : l_folders) {
        MediumCountry l_country;
        if (!readDescriptor(findNoCase(l_folder, "DESCRI.DAT"), l_country.elements)) {
            continue;
        }
        for (const DescriptorElement& l_element : l_country.elements) {
            // Only the first CD_VER.NAV.INF element is tried; a folder whose side file gives no
            // CID is dropped.
            if (l_element.fileName().rfind("CD_VER.NAV.INF", 0) == 0) {
                if (readKey(findNoCase(p_medium, l_element.path), "CID", l_country.cid)) {
                    l_content.countries.push_back(l_country);
                }
                break;
            }
        }
    }
    return l_content;
}

}  // namespace medium
