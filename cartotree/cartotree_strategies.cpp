/*
 * How one country replaces its folder on the card. With room for both, the
 * new data is built beside the old and swapped in; without, the old goes
 * first. Either way the navigation is paused only around the swap, and the
 * new folder takes its name only once its files are on the card.
 */
#include "C_MAP_UPG_CARTOTREE.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <C_MAP_UPG_PLUGIN.h>
#include <host/systool.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "cartotree_internal.h"

namespace {
const long long k_bytes_per_mb = 1024LL * 1024LL;

/*
 * Step chaining: true when the next step may run (no cancel, the medium in
 * place, the result so far 0). A refusal turns a result of 0 into -1 and
 * leaves any other result as it is.
 */
bool NextStep(C_MAP_UPG_PLUGIN* p_plugin, int& p_result) {
    if (p_plugin != nullptr && p_plugin->CanUpgContinue(p_result) == 1) {
        return true;
    }
    if (p_result == 0) {
        p_result = -1;
    }
    return false;
}
/* Bytes of the files under a folder of the card, which its deletion gives back. */
long long FolderBytes(const CMMString& p_folder) {
    DIR* l_dir = fsOpendir(p_folder.GetBuffer());
    if (l_dir == nullptr) {
        return 0;
    }
    long long l_bytes = 0;
    struct dirent* l_entry;
    while ((l_entry = readdir(l_dir)) != nullptr) {
        if (strcmp(l_entry->d_name, ".") == 0 || strcmp(l_entry->d_name, "..") == 0) {
            continue;
        }
        CMMString l_path = p_folder + "/" + l_entry->d_name;
        struct stat l_status;
        if (fsStat(l_path.GetBuffer(), &l_status) != 0) {
            continue;
        }
        l_bytes += S_ISDIR(l_status.st_mode) ? FolderBytes(l_path) : (long long)l_status.st_size;
    }
    closedir(l_dir);
    return l_bytes;
}
}  // namespace

int C_MAP_UPG_CARTOTREE::LowSpaceOrderFits(const t_plugin_cid_element& p_cid2install,
                                           long long p_free, const CMMString& p_dev) {
    long long l_old_size = p_cid2install.ll_old_size;
    CMMString l_country = p_dev + "MAPPE/" + p_cid2install.s_cid;
    CMMString l_old = p_dev + "MAPPE/" + "OLD_" + p_cid2install.s_cid;
    if (CheckIfDirectoryExist(l_country) == 0 && CheckIfDirectoryExist(l_old) == 1) {
        /* An interrupted upgrade set the old folder aside: the card no longer tells its size,
         * what is left of it is what its deletion frees. */
        l_old_size = FolderBytes(l_old);
    }
    if (p_free + l_old_size >= p_cid2install.ll_size) {
        return 1;
    }
    LogCartoTree(
        "%ld - (C_MAP_UPG_CARTOTREE) %s() free space %lld + old country %lld < new country "
        "%lld: the old country stays",
        TICK, LOG_ARG("LowSpaceOrderFits"), LOG_ARG(p_free), LOG_ARG(l_old_size),
        LOG_ARG(p_cid2install.ll_size));
    return 0;
}

