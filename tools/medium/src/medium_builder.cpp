/*
 * Builds a medium folder and a card folder from a Medium description. buildMedium first validates
 * with checkMedium and totals the payload bytes for the progress Tracker. It then writes the
 * plugin module and its side file, the version file, the shared files, the icon-brand files and
 * each country folder, adding one descriptor line per listed file, and writes the main descriptor
 * last. buildCard writes the same content in the card's layout. It rebuilds each country's
 * archives in a temporary folder only to get the CRCs its side files need.
 */
#include <medium/medium_builder.h>

#include <stdlib.h>

#include <set>

#include "card_usage.h"
#include "country_files.h"
#include "host_files.h"
#include "side_file.h"

namespace fs = std::filesystem;

namespace medium {

const char* const kMainDescriptor = "DATA/MAPPE/DESCRI.DAT";
const char* const kVersionFile = "DATA/MAPPE/CURR_VERS_NAVI.TXT";
const char* const kGruppoPath = "DATA/MAPPE/GRUPPO_4_ROOT.DAT";
const char* const kDbDownloadPath = "DATA/MAPPE/db_dwnl_gl.out";
const char* const kIconBrandsSizeFile = "DATA/MAPPE/ICON_BRANDS/ICON_BRANDS";

namespace {

const char* const kMappe = "DATA/MAPPE";
const char* const kIconBrandsFolder = "DATA/MAPPE/ICON_BRANDS";
const char* const kGruppo = "GRUPPO_4_ROOT.DAT";
const char* const kDbDownload = "db_dwnl_gl.out";

/* Sums what has been written for the progress callback. */
class Tracker {
  public:
    // Keeps a reference to p_progress, so the callback must outlive the tracker; an empty callback
    // turns reporting off.
    Tracker(const Progress& p_progress, std::uint64_t p_total)
        : m_progress(p_progress), m_total(p_total) {}

    void done(const std::string& p_what, std::uint64_t p_bytes) {
        // Each item must reach done exactly once for the running total to end at m_total.
        m_done += p_bytes;
        report(p_what, m_done);
    }
    /* Reports partial progress inside an item that will add p_bytes when done. */
    void partial(const std::string& p_what, std::uint64_t p_bytes) {
        // m_done is left as it is: with 1000 bytes done and an archive at 300, this reports 1300,
        // and the later done(…, 300) reports the same 1300.
        report(p_what, m_done + p_bytes);
    }

  private:
    void report(const std::string& p_what, std::uint64_t p_done) {
        if (m_progress) {
            m_progress(p_what, p_done, m_total);
        }
    }

