/*
 * The scan of the medium for step 1: every folder under "DATA/MAPPE/" that
 * lists a version side file with a "CID" key is a country, handed to the
 * plugin, which decides whether to offer it.
 */
#include <C_MAP_UPG_PLUGIN.h>
#include <host/C_BCM_UPGRADE.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "C_MAP_UPG_CARTOTREE.h"
#include "cartotree_internal.h"

/*
 * Elements of one country folder's descriptor and the identifier of its
 * version side file. 0 when the folder is a country, -1 (logged where the
 * reason is worth it) when it is skipped.
 */
static int ReadCountryFolder(C_MAP_UPG_CARTOTREE& p_tree, C_BCM_UPGRADE* p_bcm,
                             const CMMString& p_folder, CMMArray<t_upg_descri_dat_elt>& p_list,
                             CMMString& p_cid) {
    static const char* const l_fn = "BuildCIDInfoList";
    CMMArray<CMMString> l_lines(10, 10);
    CMMString l_descri = p_folder + "/" + "DESCRI.DAT";
    // The descriptor is converted only when loading it returned 0, and the conversion's result
    // then replaces l_read, so one test below covers both failures.
    int l_read = p_tree.LoadDescriDataInMemory(l_descri.GetBuffer(), l_lines);
    if (l_read == 0) {
        l_read = p_tree.ConvertDataIntoDescriDatEltList(l_lines, p_list);
    }
    // The loaded lines are freed on both outcomes, before the early return, so a descriptor that
    // failed to convert does not keep its lines.
    p_tree.FreeDescriDatData(l_lines);
    if (l_read != 0) {
        return -1;
    }

    int l_index = -1;
    // This fills l_index with the position of the version side file in p_list. If the file is not
    // listed, the folder is skipped without a log.
    if (p_tree.GetUpgValidFileIfFound(p_list, &l_index, UPG_MAP_CD_VER_NAV_FILE) == -1) {
        return -1;
    }
    CMMString l_side_file;
    p_tree.BuildUpgFilePath(p_list.GetPtr(l_index)->m_relative_path, l_side_file);
    // A null p_bcm is reported the same way as a side file absent from the card. This is the only
    // skip the helper logs.
    if (p_bcm == nullptr || p_bcm->IsExistFile(l_side_file) != 1) {
        p_tree.LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : Missing file = '%s'", TICK,
                            LOG_ARG(l_fn), LOG_ARG(l_side_file.GetBuffer()));
        return -1;
    }
    // A nonzero result means the side file gave no "CID" value, so the folder is not a country.
    if (p_bcm->GetValueInFile(l_side_file, CMMString("CID"), p_cid) != 0) {
        return -1;
    }
    return 0;
}

// Every path returns 0. What callers see is the list and count the plugin holds after the scan.
int C_MAP_UPG_CARTOTREE::BuildCIDInfoList(t_upg_plugin_type /* p_type */, C_BCM_UPGRADE* p_bcm) {
    static const char* const l_fn = "BuildCIDInfoList";
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s()  L_%d", TICK, LOG_ARG(l_fn), 2112);
    int l_version_file = GetUpgDVD_CurrVersNaviAbsolutePath();

    // The trailing "/" lets each entry name be appended directly when the loop builds its path.
    CMMString l_folder = m_media_root_path + "/" + "DATA/" + "MAPPE/";
    DIR* l_dir = fsOpendir(l_folder.GetBuffer());
    if (l_dir == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s() - opendir (%s) is FAILED !!!", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_folder.GetBuffer()));
        // A medium without this folder is not an error: the scan ends with no country added.
        return 0;
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s() - opendir() : file = '%s'", TICK, LOG_ARG(l_fn),
                 LOG_ARG(l_folder.GetBuffer()));
    /* The identity of every country comes from the medium's version file. */
    if (l_version_file != 0) {
        // The directory is already open here, so it is closed before leaving.
        closedir(l_dir);
        return 0;
    }

    struct dirent* l_entry;
    while ((l_entry = readdir(l_dir)) != nullptr) {
        CMMString l_path = l_folder + l_entry->d_name;
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE)  %s() - loop in dir : file = '%s'", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_path.GetBuffer()));
        // Entries that IsCountryFolder rejects are passed over before any descriptor is read.
        if (!IsCountryFolder(l_entry->d_name, l_path)) {
            continue;
        }
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : pathName = '%s'", TICK, LOG_ARG(l_fn),
                     LOG_ARG(l_path.GetBuffer()));

        // Each folder gets a fresh list, so one country's elements never carry into the next.
        CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
        CMMString l_cid;
        if (ReadCountryFolder(*this, p_bcm, l_path, l_list, l_cid) != 0) {
            continue;
        }
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : **** New country detected ****!!!", TICK,
                     LOG_ARG(l_fn));
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : CID = '%s'", TICK, LOG_ARG(l_fn),
                     LOG_ARG(l_cid.GetBuffer()));

        C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
        if (l_plugin == nullptr) {
            LogCartoTree(
                "%ld - (C_MAP_UPG_CARTOTREE) - %s() : C_MAP_UPG_PLUGIN::m_pInstance is NULL", TICK,
                LOG_ARG(l_fn));
            // A missing plugin ends the whole scan, not just this folder, and the directory is
            // still closed below.
            break;
        }
        if (l_plugin->AddThisCIDInfoToTheList(l_cid, l_list) != 0) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : FAILED to add this CID = '%s'", TICK,
                         LOG_ARG(l_fn), LOG_ARG(l_cid.GetBuffer()));
            continue;
        }
        // The count rises only after a successful add. For example, three countries found with one
        // refused move the count from 0 to 2.
        int l_number = l_plugin->GetNumberOfCidOnMedia() + 1;
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : m_number_of_cid_on_media = %d!!", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_number));
        l_plugin->SetNumberOfCidOnMedia(l_number);
    }
    closedir(l_dir);
    return 0;
}