int C_MAP_UPG_CARTOTREE::UpgradeCountry(t_plugin_cid_element* p_cid2install, int p_position,
                                        CMMString p_dev) {
    static const char* const l_fn = "UpgradeCountry";
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()", TICK, LOG_ARG(l_fn));
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr || p_cid2install == nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() **%s**", TICK, LOG_ARG(l_fn),
                     LOG_ARG("C_MAP_UPG_PLUGIN:m_pInstance is null, SO LEAVE"));
        return -1;
    }
    int l_result = 0;
    if (l_plugin->CanUpgContinue(0) == 0) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()  **%s**", TICK, LOG_ARG(l_fn),
                     LOG_ARG("CanUpgContinue return FALSE, SO LEAVE"));
        l_result = -1;
    } else {
        long long l_free = l_plugin->GetFreeSpaceBeforeUpgrade();
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() available_free_space = %lld ", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_free));
        /* The previous country's monitor ends before this one's starts. */
        l_plugin->WaitSpaceMonitorEnd();
        l_plugin->SetStepUpgradeInRun(p_position);
        l_plugin->SetMonitorSpaceContinue(true);
        int l_new_mb = (int)(p_cid2install->ll_size / k_bytes_per_mb);
        int l_old_mb = (int)(p_cid2install->ll_old_size / k_bytes_per_mb);
        LogCartoTree(
            "\n\n%ld - (C_MAP_UPG_CARTOTREE) %s() - p_cid2install->ll_size/(1024*1024) %d ", TICK,
            LOG_ARG(l_fn), LOG_ARG(l_new_mb));
        LogCartoTree(
            "%ld - (C_MAP_UPG_CARTOTREE) %s() - p_cid2install->ll_old_size/(1024*1024) %d \n\n",
            TICK, LOG_ARG(l_fn), LOG_ARG(l_old_mb));
        LogCartoTree(
            "%ld - (C_MAP_UPG_CARTOTREE) %s() call LaunchInstallTaskOfProgression4GUI(%d, "
            "%d) ",
            TICK, LOG_ARG(l_fn), LOG_ARG(l_new_mb), LOG_ARG(l_old_mb));
        l_result = LaunchInstallTaskOfProgression4GUI(l_new_mb, l_old_mb);
        if (l_result == -1) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() **%s**", TICK, LOG_ARG(l_fn),
                         LOG_ARG("LaunchInstallTaskOfProgression4GUI return FALSE, SO LEAVE"));
        }
        if (NextStep(l_plugin, l_result)) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() l_free_space=%ld media_size=%ld", TICK,
                         LOG_ARG(l_fn), LOG_ARG((long)(unsigned)l_free),
                         LOG_ARG((long)(unsigned)p_cid2install->ll_size));
            CMMString l_name = p_cid2install->s_name;
            CMMString l_cid = p_cid2install->s_cid;
            CMMString l_quarter = p_cid2install->s_quarter;
            CMMString l_year = p_cid2install->s_year;
            if (p_cid2install->ll_size < l_free) {
                LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() call UPG_WhenSufficientMemorySpace",
                             TICK, LOG_ARG(l_fn));
                l_result = UPG_WhenSufficientMemorySpace(l_result, p_dev, l_name, l_cid, l_quarter,
                                                         l_year);
            } else {
                LogCartoTree(
                    "%ld - (C_MAP_UPG_CARTOTREE) %s() call UPG_WhenUnsufficientMemorySpace", TICK,
                    LOG_ARG(l_fn));
                /* The low-space order deletes the old country first: never for a new one the
                 * card cannot hold even then. */
                if (LowSpaceOrderFits(*p_cid2install, l_free, p_dev) == 1) {
                    l_result = UPG_WhenUnsufficientMemorySpace(l_result, p_dev, l_name, l_cid,
                                                               l_quarter, l_year);
                } else {
                    l_result = -1;
                }
            }
        }
    }
    if (l_result == -1) {
        l_plugin->SetMonitorSpaceContinue(false);
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s() **%s**", TICK, LOG_ARG(l_fn),
                     LOG_ARG("An error occured, SO LEAVE"));
    }
    return l_result;
}

