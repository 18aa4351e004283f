/*
 * Step 2: the medium carries, intact, the shared files and the archive of
 * every country that step 1 offered; the manager learns its continent.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <platform/fileio.h>

#include "C_MAP_UPG_PLUGIN.h"

namespace {

const char* const k_fn = "CheckMediaTask";
const char* const k_db_dwnl_file = "db_dwnl_gl.out";
const char* const k_gruppo_root_file = "GRUPPO_4_ROOT.DAT";

typedef int (*t_bcm_operation)(C_BCM_UPGRADE*);

}  // namespace

/* The archive opens and is not empty; each failure is logged. */
static bool IsArchiveUsable(C_MAP_UPG_PLUGIN& p_plugin, const CMMString& p_path) {
    p_plugin.UpgradePluginLog("(C_MAP_UPG_PLUGIN) - %s() : Analyse %s", k_fn, p_path.GetBuffer());
    /* Only read: a disc or a write-protected key must pass as well. */
    int l_fd = fsOpen(p_path.GetBuffer(), O_RDONLY, 0);
    if (l_fd == -1) {
        p_plugin.UpgradePluginLog("(C_MAP_UPG_PLUGIN) - %s() : Open %s failed ", k_fn,
                                  p_path.GetBuffer());
        return false;
    }
    /* A status that cannot be read tells no size: the archive counts as empty. */
    struct stat l_status;
    if (fsFstat(l_fd, &l_status) != 0) {
        l_status.st_size = 0;
    }
    fsClose(l_fd);
    if (l_status.st_size == 0) {
        p_plugin.UpgradePluginLog("(C_BCM_UPGRADE) - %s() : Size of file %s is NULL", k_fn,
                                  p_path.GetBuffer());
        return false;
    }
    p_plugin.UpgradePluginLog("(C_MAP_UPG_PLUGIN) - %s() : Size of file %s is not NULL", k_fn,
                              p_path.GetBuffer());
    return true;
}

/* The checksum of a shared file; false (logged KO) when it fails. */
static bool IsChecksumRight(C_MAP_UPG_PLUGIN& p_plugin, const CMMString& p_path) {
    if (CheckCRCFile(p_path.GetBuffer()) == -1) {
        p_plugin.UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : CheckCRCFile (%s) KO!", k_fn,
                                  p_path.GetBuffer());
        return false;
    }
    p_plugin.UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : CheckCRCFile (%s) OK!", k_fn,
                              p_path.GetBuffer());
    return true;
}

/*
 * Every check but the continent's and the checksums': the shared files
 * listed, and each offered country's archive listed, openable and not empty.
 * A missing archive is logged and the next country still tested; an archive
 * that cannot be opened or is empty ends the checks at once.
 */
static bool AreFilesPresent(C_MAP_UPG_PLUGIN& p_plugin, CMMString& p_db_dwnl, CMMString& p_gruppo) {
    C_MAP_UPG_CARTOTREE* l_tree = p_plugin.m_cartotree;
    p_plugin.UpgradePluginLog(
        "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckAndGetDbDwnlAbsoluteSeekingPath ",
        k_fn);
    if (l_tree->CheckAndGetDbDwnlAbsoluteSeekingPath(k_db_dwnl_file, p_db_dwnl) != 0) {
        return false;
    }
    p_plugin.UpgradePluginLog(
        "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckAndGetGruppoAbsoluteSeekingPath ",
        k_fn);
    if (l_tree->CheckAndGetGruppoAbsoluteSeekingPath(k_gruppo_root_file, p_gruppo) != 0) {
        return false;
    }

    bool l_all_listed = true;
    /* Selected or not: the user may still change the choice. */
    for (int i = 0; i < p_plugin.GetNumberOfCIDIntoTheList(); i++) {
        CMMString l_archive = p_plugin.GetCIDElement(i)->s_cid + ".BIN";
        CMMString l_path;
        p_plugin.UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::CheckCIDFileinList ", k_fn);
        if (l_tree->CheckCIDFileinList(static_cast<t_upg_plugin_type>(p_plugin.m_plugin_type),
                                       p_plugin.m_bcm, l_archive, l_path) != 0) {
            p_plugin.UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) %s() : CheckCIDinList return ERROR >> '%s'", k_fn,
                l_archive.GetBuffer());
            l_all_listed = false;
            continue;
        }
        if (!IsArchiveUsable(p_plugin, l_path)) {
            return false;
        }
    }
    return l_all_listed;
}

void C_MAP_UPG_PLUGIN::CheckMediaTask() {
    UpgradePluginLog(" ==================  STEP 2  ===================");
    UpgradePluginLog("                  CHECK MEDIA ");
    UpgradePluginLog(" ===============================================");
    if (m_cartotree == nullptr || m_bcm == nullptr) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : NO instance of BCM_UPGRADE or CARTOTREE ",
                         k_fn);
        return;
    }

    CMMString l_db_dwnl;
    CMMString l_gruppo;
    bool l_intact = AreFilesPresent(*this, l_db_dwnl, l_gruppo);
    if (l_intact) {
        if (m_addr_BCM_SET_MEDIA_CONTINENT_ID == nullptr) {
            UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s(): SetMediaContinent pointer ERROR ", k_fn);
        } else {
            t_bcm_operation l_set_continent =
                reinterpret_cast<t_bcm_operation>(m_addr_BCM_SET_MEDIA_CONTINENT_ID);
            if (l_set_continent(m_bcm) == -1) {
                UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s(): SetMediaContinent KO ", k_fn);
                l_intact = false;
            } else {
                UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s(): SetMediaContinent OK Result", k_fn);
            }
        }
        /* Both are always tested, so that the log names every bad file. */
        bool l_db_dwnl_right = IsChecksumRight(*this, l_db_dwnl);
        bool l_gruppo_right = IsChecksumRight(*this, l_gruppo);
        l_intact = l_intact && l_db_dwnl_right && l_gruppo_right;
    }

    if (l_intact) {
        m_bcm->PluginSetResultOfCheckMedia(UPG_PLUGIN_MEDIA_OK);
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : UPG_PLUGIN_MEDIA_OK", k_fn);
        return;
    }
    m_bcm->PluginSetResultOfCheckMedia(UPG_PLUGIN_MEDIA_DATA_CORRUPTED);
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : UPG_PLUGIN_MEDIA_DATA_CORRUPTED", k_fn);
}
