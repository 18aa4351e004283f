/*
 * Loads a medium source folder into a Medium and writes a Medium back in the same layout:
 * medium.json and two shared files at the top, an icon_brands folder, and one folder per country
 * under countries holding country.json and the archive, epc, phonemes and plain subfolders. The
 * JSON and shared files are read whole, while files found in the subfolders are recorded by host
 * path and left unread. Problems that stop loading throw medium::Error. Doubtful but usable
 * content only adds a line to the caller's warning list, so loading goes on.
 */
#include <medium/medium_source.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "host_files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace medium {

namespace {

const char* const kMediumFile = "medium.json";
const char* const kCountryFile = "country.json";
const char* const kGruppoSource = "shared/GRUPPO_4_ROOT.DAT";
const char* const kDbDownloadSource = "shared/db_dwnl_gl.out";

/* A key no reader knows is most likely a misspelt one, whose value is then not used. */
void warnUnknownKeys(const json& p_object, const fs::path& p_file,
                     std::initializer_list<const char*> p_known,
                     std::vector<std::string>& p_warnings) {
    // A top level that is not an object gets no key warnings; the key lookups that follow decide
    // what happens to it.
    if (!p_object.is_object()) {
        return;
    }
    // Each key is compared with every known name and case matters, so "CID" is reported as
    // unknown.
    for (const auto& l_item : p_object.items()) {
        if (std::none_of(p_known.begin(), p_known.end(),
                         [&](const char* p_key) { return l_item.key() == p_key; })) {
            p_warnings.push_back(p_file.string() + ": unknown key \"" + l_item.key() +
                                 "\" is not used");
        }
    }
}

json readJson(const fs::path& p_file) {
    try {
        return json::parse(readFile(p_file));
    } catch (const json::exception& l_error) {
        // Parse errors are rethrown as medium::Error with the file name in front, so callers deal
        // with one error type.
        throw Error(p_file.string() + ": " + l_error.what());
    }
}

/* A text value; numbers are taken as their decimal text. */
std::string text(const json& p_object, const char* p_key, const fs::path& p_file,
                 const std::string& p_default, bool p_required) {
    const auto l_value = p_object.find(p_key);
    // A missing key gives p_default unless it is required; a key holding an empty string counts as
    // present.
    if (l_value == p_object.end()) {
        if (p_required) {
            throw Error(p_file.string() + ": the key \"" + p_key + "\" is missing");
        }
        return p_default;
    }
    if (l_value->is_string()) {
        return l_value->get<std::string>();
    }
    // A whole number such as 7 gives "7"; fractions, booleans, null, arrays and objects throw.
    if (l_value->is_number_integer()) {
        return std::to_string(l_value->get<long long>());
    }
    throw Error(p_file.string() + ": \"" + p_key + "\" must be a text or a whole number");
}

/* Every file under p_folder, by name relative to it, sorted; none when it does not exist. */
std::vector<FileSpec> filesUnder(const fs::path& p_folder) {
    std::vector<FileSpec> l_files;
    std::error_code l_error;
    // Any error from the iterator ends the walk quietly, so a missing folder gives an empty list
    // and an unreadable part yields only what was found before it.
    for (fs::recursive_directory_iterator l_it(p_folder, l_error), l_end; !l_error && l_it != l_end;
         l_it.increment(l_error)) {
        // Only regular files are kept. A file at INDEX/NAMES.IDX under the folder gets that
        // generic name with "/", empty content and its host path as source, so its data is read
        // only when it is written out.
        if (l_it->is_regular_file(l_error)) {
            l_files.push_back({l_it->path().lexically_relative(p_folder).generic_string(), "",
                               l_it->path().string()});
        }
    }
    // Sorting by name makes the list independent of the order in which the file system lists
    // entries.
    std::sort(l_files.begin(), l_files.end(),
              [](const FileSpec& p_a, const FileSpec& p_b) { return p_a.name < p_b.name; });
    return l_files;
}

Country loadCountry(const fs::path& p_folder, std::vector<std::string>& p_warnings) {
    const fs::path l_file = p_folder / kCountryFile;
    const json l_json = readJson(l_file);
    warnUnknownKeys(
        l_json, l_file,
        {"cid", "name", "version", "release", "quarter", "year", "date", "provider", "group_cid"},
        p_warnings);
    Country l_country;
    // Every key but group_cid is required, and the first missing one throws with its name.
    l_country.cid = text(l_json, "cid", l_file, "", true);
    l_country.name = text(l_json, "name", l_file, "", true);
    l_country.version = text(l_json, "version", l_file, "", true);
    l_country.release = text(l_json, "release", l_file, "", true);
    l_country.quarter = text(l_json, "quarter", l_file, "", true);
    l_country.year = text(l_json, "year", l_file, "", true);
    l_country.date = text(l_json, "date", l_file, "", true);
    l_country.provider = text(l_json, "provider", l_file, "", true);
    l_country.groupCid = text(l_json, "group_cid", l_file, "", false);
    l_country.files = filesUnder(p_folder / "archive");
    l_country.epcFiles = filesUnder(p_folder / "epc");
    l_country.phonemesFiles = filesUnder(p_folder / "phonemes");
    l_country.plainFiles = filesUnder(p_folder / "plain");
    // An empty group_cid means none was given and raises no warning; only a different non-empty
    // value does.
    if (!l_country.groupCid.empty() && l_country.groupCid != l_country.cid) {
        p_warnings.push_back(l_file.string() + ": \"group_cid\" " + l_country.groupCid +
                             " differs from the CID " + l_country.cid +
                             ": the unit takes the group data as another country's and does "
                             "not offer this one");
    }
    return l_country;
}

SharedFile loadShared(const fs::path& p_source, const char* p_path, const json& p_json,
                      const char* p_key, const fs::path& p_file) {
    const fs::path l_path = p_source / p_path;
    std::error_code l_error;
    // The file's existence is checked before its version key, so a missing file is reported even
    // when the key is missing too.
    if (!fs::is_regular_file(l_path, l_error)) {
        throw Error("the shared file " + l_path.string() + " is missing");
    }
    // Both the version text and the whole file content are taken now, unlike the files listed by
    // filesUnder.
    return {text(p_json, p_key, p_file, "", true), readFile(l_path)};
}

void writeSpecs(const std::vector<FileSpec>& p_files, const fs::path& p_folder) {
    for (const FileSpec& l_file : p_files) {
        // Each file lands at its relative name under p_folder, so INDEX/NAMES.IDX goes into an
        // INDEX subfolder.
        writeSpec(l_file, p_folder / l_file.name);
    }
}

/* A continent change deletes the whole cartography of the card and reboots the unit. */
void warnMixedContinents(const Medium& p_medium, std::vector<std::string>& p_warnings) {
    const Country* l_first = nullptr;
    int l_first_continent = 0;
    for (const Country& l_country : p_medium.countries) {
        // Countries whose continent comes back as 0 are left out of the comparison.
        const int l_continent = continentOfFolder(l_country.cid, l_country.name);
        if (l_continent == 0) {
            continue;
        }
        // Every other country is compared with the first one that has a known continent; the first
        // mismatch gives the only warning and ends the check.
        if (l_first == nullptr) {
            l_first = &l_country;
            l_first_continent = l_continent;
        } else if (l_continent != l_first_continent) {
            p_warnings.push_back("the CIDs " + l_first->cid + " (continent " +
                                 std::to_string(l_first_continent) + ") and " + l_country.cid +
                                 " (continent " + std::to_string(l_continent) +
                                 ") are of different continents: the unit tells the medium's "
                                 "continent from one of them, and a card of another continent "
                                 "loses its whole cartography and the unit reboots");
            return;
        }
    }
}

}  // namespace