int C_MAP_UPG_CARTOTREE::UPG_WhenSufficientMemorySpace(int p_result, CMMString& p_dev,
                                                       CMMString& p_name, CMMString& p_cid,
                                                       CMMString& p_quarter, CMMString& p_year) {
    static const char* const l_fn = "UPG_WhenSufficientMemorySpace";
    static const char* const l_error = "%ld - *** [ERROR] (C_MAP_UPG_CARTOTREE) - %s() **%s**";
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()", TICK, LOG_ARG(l_fn));
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (p_result == -1 || (p_result == 0 && l_plugin == nullptr)) {
        LogCartoTree("%ld - *** [ERROR] (C_MAP_UPG_CARTOTREE) - %s()  init condition are not OK!",
                     TICK, LOG_ARG(l_fn));
        return -1;
    }
    int l_result = p_result;
    if (NextStep(l_plugin, l_result)) {
        l_result = CopyCountry(p_cid, p_name, p_year, p_quarter);
        if (l_result == -1) {
            LogCartoTree("%ld - *** [ERROR] (C_MAP_UPG_CARTOTREE) - %s()  CopyCountry() FAILED!",
                         TICK, LOG_ARG(l_fn));
        }
    }
    if (NextStep(l_plugin, l_result)) {
        l_result = UpdateCdVerNavFile(p_dev, p_name, p_cid);
        if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn), LOG_ARG("UpdateCdVerNavFile() FAILED!"));
        }
    }
    if (NextStep(l_plugin, l_result)) {
        l_result = l_plugin->UpgStopTheNAV_Nit();
        if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn), LOG_ARG("UpgStopTheNAV_Nit() call FAILED"));
        }
    }
    if (!m_comonfiles_copied && NextStep(l_plugin, l_result)) {
        l_result = CopyComonfiles(p_dev, p_name);
        if (l_result == 0) {
            m_comonfiles_copied = true;
        } else if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn), LOG_ARG("CopyComonfiles() FAILED"));
        }
    }
    bool l_set_aside = false;
    if (NextStep(l_plugin, l_result)) {
        CMMString l_country = p_dev + "MAPPE/" + p_cid;
        CMMString l_old = p_dev + "MAPPE/" + "OLD_" + p_cid;
        /* The new files are on the card before the old folder gives up its name: a power
         * cut from here on leaves one whole copy of the country. */
        l_result = SyncCardVolume(p_dev);
        if (l_result == 0) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() rename  '%s' into '%s' \n", TICK,
                         LOG_ARG(l_fn), LOG_ARG(l_country.GetBuffer()), LOG_ARG(l_old.GetBuffer()));
            /* A country new to the card has no folder to set aside. */
            fsRename(l_country.GetBuffer(), l_old.GetBuffer());
            l_set_aside = true;
        }
    }
    if (l_set_aside) {
        /* The swap needs no medium and runs to its end: stopped here, it would leave the
         * country under no name of its own. A cancel or a removal that came since the set
         * aside is reported once the new folder is in place. */
        bool l_stopped = !NextStep(l_plugin, l_result);
        l_result = DeleteCountryAndRenameTmpFolder(p_dev, p_cid);
        if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn),
                         LOG_ARG("DeleteCountryAndRenameTmpFolder return FALSE, SO LEAVE"));
        } else if (l_stopped) {
            l_result = -1;
        }
        l_plugin->SetMonitorSpaceContinue(false);
    }
    if (l_plugin != nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s()  Start NAV-Nit \n", TICK, LOG_ARG(l_fn));
        l_plugin->UpgStartTheNAV_Nit();
    }
    if (l_result == -1) {
        LogCartoTree(l_error, TICK, LOG_ARG(l_fn), LOG_ARG("An error occured, SO LEAVE"));
    }
    return l_result;
}

