/*
 * The countries offered to the host: the rule that adds a country of the
 * medium, reading the chosen entry, and the host's selection.
 */
#include <string.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <host/systool.h>
#include <platform/kernel.h>

#include "C_MAP_UPG_PLUGIN.h"
#include "plugin_internal.h"

namespace {

const char* const k_plugin = "C_MAP_UPG_PLUGIN";
const char* const k_add = "AddThisCIDInfoToTheList";
const char k_version_side_file[] = "CD_VER.NAV.INF";

/* The card's cartography directory as the storage service names it now. */
CMMString CartographyDir() {
    C_FS_STORAGE_ENTITY l_volume;
    C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    return l_volume.GetName();
}

}  // namespace

int C_MAP_UPG_PLUGIN::AddThisCIDInfoToTheList(const CMMString& p_cid,
                                              CMMArray<t_upg_descri_dat_elt> p_list) {
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : for CID ('%s')", k_add, p_cid.GetBuffer());
    /* Both are there whenever the scan runs; a direct call without them adds nothing. */
    if (m_cartotree == nullptr || m_bcm == nullptr) {
        return -1;
    }
    if (m_cartotree->CheckGruppoValidityFile(p_cid, p_list) == -1) {
        m_gruppo_valid = false;
        return -1;
    }

    CMMString l_name, l_quarter, l_year, l_date, l_provider;
    if (GetCIDValuesFromDVD(p_cid, l_name, l_quarter, l_year, l_date, l_provider) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Error during extraction of values", k_add);
        return -1;
    }

    UpgradePluginLog(
        "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckUpgDescriRelativeFile", k_add);
    int l_index = -1;
    if (m_cartotree->CheckUpgDescriRelativeFile(p_list, k_version_side_file,
                                                (int)strlen(k_version_side_file), &l_index) == -1) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckUpgDescriRelativeFile FAILED",
            k_add);
        return -1;
    }

    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : STEP 2", k_add);
    CMMString l_media_file =
        m_cartotree->GetMediaCartoDrive() + p_list.GetPtr(l_index)->m_relative_path;
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : STEP 2 fileName=%s", k_add,
                     l_media_file.GetBuffer());
    t_plugin_cid_element l_cid;
    if (m_bcm->GetValueInFile(l_media_file, CMMString("VERSION"), l_cid.s_version) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Error during reading '%s', field 'VERSION'",
                         k_add, l_media_file.GetBuffer());
        return -1;
    }
    if (m_bcm->GetValueInFile(l_media_file, CMMString("RELEASE"), l_cid.s_release) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Error during reading '%s', field 'RELEASE'",
                         k_add, l_media_file.GetBuffer());
        return -1;
    }
    CMMString l_size;
    if (GetCIDSize(l_media_file, l_size) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Error during reading '%s', field 'CID_SIZE'",
                         k_add, l_media_file.GetBuffer());
        return -1;
    }

    /* The other files of a country sit beside its archive: "<folder>/<cid>_EPC.BIN", ... */
    CMMString l_card_base = m_sd_device_name + "MAPPE/" + p_cid + "/" + p_cid;
    UpgradePluginLog("(%s) %s() : relative path on device: '%s' ", k_plugin, k_add,
                     l_card_base.GetBuffer());
    CMMString l_card_epc, l_card_phonemes, l_card_third;
    int l_result = GetOtherSize(l_card_base, l_card_epc, l_card_phonemes, l_card_third);
    if (l_result != 0) {
        return l_result;
    }

    int l_slash = l_media_file.FindReverse('/');
    if (l_slash < 0) {
        UpgradePluginLog("[ERROR] - (%s) %s() : Cant retreive prefix '%c' from path: '%s' ",
                         k_plugin, k_add, '/', l_media_file.GetBuffer());
        return -1;
    }
    CMMString l_media_base = l_media_file.Before(l_slash) + "/" + p_cid;
    UpgradePluginLog("(%s) %s() : relative path on media : '%s' ", k_plugin, k_add,
                     l_media_base.GetBuffer());
    CMMString l_media_epc, l_media_phonemes, l_media_third;
    l_result = GetOtherSize(l_media_base, l_media_epc, l_media_phonemes, l_media_third);
    if (l_result != 0) {
        return l_result;
    }

    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : STEP 3", k_add);
    l_cid.s_name = l_name;
    l_cid.s_cid = p_cid;
    l_cid.s_quarter = l_quarter;
    l_cid.s_year = l_year;
    long long l_other = 0;
    ComputeOtherSize(l_other, l_media_epc, l_media_phonemes, l_media_third);
    l_cid.ll_size = (long long)SizeFromText(l_size) + l_other;
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Other size on Media =%lld ", k_add, l_other);
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : l_cid.ll_size=%lld ", k_add, l_cid.ll_size);

    /* A country the card lacks has no side file there: empty texts and no size of its own. */
    CMMString l_card_file = CartographyDir() + "MAPPE/" + p_cid + "/" + k_version_side_file;
    m_bcm->GetValueInFile(l_card_file, CMMString("VERSION"), l_cid.s_old_version);
    m_bcm->GetValueInFile(l_card_file, CMMString("RELEASE"), l_cid.s_old_release);
    CMMString l_old_size;
    GetCIDSize(l_card_file, l_old_size);
    ComputeOtherSize(l_other, l_card_epc, l_card_phonemes, l_card_third);
    l_cid.ll_old_size = (long long)SizeFromText(l_old_size) + l_other;
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Other size on device =%lld ", k_add, l_other);

    /* Version, then release, as numbers: "10" is newer than "2". */
    int l_new_version = l_cid.s_version.ToInt();
    int l_old_version = l_cid.s_old_version.ToInt();
    if (l_new_version < l_old_version) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : new version (%d) < old version (%d)", k_add,
                         l_new_version, l_old_version);
        return -1;
    }
    if (l_new_version == l_old_version && l_cid.s_release.ToInt() < l_cid.s_old_release.ToInt()) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : version (%d) => new release (%s) < old release (%s)", k_add,
            l_new_version, l_cid.s_release.GetBuffer(), l_cid.s_old_release.GetBuffer());
        return -1;
    }
    /* Without memory for the entry the country is not offered, so the count stays true. */
    return m_cid_list.Add(l_cid) != 0 ? 0 : -1;
}