// Loads with the warnings gathered into a local list that is then dropped.
Medium loadSource(const std::string& p_folder) {
    std::vector<std::string> l_warnings;
    return loadSource(p_folder, l_warnings);
}

Medium loadSource(const std::string& p_folder, std::vector<std::string>& p_warnings) {
    const fs::path l_source = p_folder;
    const fs::path l_file = l_source / kMediumFile;
    std::error_code l_error;
    // medium.json is checked first, so a wrong folder gets a clear message instead of a read
    // error.
    if (!fs::is_regular_file(l_file, l_error)) {
        throw Error(l_file.string() + " is missing: is " + p_folder + " a medium source folder?");
    }
    const json l_json = readJson(l_file);
    warnUnknownKeys(l_json, l_file,
                    {"type", "plugin", "plugin_version", "plugin_subversion", "gruppo_version",
                     "db_download_version"},
                    p_warnings);
    Medium l_medium;
    // A missing type means LIST_COUNTRY, and any other text throws.
    const std::string l_type = text(l_json, "type", l_file, "LIST_COUNTRY", false);
    if (l_type == "LIST_COUNTRY") {
        l_medium.type = UpgradeType::ListCountry;
    } else if (l_type == "MODULE_COUNTRY") {
        l_medium.type = UpgradeType::ModuleCountry;
    } else {
        throw Error(l_file.string() + ": \"type\" must be LIST_COUNTRY or MODULE_COUNTRY");
    }
    const std::string l_plugin = text(l_json, "plugin", l_file, "", false);
    if (!l_plugin.empty()) {
        // A relative plugin path is resolved against the source folder, not the working folder:
        // "../lib/MapUpgPlugin.so" in /src/med becomes /src/lib/MapUpgPlugin.so.
        l_medium.pluginModule = fs::path(l_plugin).is_absolute()
                                    ? l_plugin
                                    : (l_source / l_plugin).lexically_normal().string();
    }
    // Passing the current field as the default keeps the Medium's own default value when the key
    // is absent.
    l_medium.pluginVersion = text(l_json, "plugin_version", l_file, l_medium.pluginVersion, false);
    l_medium.pluginSubVersion =
        text(l_json, "plugin_subversion", l_file, l_medium.pluginSubVersion, false);
    l_medium.gruppo = loadShared(l_source, kGruppoSource, l_json, "gruppo_version", l_file);
    l_medium.dbDownload =
        loadShared(l_source, kDbDownloadSource, l_json, "db_download_version", l_file);
    l_medium.iconBrands = filesUnder(l_source / "icon_brands");
    std::vector<fs::path> l_countries;
    // Only subfolders of countries count, and a missing countries folder yields no countries
    // rather than an error.
    for (fs::directory_iterator l_it(l_source / "countries", l_error), l_end;
         !l_error && l_it != l_end; l_it.increment(l_error)) {
        if (l_it->is_directory(l_error)) {
            l_countries.push_back(l_it->path());
        }
    }
    // Sorting the paths orders the countries by folder name, so 001 comes before 002 whatever
    // order the listing gave.
    std::sort(l_countries.begin(), l_countries.end());
    for (const fs::path& l_country : l_countries) {
        l_medium.countries.push_back(loadCountry(l_country, p_warnings));
    }
    // This runs after every country is loaded, because it compares the countries with each other.
    warnMixedContinents(l_medium, p_warnings);
    return l_medium;
}