int C_MAP_UPG_CARTOTREE::UPG_WhenUnsufficientMemorySpace(int p_result, CMMString& p_dev,
                                                         CMMString& p_name, CMMString& p_cid,
                                                         CMMString& p_quarter, CMMString& p_year) {
    static const char* const l_fn = "UPG_WhenUnsufficientMemorySpace";
    static const char* const l_error = "%ld - (C_MAP_UPG_CARTOTREE) - %s() : **%s**";
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) %s()", TICK, LOG_ARG(l_fn));
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (p_result == 0 && l_plugin == nullptr) {
        return -1;
    }
    int l_result = p_result;
    CMMString l_country = p_dev + "MAPPE/" + p_cid;
    CMMString l_old = p_dev + "MAPPE/" + "OLD_" + p_cid;
    CMMString l_temp = p_dev + "MAPPE/" + "TEMP_" + p_cid;
    if (NextStep(l_plugin, l_result)) {
        l_result = l_plugin->UpgStopTheNAV_Nit();
    }
    if (NextStep(l_plugin, l_result)) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() rename  '%s' into '%s' \n", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_country.GetBuffer()), LOG_ARG(l_old.GetBuffer()));
        l_result = fsRename(l_country.GetBuffer(), l_old.GetBuffer());
        if (l_result == -1 && CheckIfDirectoryExist(l_country) == 0 &&
            CheckIfDirectoryExist(l_old) == 1) {
            /* An interrupted upgrade set the old folder aside already: it goes on from there,
             * or the country could never be installed again on so full a card. */
            l_result = 0;
        }
        if (l_result == -1) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() : **%s** \n old= %s \n current = %s",
                         TICK, LOG_ARG(l_fn), LOG_ARG("rename return FALSE, SO LEAVE"),
                         LOG_ARG(l_country.GetBuffer()), LOG_ARG(l_old.GetBuffer()));
        }
    }
    if (NextStep(l_plugin, l_result)) {
        if (xdelete(l_old.GetBuffer()) == -1) {
            LogCartoTree(
                "%ld - (C_MAP_UPG_CARTOTREE) - %s() : xdelete of '%s' FAILED (errno = 0x%X)", TICK,
                LOG_ARG(l_fn), LOG_ARG(l_old.GetBuffer()), LOG_ARG(errnoGet()));
        }
    }
    bool l_copied = false;
    if (NextStep(l_plugin, l_result)) {
        /* A short clear moves the monitor from its removal phase to its copy phase. */
        l_plugin->SetMonitorSpaceContinue(false);
        taskDelay(100);
        l_plugin->SetMonitorSpaceContinue(true);
        l_result = CopyCountry(p_cid, p_name, p_year, p_quarter);
        l_copied = (l_result == 0);
    }
    if (NextStep(l_plugin, l_result)) {
        l_result = UpdateCdVerNavFile(p_dev, p_name, p_cid);
        if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn),
                         LOG_ARG("UpdateCdVerNavFile() Failed, SO LEAVE"));
        }
    }
    if (!m_comonfiles_copied && NextStep(l_plugin, l_result)) {
        l_result = CopyComonfiles(p_dev, p_name);
        if (l_result == 0) {
            m_comonfiles_copied = true;
        } else if (l_result == -1) {
            LogCartoTree(l_error, TICK, LOG_ARG(l_fn),
                         LOG_ARG("CopyComonfiles() Failed, SO LEAVE"));
        }
    }
    bool l_go_on = NextStep(l_plugin, l_result);
    /* The old country is gone: a complete new copy takes its name even after a later failure,
     * which stays the result (a rerun writes the version file again). Left in its temporary
     * folder, the next cleanup would delete the only copy of the country. */
    if (l_go_on || l_copied) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() rename  '%s' into '%s'", TICK,
                     LOG_ARG(l_fn), LOG_ARG(l_temp.GetBuffer()), LOG_ARG(l_country.GetBuffer()));
        int l_moved = SyncCardVolume(p_dev);
        if (l_moved == 0) {
            l_moved = fsRename(l_temp.GetBuffer(), l_country.GetBuffer());
        }
        if (l_moved == -1) {
            LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() **%s** \n old= %s \n current = %s",
                         TICK, LOG_ARG(l_fn), LOG_ARG("rename return FALSE, SO LEAVE"),
                         LOG_ARG(l_temp.GetBuffer()), LOG_ARG(l_country.GetBuffer()));
        }
        if (l_go_on) {
            l_result = l_moved;
        }
        l_plugin->SetMonitorSpaceContinue(false);
    }
    if (l_plugin != nullptr) {
        LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s()  Start NAV-Nit \n", TICK, LOG_ARG(l_fn));
        l_plugin->UpgStartTheNAV_Nit();
    }
    if (l_result == -1) {
        LogCartoTree("%ld - C_MAP_UPG_CARTOTREE - %s() **%s**", TICK, LOG_ARG(l_fn),
                     LOG_ARG("An error occured, SO LEAVE"));
    }
    return l_result;
}

