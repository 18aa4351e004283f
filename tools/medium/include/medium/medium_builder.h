/*
 * Upgrade media and cards of the simulated unit, built from a plain C++
 * description, for tests, the bench program and mapupg-mkmedium.
 *
 * A medium folder built here is what the plugin reads from "/bd0/":
 *
 *   UpgPlugin.out, UpgPlugin.out.inf          the module and its VER, SUBVER, CRC
 *   DATA/MAPPE/DESCRI.DAT                     main descriptor (shared files, version files)
 *   DATA/MAPPE/CURR_VERS_NAVI.TXT             one line per country
 *   DATA/MAPPE/DVD_VER.NAV or CD_VER.NAV      the medium's version file (gives the type)
 *   DATA/MAPPE/GRUPPO_4_ROOT.DAT[.inf]        group file, VER and CRC
 *   DATA/MAPPE/db_dwnl_gl.out[.inf]           download database, VER and CRC
 *   DATA/MAPPE/ICON_BRANDS/ICON_BRANDS        icon-brand sizes; the icon files beside it
 *   DATA/MAPPE/<folder>/DESCRI.DAT            the country's descriptor
 *   DATA/MAPPE/<folder>/<cid>.BIN[.inf]       ustar tar.gz, entries under "<cid>/"
 *   DATA/MAPPE/<folder>/<cid>_EPC.BIN[.inf], <cid>_PHONEMES.BIN[.inf]   when given
 *   DATA/MAPPE/<folder>/CD_VER.NAV.INF        CID, VERSION, RELEASE, CD_NAME, CID_SIZE*
 *   DATA/MAPPE/<folder>/GRUPPO_4_CID.DAT.inf  VER (the CID the group data is for)
 *   DATA/MAPPE/<folder>/<plain files>
 *
 * Side files are "KEY=VALUE" lines; sizes are given for the block sizes 4,
 * 8, 16 and 32 KiB (each file rounded up to whole blocks, one block per
 * folder) and as exact bytes under the generic key. The README's section
 * on the medium source format describes every file and key.
 *
 * Errors of the host file system (a folder that cannot be written, a source
 * file that cannot be read) and descriptions that cannot be built (a CID that
 * is not three digits, a plain file named like an archive) throw
 * medium::Error. Nothing here waits on anything but the host file system.
 */
