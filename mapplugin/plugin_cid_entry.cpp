/*
 * The adding rule of one country of the medium: its group data is valid,
 * its identity and versions can be read, and its data is not older than the
 * card's, by version, then release.
 */
#include <string.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>

#include "C_MAP_UPG_PLUGIN.h"
#include "plugin_internal.h"

namespace {

// k_plugin and k_add only label log lines; k_version_side_file names the country's side file,
// which is looked up both in the medium's list and under MAPPE/<cid>/ on the card.
const char* const k_plugin = "C_MAP_UPG_PLUGIN";
const char* const k_add = "AddThisCIDInfoToTheList";
const char k_version_side_file[] = "CD_VER.NAV.INF";

/* The card's cartography directory as the storage service names it now. */
CMMString CartographyDir() {
    // The directory is asked for on each call rather than kept, so each use gets the name the
    // storage service gives at that moment.
    C_FS_STORAGE_ENTITY l_volume;
    C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    return l_volume.GetName();
}

}  // namespace

// Returns 0 only when the entry was added to m_cid_list. It returns -1 on any read failure, on an
// older medium or on no memory, and returns 1 when GetOtherSize reports that both extra size reads
// failed.
int C_MAP_UPG_PLUGIN::AddThisCIDInfoToTheList(const CMMString& p_cid,
                                              CMMArray<t_upg_descri_dat_elt> p_list) {
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : for CID ('%s')", k_add, p_cid.GetBuffer());
    /* Both are there whenever the scan runs; a direct call without them adds nothing. */
    if (m_cartotree == nullptr || m_bcm == nullptr) {
        return -1;
    }
    // A failed group check also clears m_gruppo_valid; nothing here sets it back, so later
    // countries find it cleared.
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
    // CheckUpgDescriRelativeFile fills l_index with the position in p_list of the side file's
    // entry, and it is read only after that call succeeds.
    int l_index = -1;
    if (m_cartotree->CheckUpgDescriRelativeFile(p_list, k_version_side_file,
                                                (int)strlen(k_version_side_file), &l_index) == -1) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckUpgDescriRelativeFile FAILED",
            k_add);
        return -1;
    }

    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : STEP 2", k_add);
    // The medium's side file is the medium's cartography drive followed by that entry's relative
    // path; VERSION, RELEASE and the size are all read from it.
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
    // GetCIDSize picks the key for the card's allocation block size and falls back to the plain
    // CID_SIZE key.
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
    // A missing EPC or phonemes file still gives 0; only 1 (both reads failed) or -1 stops the
    // entry, and that value is returned unchanged.
    int l_result = GetOtherSize(l_card_base, l_card_epc, l_card_phonemes, l_card_third);
    if (l_result != 0) {
        return l_result;
    }

    // The medium base is the side file's folder plus the cid: for ".../MAPPE/ABC/CD_VER.NAV.INF"
    // and cid "ABC" it is ".../MAPPE/ABC/ABC", the twin of l_card_base.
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
    // New size is CID_SIZE plus the EPC and phonemes sizes: "1000", "200" and "50" give 1250.
    // SizeFromText caps each text at 4294967295.
    l_cid.ll_size = (long long)SizeFromText(l_size) + l_other;
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Other size on Media =%lld ", k_add, l_other);
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : l_cid.ll_size=%lld ", k_add, l_cid.ll_size);

    /* A country the card lacks has no side file there: empty texts and no size of its own. */
    CMMString l_card_file = CartographyDir() + "MAPPE/" + p_cid + "/" + k_version_side_file;
    m_bcm->GetValueInFile(l_card_file, CMMString("VERSION"), l_cid.s_old_version);
    m_bcm->GetValueInFile(l_card_file, CMMString("RELEASE"), l_cid.s_old_release);
    CMMString l_old_size;
    GetCIDSize(l_card_file, l_old_size);
    // l_other is reused, but ComputeOtherSize sets it to 0 first, so the medium's figure does not
    // leak into the card's.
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
    // Release decides only when versions are equal. Medium 5/3 against card 5/4 is refused, and
    // medium 6/1 against card 5/9 is accepted.
    if (l_new_version == l_old_version && l_cid.s_release.ToInt() < l_cid.s_old_release.ToInt()) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : version (%d) => new release (%s) < old release (%s)", k_add,
            l_new_version, l_cid.s_release.GetBuffer(), l_cid.s_old_release.GetBuffer());
        return -1;
    }
    /* Without memory for the entry the country is not offered, so the count stays true. */
    return m_cid_list.Add(l_cid) != 0 ? 0 : -1;
}
