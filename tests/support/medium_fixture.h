/*
 * A map unit (map_unit_fixture.h) with an upgrade medium written file by
 * file: the main descriptor, the version file, the two shared files with
 * their checksums, and country folders; plus countries already on the card.
 * The card's block size is the device default, 4096, so the "_4" size keys
 * count.
 */
#ifndef TESTS_SUPPORT_MEDIUM_FIXTURE_H
#define TESTS_SUPPORT_MEDIUM_FIXTURE_H

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <platform/fileio.h>

#include "map_unit_fixture.h"

/* One country folder of the medium. */
struct TestCountry {
    std::string folder; /* name under "DATA/MAPPE/" */
    std::string cid;    /* the "CID" of its version side file */
    std::string version = "5";
    std::string release = "1";
    std::string size = "1000"; /* "CID_SIZE_4" */
    /* Content of "<cid>.BIN"; with_archive false leaves it out of the medium (still listed). */
    std::string archive = "archive bytes";
    bool with_archive = true;
    /* "VER" of the group side file; "" writes none and lists none. */
    std::string gruppo_ver = "=cid";
    /* "SIZE_4" of the side files of "<cid>_EPC.BIN" and "<cid>_PHONEMES.BIN"; "" for none. */
    std::string epc_size;
    std::string phonemes_size;
    bool in_version_file = true;
};

inline TestCountry Country(const std::string& p_cid, const std::string& p_version = "5",
                           const std::string& p_release = "1") {
    TestCountry l_country;
    l_country.folder = p_cid;
    l_country.cid = p_cid;
    l_country.version = p_version;
    l_country.release = p_release;
    return l_country;
}

class MediumUnitTest : public MapUnitTest {
  protected:
    static std::string CountryName(const std::string& p_cid) { return "COUNTRY " + p_cid; }

    static std::string Crc(const std::string& p_data) {
        unsigned long l_crc = crc32(0L, reinterpret_cast<const Bytef*>(p_data.data()),
                                    static_cast<uInt>(p_data.size()));
        char l_text[16];
        std::snprintf(l_text, sizeof(l_text), "%08lX", l_crc);
        return l_text;
    }

    /* A file and its side file with the right checksum. */
    void WriteWithCrc(const std::string& p_unit_path, const std::string& p_data) {
        WriteUnitFile(p_unit_path, p_data);
        WriteUnitFile(p_unit_path + ".inf", "CRC=" + Crc(p_data) + "\n");
    }

    /* The whole medium: main descriptor, version file, shared files and the countries. */
    void WriteMedium(const std::vector<TestCountry>& p_countries) {
        const std::string l_mappe = "/bd0/DATA/MAPPE/";
        WriteUnitFile(l_mappe + "DESCRI.DAT",
                      "CURR_VERS_NAVI,x,\\DATA\\MAPPE\\CURR_VERS_NAVI.TXT,y,z\n"
                      "DVD_VER,x,\\DATA\\MAPPE\\DVD_VER.NAV,y,z\n"
                      "DB_DOWNLOAD,x,\\DATA\\MAPPE\\db_dwnl_gl.out,y,z\n"
                      "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_ROOT.DAT,y,z\n");
        WriteUnitFile(l_mappe + "DVD_VER.NAV", "VERSION=5\n");
        WriteWithCrc(l_mappe + "db_dwnl_gl.out", "download database");
        WriteWithCrc(l_mappe + "GRUPPO_4_ROOT.DAT", "group file");
        std::string l_versions;
        for (const TestCountry& l_country : p_countries) {
            if (l_country.in_version_file) {
                l_versions += "CID:" + l_country.cid + ",a,b,2,2009,\"10/2009\",\"" +
                              CountryName(l_country.cid) + "\",\"P\"\n";
            }
            WriteCountry(l_country);
        }
        WriteUnitFile(l_mappe + "CURR_VERS_NAVI.TXT", l_versions);
    }

