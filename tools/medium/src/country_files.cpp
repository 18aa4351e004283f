/*
 * Turns a country description into what the medium ships for it. That is one to three .BIN
 * archives, written so the same files give the same bytes, plus the side files and plain files
 * listed for the country's folder, whose size keys come from CardUsage. archivesOf fixes the
 * archive order, which folderFiles relies on to pair each archive with its CRC. checkCountry
 * rejects CIDs, texts and file names that the written files cannot hold.
 */
#include "country_files.h"

#include <algorithm>
#include <cctype>

#include "archive_writer.h"
#include "card_usage.h"
#include "host_files.h"
#include "side_file.h"

namespace fs = std::filesystem;

namespace medium {

namespace {

/* The folders of the archive's files, parents first, for their own entries. */
std::vector<std::string> foldersOf(const std::vector<const FileSpec*>& p_files) {
    std::vector<std::string> l_folders;
    for (const FileSpec* l_file : p_files) {
        for (std::size_t l_slash = l_file->name.find('/'); l_slash != std::string::npos;
             l_slash = l_file->name.find('/', l_slash + 1)) {
            const std::string l_folder = l_file->name.substr(0, l_slash);
            bool l_known = false;
            for (const std::string& l_seen : l_folders) {
                // Case-blind, so "Maps/x" and "MAPS/y" give a single folder entry, spelled as
                // first seen. Parents come first because each path's prefixes are met from short
                // to long.
                l_known = l_known || upper(l_seen) == upper(l_folder);
            }
            if (!l_known) {
                l_folders.push_back(l_folder);
            }
        }
    }
    return l_folders;
}

void checkText(const Country& p_country, const char* p_what, const std::string& p_text) {
    // These characters are refused outright rather than escaped.
    if (p_text.find_first_of(",\"\r\n") != std::string::npos) {
        throw Error("country " + p_country.cid + ": the " + p_what +
                    " holds a comma, a double quote or a line end");
    }
}

}  // namespace

bool hasArchiveExtension(const std::string& p_name) {
    const std::size_t l_dot = p_name.rfind('.');
    // The part from the last dot must start with ".BIN" in any case. So "A.bin" and "A.BINX"
    // match, but "A.BIN.TXT" does not.
    return l_dot != std::string::npos && upper(p_name.substr(l_dot)).rfind(".BIN", 0) == 0;
}

std::vector<CountryArchive> archivesOf(const Country& p_country) {
    // The main archive always comes first, even when it has no files. The EPC and phonemes
    // archives follow only when they have files, and this order is how folderFiles indexes
    // p_archive_crcs.
    std::vector<CountryArchive> l_archives{{p_country.cid + ".BIN", &p_country.files}};
    if (!p_country.epcFiles.empty()) {
        l_archives.push_back({p_country.cid + "_EPC.BIN", &p_country.epcFiles});
    }
    if (!p_country.phonemesFiles.empty()) {
        l_archives.push_back({p_country.cid + "_PHONEMES.BIN", &p_country.phonemesFiles});
    }
    return l_archives;
}

void writeArchive(const Country& p_country, const CountryArchive& p_archive, const fs::path& p_path,
                  const std::function<void(std::uint64_t)>& p_written) {
    std::error_code l_error;
    // An error creating the folders is ignored here; ArchiveWriter throws if the file still cannot
    // be written.
    fs::create_directories(p_path.parent_path(), l_error);
    ArchiveWriter l_writer(p_path.string());
    // In name order: the same files give the same archive, whatever order the description has.
    std::vector<const FileSpec*> l_files;
    for (const FileSpec& l_file : *p_archive.files) {
        l_files.push_back(&l_file);
    }
    std::stable_sort(l_files.begin(), l_files.end(), [](const FileSpec* p_a, const FileSpec* p_b) {
        return p_a->name < p_b->name;
    });
    // Entries begin with the CID: the plugin extracts them beside "TEMP_", which
    // makes them land in the country's temporary folder.
    l_writer.addFolder(p_country.cid);
    // All folder entries come before any file, with parents first.
    for (const std::string& l_folder : foldersOf(l_files)) {
        l_writer.addFolder(p_country.cid + "/" + l_folder);
    }
    for (const FileSpec* l_file : l_files) {
        l_writer.addFile(p_country.cid + "/" + l_file->name, *l_file, p_written);
    }
    l_writer.finish();
}

std::vector<ListedFile> folderFiles(const Country& p_country,
                                    const std::vector<std::uint32_t>& p_archive_crcs) {
    std::vector<ListedFile> l_files;
    const std::vector<CountryArchive> l_archives = archivesOf(p_country);
    CardUsage l_folder_usage;
    // One block for the country folder itself.
    l_folder_usage.addFolder();
    l_folder_usage.add(usageOf(p_country.files));
    std::vector<SideKeys> l_archive_keys;
    for (std::size_t l_i = 0; l_i < l_archives.size(); ++l_i) {
        SideKeys l_keys = usageOf(*l_archives[l_i].files).keys("SIZE");
        // CRCs pair with archives by position; at throws if fewer CRCs than archives are given.
        l_keys.emplace_back("CRC", crcText(p_archive_crcs.at(l_i)));
        l_files.push_back({"MAP_INF", {l_archives[l_i].name + ".inf", sideFileText(l_keys), ""}});
    }
    const std::string l_group_cid = p_country.groupCid.empty() ? p_country.cid : p_country.groupCid;
    // Starts empty; the sizing loop below fills in its text.
    ListedFile l_version{"VERSION_INF", {"CD_VER.NAV.INF", "", ""}};
    ListedFile l_group{"GRUPPO_CID",
                       {"GRUPPO_4_CID.DAT.inf", sideFileText({{"VER", l_group_cid}}), ""}};
    std::vector<ListedFile> l_plain;
    for (const FileSpec& l_file : p_country.plainFiles) {
        l_plain.push_back({"DATA", l_file});
    }
    for (const ListedFile& l_file : l_files) {
        l_folder_usage.addFile(l_file.spec.content.size());
    }
    l_folder_usage.addFile(l_group.spec.content.size());
    // CD_VER.NAV is not in the returned list, but its size is counted in the folder's usage.
    l_folder_usage.addFile(cardVersionFile(p_country).size());
    for (const ListedFile& l_file : l_plain) {
        l_folder_usage.addFile(specSize(l_file.spec));
    }
    // The version side file counts itself: grow its own size until its text no longer changes.
    for (int l_round = 0; l_round < 8; ++l_round) {
        CardUsage l_usage = l_folder_usage;
        l_usage.addFile(l_version.spec.content.size());
        SideKeys l_keys{{"CID", p_country.cid},
                        {"VERSION", p_country.version},
                        {"RELEASE", p_country.release},
                        {"CD_NAME", p_country.name}};
        for (const auto& l_key : l_usage.keys("CID_SIZE")) {
            l_keys.push_back(l_key);
        }
        const std::string l_text = sideFileText(l_keys);
        if (l_text == l_version.spec.content) {
            break;
        }
        l_version.spec.content = l_text;
    }
    // The result lists the archive side files first, then the version side file, then the group
    // side file, then the plain files.
    l_files.push_back(l_version);
    l_files.push_back(l_group);
    l_files.insert(l_files.end(), l_plain.begin(), l_plain.end());
    return l_files;
}

void checkCountry(const Country& p_country) {
    // The CID must be exactly three ASCII digits, such as "040". The unsigned char cast keeps
    // isdigit defined for negative char values.
    if (p_country.cid.size() != 3 || !std::isdigit(static_cast<unsigned char>(p_country.cid[0])) ||
        !std::isdigit(static_cast<unsigned char>(p_country.cid[1])) ||
        !std::isdigit(static_cast<unsigned char>(p_country.cid[2]))) {
        throw Error("country '" + p_country.cid + "': the CID must be three digits");
    }
    checkText(p_country, "name", p_country.name);
    checkText(p_country, "quarter", p_country.quarter);
    checkText(p_country, "year", p_country.year);
    checkText(p_country, "date", p_country.date);
    checkText(p_country, "provider", p_country.provider);
    for (const std::vector<FileSpec>* l_files :
         {&p_country.files, &p_country.epcFiles, &p_country.phonemesFiles}) {
        for (const FileSpec& l_file : *l_files) {
            // Rejects empty names, names starting or ending with "/", and any name containing
            // "..", so every entry stays under the CID folder.
            if (l_file.name.empty() || l_file.name.front() == '/' || l_file.name.back() == '/' ||
                l_file.name.find("..") != std::string::npos) {
                throw Error("country " + p_country.cid + ": bad file name '" + l_file.name + "'");
            }
        }
    }
    for (const FileSpec& l_file : p_country.plainFiles) {
        if (l_file.name.empty() || l_file.name.find('/') != std::string::npos) {
            throw Error("country " + p_country.cid + ": the plain file '" + l_file.name +
                        "' must be a name without a folder (the plugin copies it flat)");
        }
        if (hasArchiveExtension(l_file.name)) {
            throw Error("country " + p_country.cid + ": the plain file '" + l_file.name +
                        "' has an archive extension (.BIN), the plugin would extract it");
        }
    }
}

}  // namespace medium
