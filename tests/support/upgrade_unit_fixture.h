/*
 * A unit ready for the upgrade step: a medium with shared files and
 * countries (each a tar.gz archive of its folder plus a side file), a card
 * with older countries, and the map plugin with the host operations the
 * compatibility step would have looked up. Short tick (see temp_unit.h).
 */
#ifndef TESTS_SUPPORT_UPGRADE_UNIT_FIXTURE_H
#define TESTS_SUPPORT_UPGRADE_UNIT_FIXTURE_H

#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <host/C_BCM_UPGRADE.h>
#include <host/nav_build_dest.h>
#include <platform/symtab.h>

#include "file_call_hooks.h"
#include "map_unit_fixture.h"
#include "tar_writer.h"

class UpgradeUnitTest : public MapUnitTest {
  protected:
    /* One country of the medium. */
    struct MediumCountry {
        std::string cid;
        std::string name;
        std::map<std::string, std::string> files; /* inside the country folder */
    };

    void SetUp() override {
        MapUnitTest::SetUp();
        WriteUnitFile("/bd0/UpgPlugin.out", "module");
        MakeUnitDir("/sdhc:0/MAPPE");
        SetMediumSharedFile("GRUPPO_4_ROOT.DAT", "group v12", 12);
        SetMediumSharedFile("db_dwnl_gl.out", "download v12", 12);
        m_main_lines = {
            "CURR_VERS_NAVI,x,\\DATA\\MAPPE\\CURR_VERS_NAVI.TXT,y,z\n",
            "DVD_VER,x,\\DATA\\MAPPE\\DVD_VER.NAV,y,z\n",
            "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_ROOT.DAT,y,z\n",
            "GRUPPO_ROOT,x,\\DATA\\MAPPE\\GRUPPO_4_ROOT.DAT.inf,y,z\n",
            "DB_DOWNLOAD,x,\\DATA\\MAPPE\\db_dwnl_gl.out,y,z\n",
            "DB_DOWNLOAD,x,\\DATA\\MAPPE\\db_dwnl_gl.out.inf,y,z\n",
        };
        WriteUnitFile("/bd0/DATA/MAPPE/DVD_VER.NAV", "DVD\n");
        WriteMainDescriptor();
    }

    void TearDown() override {
        /* No monitor may outlive the plugin. */
        if (C_MAP_UPG_PLUGIN::m_pInstance != nullptr) {
            C_MAP_UPG_PLUGIN::m_pInstance->WaitSpaceMonitorEnd();
        }
        file_call_hooks::Reset();
        platform::setSyncHook(nullptr);
        MapUnitTest::TearDown();
    }

    static std::string Crc(const std::string& p_data) {
        unsigned long l_crc = crc32(0L, reinterpret_cast<const Bytef*>(p_data.data()),
                                    static_cast<uInt>(p_data.size()));
        char l_text[16];
        std::snprintf(l_text, sizeof(l_text), "%08lx", l_crc);
        return l_text;
    }

    /* Side file of a shared file: its checksum (of p_crc_of, the data by default) and version. */
    static std::string SideFile(const std::string& p_data, int p_version) {
        return "CRC=" + Crc(p_data) + "\nVER=" + std::to_string(p_version) + "\n";
    }

    void SetMediumSharedFile(const std::string& p_name, const std::string& p_data, int p_version) {
        WriteUnitFile("/bd0/DATA/MAPPE/" + p_name, p_data);
        WriteUnitFile("/bd0/DATA/MAPPE/" + p_name + ".inf", SideFile(p_data, p_version));
    }

    void SetCardSharedFile(const std::string& p_name, const std::string& p_data, int p_version) {
        WriteUnitFile("/sdhc:0/" + p_name, p_data);
        WriteUnitFile("/sdhc:0/" + p_name + ".inf", SideFile(p_data, p_version));
    }

    void AddMainLine(const std::string& p_line) {
        m_main_lines.push_back(p_line);
        WriteMainDescriptor();
    }