    const Progress& m_progress;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
};

/* Descriptor path of a file of the medium: backslashes, from the drive's root. */
std::string descriptorPath(const std::string& p_relative) {
    // "DATA/MAPPE/X.BIN" becomes "\DATA\MAPPE\X.BIN".
    std::string l_path = "\\" + p_relative;
    for (char& l_c : l_path) {
        if (l_c == '/') {
            l_c = '\\';
        }
    }
    return l_path;
}

/* One descriptor line; columns 1, 3 and 4 are read by nothing. */
std::string descriptorLine(const std::string& p_tag, const std::string& p_relative) {
    return p_tag + ",0," + descriptorPath(p_relative) + ",0,0\r\n";
}

std::string versionFileLine(const Country& p_country) {
    // Version, release, quarter and year are written bare, while date, name and provider are
    // quoted.
    return "CID:" + p_country.cid + "," + p_country.version + "," + p_country.release + "," +
           p_country.quarter + "," + p_country.year + ",\"" + p_country.date + "\",\"" +
           p_country.name + "\",\"" + p_country.provider + "\"\r\n";
}

std::string sharedSideFile(const fs::path& p_file, const SharedFile& p_shared) {
    CardUsage l_usage;
    // The SIZE keys count one file of the content's size. The CRC is read from the file at p_file,
    // which must already be written.
    l_usage.addFile(p_shared.content.size());
    SideKeys l_keys{{"VER", p_shared.version}, {"CRC", crcText(fileCrc(p_file))}};
    for (const auto& l_key : l_usage.keys("SIZE")) {
        l_keys.push_back(l_key);
    }
    return sideFileText(l_keys);
}

std::string iconBrandsSizes(const Medium& p_medium) {
    return sideFileText(usageOf(p_medium.iconBrands).keys("CID_SIZE"));
}

void checkMedium(const Medium& p_medium) {
    std::set<std::string> l_folders;
    for (const Country& l_country : p_medium.countries) {
        checkCountry(l_country);
        // Folder names are compared upper-cased, so "abc" and "ABC" count as the same folder, as
        // they would be when files are found without case.
        if (!l_folders.insert(upper(countryFolder(l_country))).second) {
            throw Error("two countries in the folder " + countryFolder(l_country));
        }
    }
    for (const FileSpec& l_icon : p_medium.iconBrands) {
        // Each icon-brand name must be a single component. It must not clash with the ICON_BRANDS
        // size file in the same folder, and it must not have an archive extension the plugin would
        // extract.
        if (l_icon.name.find('/') != std::string::npos || upper(l_icon.name) == "ICON_BRANDS" ||
            hasArchiveExtension(l_icon.name)) {
            throw Error("icon-brand file '" + l_icon.name +
                        "': a plain name, neither ICON_BRANDS nor an archive");
        }
    }
}

std::uint64_t totalBytes(const Medium& p_medium) {
    // Only payload is counted: shared contents, the plugin module, icons, archive members and
    // plain files. Descriptors, version files and side files add nothing.
    std::uint64_t l_total = p_medium.gruppo.content.size() + p_medium.dbDownload.content.size();
    if (!p_medium.pluginModule.empty()) {
        // The module's size comes from specSize, the same figure buildMedium reports after copying
        // it.
        l_total += specSize({"", "", p_medium.pluginModule});
    }
    for (const FileSpec& l_icon : p_medium.iconBrands) {
        l_total += specSize(l_icon);
    }
    for (const Country& l_country : p_medium.countries) {
        for (const CountryArchive& l_archive : archivesOf(l_country)) {
            for (const FileSpec& l_file : *l_archive.files) {
                l_total += specSize(l_file);
            }
        }
        for (const FileSpec& l_file : l_country.plainFiles) {
            l_total += specSize(l_file);
        }
    }
    return l_total;
}

/* Writes the country's archives into p_folder; their CRC-32 in archivesOf order. */
std::vector<std::uint32_t> writeArchives(const Country& p_country, const fs::path& p_folder,
                                         Tracker* p_tracker) {
    std::vector<std::uint32_t> l_crcs;
    for (const CountryArchive& l_archive : archivesOf(p_country)) {
        const fs::path l_path = p_folder / l_archive.name;
        std::uint64_t l_bytes = 0;
        // The callback keeps the latest count in l_bytes, so the archive reaches done once with
        // its final figure.
        writeArchive(p_country, l_archive, l_path, [&](std::uint64_t p_written) {
            l_bytes = p_written;
            if (p_tracker != nullptr) {
                p_tracker->partial(l_archive.name, p_written);
            }
        });
        if (p_tracker != nullptr) {
            p_tracker->done(l_archive.name, l_bytes);
        }
        // The CRC is read back from the written archive, so it covers the bytes as stored.
        l_crcs.push_back(fileCrc(l_path));
    }
    return l_crcs;
}

void buildCountry(const Country& p_country, const fs::path& p_medium, Tracker& p_tracker) {
    const std::string l_folder = countryFolder(p_country);
    const std::vector<std::uint32_t> l_crcs =
        writeArchives(p_country, p_medium / l_folder, &p_tracker);
    std::string l_descriptor;
    const std::vector<CountryArchive> l_archives = archivesOf(p_country);
    const std::vector<ListedFile> l_files = folderFiles(p_country, l_crcs);
    // Entry i of folderFiles is taken as the side file of archive i, so the first entries must
    // pair one-to-one with the archives.
    for (std::size_t l_i = 0; l_i < l_archives.size(); ++l_i) {
        // The archive comes before its side file: the plugin takes the first
        // listed file whose name begins with "<cid>.BIN".
        l_descriptor += descriptorLine("MAP_DATA", l_folder + "/" + l_archives[l_i].name);
        l_descriptor += descriptorLine(l_files[l_i].tag, l_folder + "/" + l_files[l_i].spec.name);
    }
    // The remaining entries are written and listed in their own order, after all archive pairs.
    for (std::size_t l_i = l_archives.size(); l_i < l_files.size(); ++l_i) {
        writeSpec(l_files[l_i].spec, p_medium / l_folder / l_files[l_i].spec.name);
        l_descriptor += descriptorLine(l_files[l_i].tag, l_folder + "/" + l_files[l_i].spec.name);
    }
    // The paired side files are written only after every other file of the folder.
    for (std::size_t l_i = 0; l_i < l_archives.size(); ++l_i) {
        writeSpec(l_files[l_i].spec, p_medium / l_folder / l_files[l_i].spec.name);
    }
    // Plain files were written above but reach the tracker only here, one lump per file.
    for (const FileSpec& l_file : p_country.plainFiles) {
        p_tracker.done(l_file.name, specSize(l_file));
    }
    // The folder's descriptor goes last, after every file it lists.
    writeFile(p_medium / l_folder / "DESCRI.DAT", l_descriptor);
}

/* A folder of the host's temporary directory, removed with the object. */
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string l_template = (fs::temp_directory_path() / "medium_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer;
        // l_template then names the created folder.
        if (mkdtemp(&l_template[0]) == nullptr) {
            throw Error("cannot create a temporary folder");
        }
        m_path = l_template;
    }
    ~TemporaryFolder() {
        std::error_code l_error;
        // Removal errors are ignored so that the destructor never throws.
        fs::remove_all(m_path, l_error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

}  // namespace

std::string countryFolder(const Country& p_country) {
    // Without a folder field the cid is used: cid "012" gives "DATA/MAPPE/012".
    return std::string(kMappe) + "/" +
           (p_country.folder.empty() ? p_country.cid : p_country.folder);
}

std::string archivePath(const Country& p_country) {
    return countryFolder(p_country) + "/" + p_country.cid + ".BIN";
}

std::string versionSideFile(const Country& p_country) {
    return countryFolder(p_country) + "/CD_VER.NAV.INF";
}

std::string groupSideFile(const Country& p_country) {
    return countryFolder(p_country) + "/GRUPPO_4_CID.DAT.inf";
}

std::string cardVersionFile(const Country& p_country) {
    // Lines end with LF only, unlike the CR LF of descriptor and version-file lines.
    return "CID:" + p_country.cid + "\nCD_NAME:" + p_country.name +
           "\nCD_PROVIDER:" + p_country.provider + "\nDATA_MAPPE:" + p_country.date +
           "\nQUARTER:" + p_country.quarter + "\nYEAR:" + p_country.year + "\n";
}

namespace {

// Folders in the order the unit searches them, each with its continent.
const struct {
    const char* folder;
    int continent;
} kContinents[] = {{"001", 1},  {"002", 1},  {"003", 1},  {"004", 1},  {"005", 1},  {"006", 1},
                   {"012", 1},  {"013", 1},  {"016", 1},  {"020", 1},  {"021", 1},  {"022", 1},
                   {"024", 1},  {"025", 2},  {"026", 2},  {"008", 3},  {"009", 3},  {"010", 3},
                   {"014", 3},  {"015", 3},  {"018", 3},  {"019", 3},  {"028", 3},  {"007", 4},
                   {"029", 4},  {"032", 5},  {"030", 6},  {"017", 7},  {"023", 8},  {"027", 9},
                   {"034", 10}, {"036", 11}, {"039", 12}, {"031", 13}, {"035", 14}, {"037", 15},
                   {"038", 16}, {"033", 17}};

}  // namespace

int continentOfFolder(const std::string& p_folder, const std::string& p_name) {
    // A folder missing from the table gives 0.
    for (const auto& l_row : kContinents) {
        if (p_folder == l_row.folder) {
            // For "031" the result depends on the country name: "CHILE" gives 4, any other name
            // 13.
            if (p_folder == "031") {
                return p_name == "CHILE" ? 4 : 13;
            }
            return l_row.continent;
        }
    }
    return 0;
}

int continentOf(const Medium& p_medium) {
    // The order of the table decides, not the order of the countries: countries in "007" and "001"
    // give continent 1, because the "001" row comes first. A country whose folder is not in the
    // table is never matched.
    for (const auto& l_row : kContinents) {
        for (const Country& l_country : p_medium.countries) {
            if (countryFolder(l_country) == std::string(kMappe) + "/" + l_row.folder) {
                return continentOfFolder(l_row.folder, l_country.name);
            }
        }
    }
    return 0;
}

void buildMedium(const Medium& p_medium, const std::string& p_folder, const Progress& p_progress) {
    checkMedium(p_medium);
    const fs::path l_root = p_folder;
    Tracker l_tracker(p_progress, totalBytes(p_medium));

    const fs::path l_module = l_root / "UpgPlugin.out";
    // Without a module path a short text is written as UpgPlugin.out and left out of progress,
    // just as totalBytes leaves it out.
    if (p_medium.pluginModule.empty()) {
        writeFile(l_module, "stand-in for the plugin module\n");
    } else {
        copyFile(p_medium.pluginModule, l_module);
        l_tracker.done("UpgPlugin.out", specSize({"", "", p_medium.pluginModule}));
    }
    // The side file's CRC is read from the module already written, so this must follow the copy.
    writeFile(l_root / "UpgPlugin.out.inf", sideFileText({{"VER", p_medium.pluginVersion},
                                                          {"SUBVER", p_medium.pluginSubVersion},
                                                          {"CRC", crcText(fileCrc(l_module))}}));

    std::string l_main;
    std::string l_versions;
    // One line per country, in medium order.
    for (const Country& l_country : p_medium.countries) {
        l_versions += versionFileLine(l_country);
    }
    writeFile(l_root / kVersionFile, l_versions);
    l_main += descriptorLine("CURR_VERS_NAVI", kVersionFile);

    // With no countries, DVD_VER.NAV gets empty quarter and year, and CD_VER.NAV is written empty.
    const Country* l_first = p_medium.countries.empty() ? nullptr : &p_medium.countries.front();
    // ListCountry media get DVD_VER.NAV with the first country's quarter and year; other types get
    // that country's full CD_VER.NAV.
    if (p_medium.type == UpgradeType::ListCountry) {
        writeFile(l_root / kMappe / "DVD_VER.NAV",
                  "DVD_QUARTER:" + std::string(l_first ? l_first->quarter : "") +
                      "\nDVD_YEAR:" + (l_first ? l_first->year : "") + "\n");
        l_main += descriptorLine("DVD_VER", std::string(kMappe) + "/DVD_VER.NAV");
    } else {
        writeFile(l_root / kMappe / "CD_VER.NAV", l_first ? cardVersionFile(*l_first) : "");
        l_main += descriptorLine("CD_VER", std::string(kMappe) + "/CD_VER.NAV");
    }

    const struct {
        const char* path;
        const char* tag;
        const SharedFile& file;
    } l_shared[] = {{kGruppoPath, "GRUPPO_ROOT", p_medium.gruppo},
                    {kDbDownloadPath, "DB_DOWNLOAD", p_medium.dbDownload}};
    for (const auto& l_file : l_shared) {
        // The file goes before its .inf because sharedSideFile takes the CRC from the written
        // file.
        writeFile(l_root / l_file.path, l_file.file.content);
        writeFile(l_root / (std::string(l_file.path) + ".inf"),
                  sharedSideFile(l_root / l_file.path, l_file.file));
        // The file before its side file: the plugin takes the first name that begins with it.
        l_main += descriptorLine(l_file.tag, l_file.path);
        l_main += descriptorLine(l_file.tag, std::string(l_file.path) + ".inf");
        l_tracker.done(l_file.path, l_file.file.content.size());
    }

    // The sizes file is written but gets no descriptor line; only the icons below are listed.
    writeFile(l_root / kIconBrandsSizeFile, iconBrandsSizes(p_medium));
    for (const FileSpec& l_icon : p_medium.iconBrands) {
        const std::string l_path = std::string(kIconBrandsFolder) + "/" + l_icon.name;
        writeSpec(l_icon, l_root / l_path);
        l_main += descriptorLine("ICON_BRANDS", l_path);
        l_tracker.done(l_icon.name, specSize(l_icon));
    }

    // Each country gets its own DESCRI.DAT, and l_main gains no lines for countries.
    for (const Country& l_country : p_medium.countries) {
        buildCountry(l_country, l_root, l_tracker);
    }
    writeFile(l_root / kMainDescriptor, l_main);
}

// Builds the card layout. Shared files go at the root and icon-brand files directly in MAPPE. Each
// country goes in MAPPE/<cid> whatever its folder field, with the archive members unpacked instead
// of the archives. Nothing is reported to a progress callback.
void buildCard(const Medium& p_installed, const std::string& p_folder) {
    checkMedium(p_installed);
    const fs::path l_root = p_folder;
    const fs::path l_mappe = l_root / "MAPPE";
    std::error_code l_error;
    fs::create_directories(l_mappe / "ICON_BRANDS", l_error);
    if (l_error) {
        throw Error("cannot create " + (l_mappe / "ICON_BRANDS").string() + ": " +
                    l_error.message());
    }
    const struct {
        const char* name;
        const SharedFile& file;
    } l_shared[] = {{kGruppo, p_installed.gruppo}, {kDbDownload, p_installed.dbDownload}};
    for (const auto& l_file : l_shared) {
        writeFile(l_root / l_file.name, l_file.file.content);
        writeFile(l_root / (std::string(l_file.name) + ".inf"),
                  sharedSideFile(l_root / l_file.name, l_file.file));
    }
    for (const FileSpec& l_icon : p_installed.iconBrands) {
        writeSpec(l_icon, l_mappe / l_icon.name);
    }
    TemporaryFolder l_archives;
    for (const Country& l_country : p_installed.countries) {
        const fs::path l_folder = l_mappe / l_country.cid;
        fs::create_directories(l_folder, l_error);
        // The side files carry the CRC of the archives, so they are built once more.
        const std::vector<std::uint32_t> l_crcs =
            writeArchives(l_country, l_archives.path() / l_country.cid, nullptr);
        for (const CountryArchive& l_archive : archivesOf(l_country)) {
            for (const FileSpec& l_file : *l_archive.files) {
                writeSpec(l_file, l_folder / l_file.name);
            }
        }
        // folderFiles gives the side files, carrying these CRCs, and the plain files.
        for (const ListedFile& l_file : folderFiles(l_country, l_crcs)) {
            writeSpec(l_file.spec, l_folder / l_file.spec.name);
        }
        writeFile(l_folder / "CD_VER.NAV", cardVersionFile(l_country));
    }
    if (!p_installed.countries.empty()) {
        // The root CD_VER.NAV describes the last country, while buildMedium uses the first.
        writeFile(l_root / "CD_VER.NAV", cardVersionFile(p_installed.countries.back()));
    }
}

}  // namespace medium
