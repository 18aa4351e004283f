/*
 * Copies of the upgrade: a country's files into its temporary folder, the
 * common files into the cartography directory, and the two retrying
 * primitives under them (a file copy and an archive extraction).
 */
#include "C_MAP_UPG_CARTOTREE.h"

#include <string.h>

#include <C_MAP_UPG_PLUGIN.h>
#include <host/storage.h>
#include <host/systool.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "cartotree_internal.h"

namespace {
// This is the number of attempts each retrying primitive below makes: copy_blk in
// XtendedCopyBlkWithTriesIfError and UnCompressData in UncompressWithTriesIfError.
const int k_copy_trials = 10;

// This is a prefix match on the element's kind. The tag "ICON_BRANDS" also matches a kind
// "ICON_BRANDS_2".
bool HasTag(const t_upg_descri_dat_elt& p_elt, const char* p_tag) {
    return strncmp(p_elt.m_kind.GetBuffer(), p_tag, strlen(p_tag)) == 0;
}
}  // namespace

int C_MAP_UPG_CARTOTREE::CopyCountry(CMMString& p_cid, CMMString& p_name, CMMString& /* p_year */,
                                     CMMString& /* p_quarter */) {
    static const char* const l_fn = "CopyCountry";
    CMMArray<t_upg_descri_dat_elt> l_list(10, 10);
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() L_%d : %s", TICK, LOG_ARG(l_fn), 1,
                 LOG_ARG(p_name.GetBuffer()));
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() C_MAP_UPG_PLUGIN::m_pInstance is NULL",
                     TICK, LOG_ARG(l_fn));
        return -1;
    }
    // Any nonzero result of the list search is passed through unchanged, before any folder is
    // touched.
    int l_result = GetCountryListFiles(l_list, p_cid + ".BIN");
    if (l_result != 0) {
        return l_result;
    }
    C_FS_STORAGE_ENTITY l_volume;
    // A result of -1 is logged. Any other nonzero result is returned silently, and only 0 goes on.
    l_result = C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    if (l_result == -1) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() GetCartographyDir() FAILED", TICK,
                     LOG_ARG(l_fn));
        return -1;
    }
    if (l_result != 0) {
        return l_result;
    }
    // The volume name is joined directly, so the prefix ends as "<volume>MAPPE/TEMP_". Appending
    // the cid gives the country's folder.
    CMMString l_prefix = l_volume.GetName() + "MAPPE/" + "TEMP_";
    CMMString l_temp = l_prefix + p_cid;
    /* A leftover of an earlier attempt goes; the folder is made anew either way. */
    if (CheckIfDirectoryExist(l_temp) == 1) {
        xdelete(l_temp.GetBuffer());
    }
    // If mkdir fails, nothing is copied. An old folder will already have been deleted above.
    if (fsMkdir(l_temp.GetBuffer(), 0777) == -1) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : mkdir() FAILED %s", TICK, LOG_ARG(l_fn),
                     LOG_ARG(l_temp.GetBuffer()));
        return -1;
    }
    // l_made is used only by the log line below.
    CMMString l_made = l_temp + "/";
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() mkdir() SUCCED %s", TICK, LOG_ARG(l_fn),
                 LOG_ARG(l_made.GetBuffer()));
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() [%d] files will be copied", TICK,
                 LOG_ARG(l_fn), LOG_ARG(l_list.GetSize()));

    // These are declared outside the loop so that the final error log names the last pair that was
    // tried.
    CMMString l_source;
    CMMString l_destination;
    for (int i = 0; i < l_list.GetSize(); i++) {
        const t_upg_descri_dat_elt* l_elt = l_list.GetPtr(i);
        CMMString l_file;
        // If no file name can be taken from an entry, the whole country fails. CopyComonfiles only
        // skips such entries.
        if (XtractFile(l_elt->m_relative_path, l_file) != 0) {
            l_result = -1;
            break;
        }
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() :\n************\n %s \n************\n",
                     TICK, LOG_ARG(l_fn), LOG_ARG(l_file.GetBuffer()));
        l_source = m_media_carto_drive + l_elt->m_relative_path;
        if (HasBinXtension(l_file) == 1) {
            // The destination is set only so that the final log shows where the extraction went.
            l_destination = l_prefix;
            /* The prefix is text: only entries under "<cid>/" land in this country's folder. */
            l_result = UncompressWithTriesIfError(l_source, l_prefix, UNTGZ_ENTRY_UNDER_FOLDER,
                                                  p_cid.GetBuffer());
            // Only -1 returns at once. Another nonzero result breaks the loop below and reaches
            // the final log, which also returns -1.
            if (l_result == -1) {
                LogCartoTree(
                    "%ld - (C_MAP_UPG_CARTOTREE) - %s() : UncompressWithTriesIfError (\"%s\", "
                    "\"%s\") failed!",
                    TICK, LOG_ARG(l_fn), LOG_ARG(l_source.GetBuffer()),
                    LOG_ARG(l_prefix.GetBuffer()));
                return -1;
            }
        } else {
            // The upgrade is asked whether it may continue before each plain copy. A result of 0
            // stops the loop with -1.
            if (l_plugin->CanUpgContinue(0) == 0) {
                l_result = -1;
                break;
            }
            l_destination = l_temp + "/" + l_file;
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : copy_blk of '%s' to '%s'!", TICK,
                         LOG_ARG(l_fn), LOG_ARG(l_source.GetBuffer()),
                         LOG_ARG(l_destination.GetBuffer()));
            // The copy result passes through. -1 returns at once, and any other nonzero result
            // breaks below.
            l_result =
                XtendedCopyBlkWithTriesIfError(l_source.GetBuffer(), l_destination.GetBuffer());
            if (l_result == -1) {
                LogCartoTree(
                    "%ld - (C_MAP_UPG_CARTOTREE) - %s() : copy_blk of '%s' to '%s' failed!", TICK,
                    LOG_ARG(l_fn), LOG_ARG(l_source.GetBuffer()),
                    LOG_ARG(l_destination.GetBuffer()));
                return -1;
            }
        }
        if (l_result != 0) {
            break;
        }
    }
    // Returns success only when every entry gave 0. An empty list returns 0 and leaves an empty
    // temporary folder.
    if (l_result == 0) {
        return 0;
    }
    // CanUpgContinue is asked again here, only to pick the message: a removed medium, or a plain
    // copy failure.
    if (l_plugin->CanUpgContinue(0) == 0) {
        LogCartoTree(
            "(C_MAP_UPG_CARTOTREE)  %s(): ERROR Occured so LEAVE upgarde Media has been removed!",
            LOG_ARG(l_fn));
    } else {
        LogCartoTree("(C_MAP_UPG_CARTOTREE)  %s(): ERROR Occured so LEAVE ['%s' to '%s'] FAILED!",
                     LOG_ARG(l_fn), LOG_ARG(l_source.GetBuffer()),
                     LOG_ARG(l_destination.GetBuffer()));
    }
    return -1;
}