int C_MAP_UPG_CARTOTREE::DeleteCountryAndRenameTmpFolder(const CMMString& p_dev,
                                                         const CMMString& p_cid) {
    static const char* const l_fn = "DeleteCountryAndRenameTmpFolder";
    int l_result = -1;
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin != nullptr) {
        LogCartoTree("(C_MAP_UPG_CARTOTREE)  %s  Set Volume in Write mode ", LOG_ARG(l_fn));
        l_plugin->UpgChangeFSVolFormat(0);
        CMMString l_country;
        l_result = Delete_OLDCountryFolder(p_dev, p_cid, l_country);
        if (l_result == 0) {
            LogCartoTree("(C_MAP_UPG_CARTOTREE)  %s  ", LOG_ARG(l_fn));
            CMMString l_temp = p_dev + "MAPPE/" + "TEMP_" + p_cid;
            SYSTOOL_LogMsgNoFormat(false,
                                   "%ld - DeleteCountryAndRenameTmpFolder() : rename ('%s', '%s')",
                                   (long)tickGet(), l_temp.GetBuffer(), l_country.GetBuffer());
            /* The folder takes the country's name only once its files are on the card. */
            if (SyncCardVolume(p_dev) != 0 ||
                fsRename(l_temp.GetBuffer(), l_country.GetBuffer()) != 0) {
                LogCartoTree("%ld -  %s()  Stop Nav-Nit rename failled (errno = 0x%X) \n", TICK,
                             LOG_ARG(l_fn), LOG_ARG(errnoGet()));
                l_result = -1;
            }
        }
    }
    taskDelay(300);
    return l_result;
}

int C_MAP_UPG_CARTOTREE::Delete_OLDCountryFolder(CMMString p_dev, CMMString p_cid,
                                                 CMMString& p_country_path) {
    p_country_path = p_dev + "MAPPE/" + p_cid;
    CMMString l_old = p_dev + "MAPPE/" + "OLD_" + p_cid;
    int l_result = 0;
    DIR* l_dir = fsOpendir(l_old.GetBuffer());
    if (l_dir != nullptr) {
        closedir(l_dir);
        SYSTOOL_LogMsgNoFormat(false, "%ld - xdelete ('%s')", (long)tickGet(), l_old.GetBuffer());
        l_result = xdelete(l_old.GetBuffer());
    } else {
        SYSTOOL_LogMsgNoFormat(false, "%ld - %s()  File '%s' doesn't exist", (long)tickGet(),
                               "Delete_OLDCountryFolder", l_old.GetBuffer());
    }
    taskDelay(100);
    return l_result;
}

int C_MAP_UPG_CARTOTREE::LaunchInstallTaskOfProgression4GUI(int p_new_mb, int p_old_mb) {
    C_MAP_UPG_PLUGIN* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - C_MAP_UPG_CARTOTREE::LaunchInstallT... FAILED",
                               (long)tickGet());
        return -1;
    }
    return l_plugin->LaunchInstallTaskOfProgression4GUI(p_new_mb, p_old_mb);
}

int C_MAP_UPG_CARTOTREE::SyncCardVolume(const CMMString& p_dev) {
    if (fsSync(p_dev.GetBuffer()) == 0) {
        return 0;
    }
    LogCartoTree("%ld - (C_MAP_UPG_CARTOTREE) - %s() sync of '%s' FAILED (errno = 0x%X)", TICK,
                 LOG_ARG("SyncCardVolume"), LOG_ARG(p_dev.GetBuffer()), LOG_ARG(errnoGet()));
    return -1;
}