#ifndef TOOLS_MEDIUM_MEDIUM_BUILDER_H
#define TOOLS_MEDIUM_MEDIUM_BUILDER_H

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace medium {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/* One file: its path relative to its folder ("ROADS/A.DAT") and its bytes,
 * taken from `source` (a host file, read while building; for large media)
 * when that is set, from `content` otherwise. */
struct FileSpec {
    std::string name;
    std::string content;
    std::string source;
};

enum class UpgradeType {
    ModuleCountry, /* the medium's version file is "CD_VER.NAV" (0x10001) */
    ListCountry,   /* it is "DVD_VER.NAV" (0x20001) */
};

struct Country {
    std::string cid; /* three digits, "040" */
    std::string name;
    /* Texts as they go into the side file, so "5a" can be described too. */
    std::string version = "1";
    std::string release = "0";
    std::string quarter = "1";
    std::string year = "2026";
    std::string date = "01/2026"; /* delivery date */
    std::string provider = "MAPWORKS";
    /* Archive "<cid>.BIN"; each name is inside the country folder. */
    std::vector<FileSpec> files;
    /* Archives "<cid>_EPC.BIN" and "<cid>_PHONEMES.BIN", written only when not empty;
     * they install into the country folder too and count as its other files. */
    std::vector<FileSpec> epcFiles;
    std::vector<FileSpec> phonemesFiles;
    /* Listed in the country's descriptor and copied as they are. */
    std::vector<FileSpec> plainFiles;
    /* "VER" of the group side file; empty: the country's own CID (valid). */
    std::string groupCid;
    /* Folder under "DATA/MAPPE/"; empty: the CID. */
    std::string folder;
};

/* "GRUPPO_4_ROOT.DAT" or "db_dwnl_gl.out" with its "VER". */
struct SharedFile {
    std::string version = "1";
    std::string content;
};

struct Medium {
    UpgradeType type = UpgradeType::ListCountry;
    std::vector<Country> countries; /* in this order in the files */
    SharedFile gruppo{"1", "GRUPPO 4 ROOT\n"};
    SharedFile dbDownload{"1", "DOWNLOAD DATABASE\n"};
    /* Icon-brand files; on a card they land in "MAPPE/". */
    std::vector<FileSpec> iconBrands;
    /* Host path of the module copied as "UpgPlugin.out"; empty: a small stand-in file. */
    std::string pluginModule;
    std::string pluginVersion = "100";    /* "VER" of UpgPlugin.out.inf */
    std::string pluginSubVersion = "1.0"; /* "SUBVER" */
};

/* Called while building: what is being written, bytes done, bytes in all. */
using Progress =
    std::function<void(const std::string& p_what, std::uint64_t p_done, std::uint64_t p_total)>;

/* Writes the complete medium into p_folder (created; files of the same names
 * are replaced, nothing else is removed). */
void buildMedium(const Medium& p_medium, const std::string& p_folder,
                 const Progress& p_progress = nullptr);

/* Writes into p_folder (a card's cartography directory, "/sdhc:0/") what an
 * upgrade from p_installed leaves: "MAPPE/<cid>/" per country with its
 * archives' files, its plain files, its side files and its "CD_VER.NAV";
 * the shared files and their side files; the icon brands in "MAPPE/" and the
 * folder "MAPPE/ICON_BRANDS/"; "CD_VER.NAV" of the last country. */
void buildCard(const Medium& p_installed, const std::string& p_folder);

/* Continent of a medium or card holding these country folders (0: none);
 * 031 is 4 for the name "CHILE", 13 otherwise. */
int continentOf(const Medium& p_medium);
/* Continent of one country folder "MAPPE/<p_folder>" (0: a folder of no
 * continent); p_name is the country's name, which decides for 031. */
int continentOfFolder(const std::string& p_folder, const std::string& p_name);

/* Where the builder puts things, relative to the medium folder. */
std::string countryFolder(const Country& p_country);   /* "DATA/MAPPE/040" */
std::string archivePath(const Country& p_country);     /* "DATA/MAPPE/040/040.BIN" */
std::string versionSideFile(const Country& p_country); /* ".../CD_VER.NAV.INF" */
std::string groupSideFile(const Country& p_country);   /* ".../GRUPPO_4_CID.DAT.inf" */
extern const char* const kMainDescriptor;              /* "DATA/MAPPE/DESCRI.DAT" */
extern const char* const kVersionFile;                 /* "DATA/MAPPE/CURR_VERS_NAVI.TXT" */
extern const char* const kGruppoPath;                  /* "DATA/MAPPE/GRUPPO_4_ROOT.DAT" */
extern const char* const kDbDownloadPath;              /* "DATA/MAPPE/db_dwnl_gl.out" */
extern const char* const kIconBrandsSizeFile;          /* "DATA/MAPPE/ICON_BRANDS/ICON_BRANDS" */

/* The six lines of a country's "CD_VER.NAV" as the plugin writes them. */
std::string cardVersionFile(const Country& p_country);

/* A small sample: three countries of continent 1 with a few files each. */
Medium sampleMedium();
/* The same countries one version older (the first left out), older shared
 * files: a card to upgrade with sampleMedium(). */
Medium olderInstallation(const Medium& p_medium);

/*
 * Damage for the tests of bad media, on files of a built folder (host paths).
 * With them and the description: a missing archive is archivePath() removed,
 * an empty one truncateFile(archivePath()); a bad checksum is setKey() of
 * "CRC" in the file's ".inf"; "VERSION=5a" is Country::version; a country
 * missing from the version file is removeLines(kVersionFile, "CID:040");
 * group data of another CID is Country::groupCid; a medium without
 * "DATA/MAPPE/" is that folder removed.
 */
void setKey(const std::string& p_side_file, const std::string& p_key, const std::string& p_value);
void removeKey(const std::string& p_side_file, const std::string& p_key);
/* Removes the lines that begin with p_start ("CID:040" from the version file). */
void removeLines(const std::string& p_file, const std::string& p_start);
void truncateFile(const std::string& p_file);

}  // namespace medium

#endif  // TOOLS_MEDIUM_MEDIUM_BUILDER_H