void writeSource(const Medium& p_medium, const std::string& p_folder) {
    const fs::path l_source = p_folder;
    // Both version fields are always written, even when empty, so a reload finds the keys that
    // loadShared requires.
    json l_json = {
        {"type", p_medium.type == UpgradeType::ListCountry ? "LIST_COUNTRY" : "MODULE_COUNTRY"},
        {"plugin_version", p_medium.pluginVersion},
        {"plugin_subversion", p_medium.pluginSubVersion},
        {"gruppo_version", p_medium.gruppo.version},
        {"db_download_version", p_medium.dbDownload.version}};
    if (!p_medium.pluginModule.empty()) {
        // The plugin path is stored absolute, resolved against the working folder, so the written
        // medium.json no longer depends on where the source folder sits.
        l_json["plugin"] = fs::absolute(p_medium.pluginModule).string();
    }
    writeFile(l_source / kMediumFile, l_json.dump(2) + "\n");
    // The shared files go to the same relative paths that loadSource reads them from.
    writeFile(l_source / kGruppoSource, p_medium.gruppo.content);
    writeFile(l_source / kDbDownloadSource, p_medium.dbDownload.content);
    writeSpecs(p_medium.iconBrands, l_source / "icon_brands");
    for (const Country& l_country : p_medium.countries) {
        // A country goes into its folder name when one is set, else into a folder named after its
        // CID.
        const fs::path l_folder =
            l_source / "countries" / (l_country.folder.empty() ? l_country.cid : l_country.folder);
        json l_country_json = {{"cid", l_country.cid},         {"name", l_country.name},
                               {"version", l_country.version}, {"release", l_country.release},
                               {"quarter", l_country.quarter}, {"year", l_country.year},
                               {"date", l_country.date},       {"provider", l_country.provider}};
        // group_cid is written only when set, matching its optional read in loadCountry.
        if (!l_country.groupCid.empty()) {
            l_country_json["group_cid"] = l_country.groupCid;
        }
        writeFile(l_folder / kCountryFile, l_country_json.dump(2) + "\n");
        writeSpecs(l_country.files, l_folder / "archive");
        writeSpecs(l_country.epcFiles, l_folder / "epc");
        writeSpecs(l_country.phonemesFiles, l_folder / "phonemes");
        writeSpecs(l_country.plainFiles, l_folder / "plain");
    }
}

}  // namespace medium