// Copies the common entries of m_main_descri_list into p_dev. Archives are extracted into p_dev +
// "MAPPE/" under the common rule. Files tagged ICON_BRANDS go to p_dev + "MAPPE/", and all other
// files go to p_dev itself. ComonfileIsCopied filters the files, and each kept file goes through
// ReplaceFileWithTriesIfError. The first failed extraction or replacement returns -1, and files
// already replaced stay in place.
int C_MAP_UPG_CARTOTREE::CopyComonfiles(CMMString p_dev, CMMString /* p_name */) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - C_MAP_UPG_CARTOTREE::CopyComonfiles ", (long)tickGet());
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        SYSTOOL_LogMsgNoFormat(
            false, "%ld - CopyComonfiles C_MAP_UPG_PLUGIN:m_pInstance is null, SO LEAVE",
            (long)tickGet());
        return -1;
    }
    CMMString l_icons = p_dev + "MAPPE/" + "ICON_BRANDS/";
    // The && short-circuits, so mkdir runs only when the folder is missing.
    if (CheckIfDirectoryExist(l_icons) == 0 && fsMkdir(l_icons.GetBuffer(), 0777) == -1) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles : mkdir '%s', FAILED ", (long)tickGet(),
                               l_icons.GetBuffer());
        return -1;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles() : [%d] files will be copied",
                           (long)tickGet(), m_main_descri_list.GetSize());
    // This name appears only in the log line for CD_VER entries.
    CMMString l_card_la = l_plugin->GetSD_DeviceName() + "CD_VER.LA";
    for (int i = 0; i < m_main_descri_list.GetSize(); i++) {
        const t_upg_descri_dat_elt* l_elt = m_main_descri_list.GetPtr(i);
        CMMString l_file;
        if (XtractFile(l_elt->m_relative_path, l_file) != 0) {
            // An entry whose file name cannot be taken is skipped, not treated as an error.
            continue;
        }
        SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles() :\n----------\n %s \n----------\n",
                               (long)tickGet(), l_file.GetBuffer());
        CMMString l_source = m_media_carto_drive + l_elt->m_relative_path;
        CMMString l_destination = p_dev;
        if (HasBinXtension(l_file) == 1) {
            l_destination = p_dev + "MAPPE/";
            /* Beside the countries: it must not write into one, chosen or not. */
            int l_result = UncompressWithTriesIfError(l_source, l_destination, UNTGZ_ENTRY_COMMON);
            // The delay runs after every extraction, before its result is checked.
            taskDelay(1000);
            if (l_result != 0) {
                /* Only the common files failed: "MAPPE/" keeps the countries it holds. */
                SYSTOOL_LogMsgNoFormat(false,
                                       "%ld - CopyComonfiles() : Uncompression of '%s' to '%s' "
                                       "failed!",
                                       (long)tickGet(), l_source.GetBuffer(),
                                       l_destination.GetBuffer());
                taskDelay(500);
                return -1;
            }
            // Archive entries never reach the filter or the replacement below.
            continue;
        }
        // For example, file "X.DAT" tagged ICON_BRANDS goes to p_dev + "MAPPE/X.DAT", while an
        // untagged one goes to p_dev + "X.DAT".
        if (HasTag(*l_elt, "ICON_BRANDS")) {
            l_destination = p_dev + "MAPPE/";
        }
        l_destination += l_file;
        // A result of 0 means the file is not copied. Any temporary copy at that destination is
        // still dropped.
        if (ComonfileIsCopied(*l_elt, l_destination) == 0) {
            SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles() : Do not copy this file '%s'",
                                   (long)tickGet(), l_destination.GetBuffer());
            /* A replacement that an interrupted run left unfinished. */
            DropTemporaryCopy(l_destination);
            continue;
        }
        if (HasTag(*l_elt, "CD_VER")) {
            SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles() : [%s] copy_blk of '%s' to '%s' ",
                                   (long)tickGet(), l_card_la.GetBuffer(), l_source.GetBuffer(),
                                   l_destination.GetBuffer());
        } else {
            SYSTOOL_LogMsgNoFormat(false, "%ld - CopyComonfiles() : copy_blk of '%s' to '%s' ",
                                   (long)tickGet(), l_source.GetBuffer(),
                                   l_destination.GetBuffer());
        }
        /* Never copied over in place: a cut copy would stay under the name the navigation reads. */
        bool l_side_follows = ComonfileSideListedAfter(i, l_file, l_destination) == 1;
        // The flag depends on this entry's index, so the order of m_main_descri_list affects how
        // each file is replaced.
        if (ReplaceFileWithTriesIfError(l_source.GetBuffer(), l_destination.GetBuffer(),
                                        l_side_follows) == -1) {
            SYSTOOL_LogMsgNoFormat(
                false, "%ld - CopyComonfiles() : copy_blk of '%s' to '%s' failed!", (long)tickGet(),
                l_source.GetBuffer(), l_destination.GetBuffer());
            return -1;
        }
    }
    return 0;
}