    void WriteCountry(const TestCountry& p_country) {
        const std::string l_folder = "/bd0/DATA/MAPPE/" + p_country.folder + "/";
        const std::string l_relative = "\\DATA\\MAPPE\\" + p_country.folder + "\\";
        std::string l_descriptor = "CD_VER,x," + l_relative + "CD_VER.NAV.INF,y,z\n";
        WriteUnitFile(l_folder + "CD_VER.NAV.INF",
                      "CID=" + p_country.cid + "\nVERSION=" + p_country.version + "\nRELEASE=" +
                          p_country.release + "\nCID_SIZE_4=" + p_country.size + "\n");
        if (!p_country.gruppo_ver.empty()) {
            l_descriptor += "GRUPPO,x," + l_relative + "GRUPPO_4_CID.DAT.inf,y,z\n";
            std::string l_ver =
                p_country.gruppo_ver == "=cid" ? p_country.cid : p_country.gruppo_ver;
            WriteUnitFile(l_folder + "GRUPPO_4_CID.DAT.inf", "VER=" + l_ver + "\n");
        }
        l_descriptor += "BIN,x," + l_relative + p_country.cid + ".BIN,y,z\n";
        if (p_country.with_archive) {
            WriteUnitFile(l_folder + p_country.cid + ".BIN", p_country.archive);
        }
        if (!p_country.epc_size.empty()) {
            WriteUnitFile(l_folder + p_country.cid + "_EPC.BIN.inf",
                          "SIZE_4=" + p_country.epc_size + "\n");
        }
        if (!p_country.phonemes_size.empty()) {
            WriteUnitFile(l_folder + p_country.cid + "_PHONEMES.BIN.inf",
                          "SIZE_4=" + p_country.phonemes_size + "\n");
        }
        WriteUnitFile(l_folder + "DESCRI.DAT", l_descriptor);
    }

    /* A country installed on the card; p_epc_size "" writes no side file of its other file. */
    void WriteCardCountry(const std::string& p_cid, const std::string& p_version,
                          const std::string& p_release, const std::string& p_size = "100",
                          const std::string& p_epc_size = "") {
        const std::string l_folder = "/sdhc:0/MAPPE/" + p_cid + "/";
        WriteUnitFile(l_folder + "CD_VER.NAV.INF", "VERSION=" + p_version + "\nRELEASE=" +
                                                       p_release + "\nCID_SIZE_4=" + p_size + "\n");
        if (!p_epc_size.empty()) {
            WriteUnitFile(l_folder + p_cid + "_EPC.BIN.inf", "SIZE_4=" + p_epc_size + "\n");
        }
    }

    /* The plugin as the manager has it before step 1: created, upgrade type asked. */
    C_MAP_UPG_PLUGIN* StartPlugin() {
        C_MAP_UPG_PLUGIN* l_plugin = CreatePlugin();
        if (l_plugin != nullptr) {
            l_plugin->GetUpgradeType();
        }
        host::clearSyslog();
        return l_plugin;
    }

    /* Identifiers of the plugin's list, in order. */
    static std::vector<std::string> ListedCids(C_MAP_UPG_PLUGIN* p_plugin) {
        std::vector<std::string> l_cids;
        for (int i = 0; i < p_plugin->GetNumberOfCIDIntoTheList(); i++) {
            l_cids.push_back(Text(p_plugin->GetCIDElement(i)->s_cid));
        }
        return l_cids;
    }

    /* Subfolders of the medium's "DATA/MAPPE/" in the order the file system gives them. */
    std::vector<std::string> MediumFolderOrder() {
        std::vector<std::string> l_names;
        DIR* l_dir = fsOpendir("/bd0/DATA/MAPPE/");
        if (l_dir == nullptr) {
            return l_names;
        }
        while (struct dirent* l_entry = readdir(l_dir)) {
            std::string l_name = l_entry->d_name;
            if (l_name != "." && l_name != ".." && l_name.find('.') == std::string::npos) {
                l_names.push_back(l_name);
            }
        }
        closedir(l_dir);
        return l_names;
    }
};

#endif /* TESTS_SUPPORT_MEDIUM_FIXTURE_H */