    void WriteMainDescriptor() {
        std::string l_text;
        for (const std::string& l_line : m_main_lines) l_text += l_line;
        WriteUnitFile("/bd0/DATA/MAPPE/DESCRI.DAT", l_text);
    }

    /* Files of a country folder, named and filled after the identifier. */
    static std::map<std::string, std::string> CountryFiles(const std::string& p_cid,
                                                           size_t p_bytes = 3000) {
        return {{"ROADS.DAT", tarw::noise(p_bytes, std::stoul(p_cid))},
                {"NAMES.DAT", "names of " + p_cid + "\n"}};
    }

    static std::string Archive(const MediumCountry& p_country) {
        tarw::Writer l_tar;
        l_tar.dir(p_country.cid + "/");
        for (const auto& l_file : p_country.files) {
            l_tar.file(p_country.cid + "/" + l_file.first, l_file.second);
        }
        return tarw::gzip(l_tar.finish());
    }

    /* The medium's copy of a country: archive, side file, descriptor and version line. */
    void AddMediumCountry(const std::string& p_cid, const std::string& p_name) {
        MediumCountry l_country{p_cid, p_name, CountryFiles(p_cid)};
        const std::string l_folder = "/bd0/DATA/MAPPE/" + p_cid + "/";
        WriteUnitFile(l_folder + p_cid + ".BIN", Archive(l_country));
        WriteUnitFile(l_folder + p_cid + ".BIN.inf", "SIZE=1\n");
        WriteUnitFile(l_folder + "DESCRI.DAT", "COUNTRY,x,\\DATA\\MAPPE\\" + p_cid + "\\" + p_cid +
                                                   ".BIN,y,z\n" + "COUNTRY,x,\\DATA\\MAPPE\\" +
                                                   p_cid + "\\" + p_cid + ".BIN.inf,y,z\n");
        m_version_lines += "CID:" + p_cid + ",a,b,2,2009,\"10/2009\",\"" + p_name + "\",\"PROV\"\n";
        WriteUnitFile("/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT", m_version_lines);
        m_countries.push_back(l_country);
    }

    /* An older copy of a country on the card. */
    void AddCardCountry(const std::string& p_cid) {
        WriteUnitFile("/sdhc:0/MAPPE/" + p_cid + "/OLD.DAT", "old data of " + p_cid + "\n");
        WriteUnitFile("/sdhc:0/MAPPE/" + p_cid + "/CD_VER.NAV", "CID:" + p_cid + "\nOLD\n");
    }

    /* The six lines of "CD_VER.NAV" for a country of the medium. */
    static std::string CdVerNav(const std::string& p_cid, const std::string& p_name) {
        return "CID:" + p_cid + "\nCD_NAME:" + p_name +
               "\nCD_PROVIDER:PROV\nDATA_MAPPE:10/2009\nQUARTER:2\nYEAR:2009\n";
    }

    /* The plugin as the manager creates it, with what the compatibility step looks up. */
    C_MAP_UPG_PLUGIN* StartPlugin() {
        m_plugin = CreatePlugin();
        if (m_plugin == nullptr) return nullptr;
        m_tree = m_plugin->GetCartoTree();
        m_plugin->GetUpgradeType();
        m_tree->SetMapPlgin_DVD_CurrVersNavi(CMMString("/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT"));
        m_plugin->m_addr_NAV_START_UPGRADE =
            m_plugin->GetAddrSymbol("_ZN20C_BCM_NAV_BUILD_DEST12StartUpgradeENS_14t_upgrade_typeE");
        m_plugin->m_addr_NAV_STOP_UPGRADE =
            m_plugin->GetAddrSymbol("_ZN20C_BCM_NAV_BUILD_DEST11StopUpgradeEv");
        m_plugin->m_nav_build_dest = C_BCM_NAV_BUILD_DEST_Instance();
        m_plugin->m_addr_BCM_WANT_TO_REBOOT =
            m_plugin->GetAddrSymbol("_ZN13C_BCM_UPGRADE24PluginWantToRebootSystemEv");
        char* l_value = nullptr;
        if (symFindByName(sysSymTbl, "dosFsVolumeReadOnlySet", &l_value, nullptr) == 0) {
            m_plugin->m_addr_VOLUME_READ_ONLY_SET = l_value;
        }
        return m_plugin;
    }