// Returns 1 to copy and 0 to skip, deciding by the first tag that matches. CURR_VERS_NAVI and
// DVD_VER entries are never copied. A CD_VER entry is copied unless its destination string equals
// the SD device name + "CD_VER.LA"; without a plugin, that name is "CD_VER.LA" alone. GRUPPO_ROOT
// and DB_DOWNLOAD follow m_is_gruppo_new and m_is_db_dwnl_new. Every other kind is copied.
int C_MAP_UPG_CARTOTREE::ComonfileIsCopied(const t_upg_descri_dat_elt& p_elt,
                                           const CMMString& p_destination) {
    if (HasTag(p_elt, "CURR_VERS_NAVI") || HasTag(p_elt, "DVD_VER")) {
        return 0;
    }
    if (HasTag(p_elt, "CD_VER")) {
        C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
        CMMString l_card_la =
            (l_plugin != nullptr ? l_plugin->GetSD_DeviceName() : CMMString()) + "CD_VER.LA";
        // This is an exact string comparison, so another spelling of the same path counts as
        // different and is copied.
        return strcmp(p_destination.GetBuffer(), l_card_la.GetBuffer()) != 0 ? 1 : 0;
    }
    if (HasTag(p_elt, "GRUPPO_ROOT")) {
        return m_is_gruppo_new ? 1 : 0;
    }
    if (HasTag(p_elt, "DB_DOWNLOAD")) {
        return m_is_db_dwnl_new ? 1 : 0;
    }
    return 1;
}