int C_MAP_UPG_PLUGIN::GetNumberOfInfos() {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << GetNumberOfInfos + >>",
                           (long)tickGet());
    int l_number = -1;
    if (m_plugin_type == LIST_COUNTRY) {
        l_number = m_number_of_cid_on_media;
    } else if (m_plugin_type == MODULE_COUNTRY) {
        l_number = 1;
    }
    SYSTOOL_LogMsgNoFormat(
        false, "%ld - (C_MAP_UPG_PLUGIN) GetNumberOfInfos : Number of CIDs on media = %d",
        (long)tickGet(), l_number);
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << GetNumberOfInfos - >>",
                           (long)tickGet());
    return l_number;
}

void C_MAP_UPG_PLUGIN::SetIndexOfInfos(int p_index) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << SetIndexOfInfos + >>",
                           (long)tickGet());
    if (p_index < 0) {
        m_index_of_infos = 0;
    } else if (p_index > m_number_of_cid_on_media) {
        m_index_of_infos = m_number_of_cid_on_media;
    } else {
        m_index_of_infos = p_index;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << SetIndexOfInfos - >>",
                           (long)tickGet());
}

int C_MAP_UPG_PLUGIN::GetUpgradeName(CMMString& p_name) {
    p_name.Clear();
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    if (l_cid != nullptr) {
        p_name = l_cid->s_name;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetUpgradeName = '%s'", (long)tickGet(),
                           p_name.GetBuffer());
    return 0;
}

void C_MAP_UPG_PLUGIN::GetIdentifier(CMMString& p_identifier) {
    p_identifier.Clear();
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    if (l_cid != nullptr) {
        p_identifier = l_cid->s_cid;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetIdentifier = '%s'", (long)tickGet(),
                           p_identifier.GetBuffer());
}

void C_MAP_UPG_PLUGIN::GetVersionOfData(CMMString& p_version) {
    p_version.Clear();
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    if (l_cid != nullptr) {
        p_version = l_cid->s_version + "." + l_cid->s_release;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetVersionOfData = '%s'",
                           (long)tickGet(), p_version.GetBuffer());
}

void C_MAP_UPG_PLUGIN::GetOldVersionOfData(CMMString& p_version) {
    p_version.Clear();
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    if (l_cid != nullptr) {
        p_version = l_cid->s_old_version + "." + l_cid->s_old_release;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetOldVersionOfData = '%s'",
                           (long)tickGet(), p_version.GetBuffer());
}

long long C_MAP_UPG_PLUGIN::GetSizeOfData() {
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    long long l_size = (l_cid != nullptr) ? l_cid->ll_size : 0;
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetSizeOfData = %f", (long)tickGet(),
                           (double)l_size);
    return l_size;
}

long long C_MAP_UPG_PLUGIN::GetOldSizeOfData() {
    const t_plugin_cid_element* l_cid = m_cid_list.GetPtr(m_index_of_infos);
    long long l_size = (l_cid != nullptr) ? l_cid->ll_old_size : 0;
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) GetOldSizeOfData = %f", (long)tickGet(),
                           (double)l_size);
    return l_size;
}

void C_MAP_UPG_PLUGIN::ResetElementsToUpgrade() {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << ResetElementsToUpgrade + >>",
                           (long)tickGet());
    CMMArray<t_plugin_cid_element> l_empty(0, 10);
    m_countries_to_upgrade.Copy(l_empty);
    for (int i = 0; i < m_cid_list.GetSize(); i++) {
        m_cid_list.GetPtr(i)->b_selected = false;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << ResetElementsToUpgrade - >>",
                           (long)tickGet());
}

void C_MAP_UPG_PLUGIN::PushElements(const std::string& p_name, const long long& p_size,
                                    const std::string& p_cid) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << PushElements + >>", (long)tickGet());
    t_plugin_cid_element l_element;
    l_element.s_name = CMMString(p_name.c_str(), (int)p_name.size());
    l_element.s_cid = CMMString(p_cid.c_str(), (int)p_cid.size());
    l_element.ll_size = p_size;
    m_countries_to_upgrade.Add(l_element);
    for (int i = 0; i < m_cid_list.GetSize(); i++) {
        t_plugin_cid_element* l_cid = m_cid_list.GetPtr(i);
        if (strncmp(l_cid->s_cid.GetBuffer(), p_cid.c_str(), 3) == 0) {
            l_cid->b_selected = true;
            break;
        }
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) PushElements : Name = %s",
                           (long)tickGet(), p_name.c_str());
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) PushElements : CID  = %s",
                           (long)tickGet(), p_cid.c_str());
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << PushElements - >>", (long)tickGet());
}