    /* A medium with the one country "001" named "ALPHA", the plugin started, the system log empty.
     */
    void StartWithOneCountry() {
        AddMediumCountry("001", "ALPHA");
        ASSERT_NE(StartPlugin(), nullptr);
        host::clearSyslog();
    }

    /* Selects a country of the medium, as the manager's push of the user's choice does. */
    t_plugin_cid_element* Select(const std::string& p_cid, long long p_size,
                                 long long p_old_size = 0) {
        t_plugin_cid_element l_entry;
        l_entry.s_cid = p_cid.c_str();
        for (const MediumCountry& l_country : m_countries) {
            if (l_country.cid == p_cid) l_entry.s_name = l_country.name.c_str();
        }
        l_entry.s_quarter = "2";
        l_entry.s_year = "2009";
        l_entry.ll_size = p_size;
        l_entry.ll_old_size = p_old_size;
        l_entry.b_selected = true;
        m_plugin->m_cid_list.Add(l_entry);
        return m_plugin->m_cid_list.GetPtr(m_plugin->m_cid_list.GetSize() - 1);
    }

    /* The country folder on the card holds exactly the medium's files and its version file. */
    void ExpectInstalled(const std::string& p_cid) {
        for (const MediumCountry& l_country : m_countries) {
            if (l_country.cid != p_cid) continue;
            const std::string l_folder = "/sdhc:0/MAPPE/" + p_cid + "/";
            /* Files by name with the checksum of their content. */
            std::map<std::string, std::string> l_expected;
            for (const auto& l_file : l_country.files)
                l_expected[l_file.first] = Crc(l_file.second);
            l_expected[p_cid + ".BIN.inf"] = Crc("SIZE=1\n");
            l_expected["CD_VER.NAV"] = Crc(CdVerNav(p_cid, l_country.name));
            std::map<std::string, std::string> l_found;
            for (const auto& l_entry : std::filesystem::directory_iterator(HostPath(l_folder))) {
                l_found[l_entry.path().filename().string()] =
                    Crc(temp_unit::ReadHostFile(l_entry.path()));
            }
            EXPECT_EQ(l_found, l_expected) << p_cid;
            return;
        }
        ADD_FAILURE() << "no such country on the medium: " << p_cid;
    }

    /* Everything the plugin logged to its files under "/SYSTEM_TMP_DATA". */
    std::string StepLog() {
        std::string l_all;
        for (const auto& l_entry :
             std::filesystem::recursive_directory_iterator(HostPath("/SYSTEM_TMP_DATA/spy"))) {
            if (l_entry.is_regular_file()) l_all += temp_unit::ReadHostFile(l_entry.path());
        }
        return l_all;
    }

    size_t StepLogCount(const std::string& p_text) {
        std::string l_log = StepLog();
        size_t l_count = 0;
        for (size_t l_pos = l_log.find(p_text); l_pos != std::string::npos;
             l_pos = l_log.find(p_text, l_pos + 1)) {
            l_count++;
        }
        return l_count;
    }

    std::vector<int> UpgradeResults() {
        std::vector<int> l_results;
        for (const host::Call& l_call : host::calls(host::Op::ResultOfUpgrade)) {
            l_results.push_back(static_cast<int>(l_call.a));
        }
        return l_results;
    }

    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
    C_MAP_UPG_CARTOTREE* m_tree = nullptr;
    std::vector<std::string> m_main_lines;
    std::string m_version_lines;
    std::vector<MediumCountry> m_countries;
};

#endif /* TESTS_SUPPORT_UPGRADE_UNIT_FIXTURE_H */