// Calls copy_blk up to k_copy_trials times. Any result other than -1, not only 0, is returned at
// once. After each -1, it stops when the upgrade cannot continue. For example, three failures
// followed by a success return copy_blk's fourth result, and ten failures return -1.
int C_MAP_UPG_CARTOTREE::XtendedCopyBlkWithTriesIfError(const char* p_source,
                                                        const char* p_destination) {
    static const char* const l_fn = "XtendedCopyBlkWithTriesIfError";
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (p_source == nullptr || p_destination == nullptr || l_plugin == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() [ERROR] some input elements are NULL",
                     TICK, LOG_ARG(l_fn));
        return -1;
    }
    for (int l_trial = 1; l_trial <= k_copy_trials; l_trial++) {
        int l_result = copy_blk(p_source, p_destination);
        if (l_result != -1) {
            return l_result;
        }
        if (l_plugin->CanUpgContinue(0) == 0) {
            LogCartoTree(
                "(C_MAP_UPG_CARTOTREE)  %s(): ERROR Occured so LEAVE cause upgarde Media has been "
                "removed!",
                LOG_ARG(l_fn));
            return -1;
        }
        LogCartoTree("(C_MAP_UPG_CARTOTREE)  %s(): copy_blk of '%s' to '%s' FAILED! Trial:%d",
                     LOG_ARG(l_fn), LOG_ARG(p_source), LOG_ARG(p_destination), LOG_ARG(l_trial));
        if (l_trial == k_copy_trials || l_plugin->CanUpgContinue(0) == 0) {
            return -1;
        }
    }
    return -1;
}

// Checks once that the upgrade may continue, then calls UnCompressData up to k_copy_trials times.
// Success waits 500 and returns 0. Only -1 is retried. Any other failure code is logged and
// returned after one attempt. If the upgrade cannot continue after a failure, that failure's own
// code is returned.
int C_MAP_UPG_CARTOTREE::UncompressWithTriesIfError(const CMMString& p_source,
                                                    const CMMString& p_destination,
                                                    t_untgz_entry_rule p_rule,
                                                    const char* p_rule_folder) {
    static const char* const l_fn = "UncompressWithTriesIfError";
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() C_MAP_UPG_PLUGIN::m_pInstance is NULL",
                     TICK, LOG_ARG(l_fn));
        return -1;
    }
    if (l_plugin->CanUpgContinue(0) == 0) {
        LogCartoTree(
            "(C_MAP_UPG_CARTOTREE)  %s(): Upgrade cannot continue: User cancel action or upg key "
            "removed",
            LOG_ARG(l_fn));
        return -1;
    }
    for (int l_trial = 1; l_trial <= k_copy_trials; l_trial++) {
        int l_result = l_plugin->UnCompressData(p_source, p_destination, p_rule, p_rule_folder);
        if (l_result == 0) {
            taskDelay(500);
            return 0;
        }
        if (l_plugin->CanUpgContinue(0) == 0) {
            LogCartoTree(
                "(C_MAP_UPG_CARTOTREE)  %s(): ERROR Occured so LEAVE cause upgarde Media has been "
                "removed!",
                LOG_ARG(l_fn));
            return l_result;
        }
        LogCartoTree("(C_MAP_UPG_CARTOTREE)  %s(): Uncompression of '%s' to '%s' FAILED! Trial:%d",
                     LOG_ARG(l_fn), LOG_ARG(p_source.GetBuffer()),
                     LOG_ARG(p_destination.GetBuffer()), LOG_ARG(l_trial));
        if (l_result != -1) {
            return l_result;
        }
        if (l_trial == k_copy_trials || l_plugin->CanUpgContinue(0) == 0) {
            return -1;
        }
    }
    return -1;
}
