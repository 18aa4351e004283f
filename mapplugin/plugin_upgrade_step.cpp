/*
 * Step 3: the upgrade of the card. Prepares the shared files and, after a
 * continent change, deletes the whole cartography; then installs the chosen
 * countries in up to three passes and reports one result to the manager.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

#include "upgrade_total_time.h"

namespace {
// This setter has the same signature as the one ChangeFSVolFormat calls: the volume name, then 0
// for read/write or 1 for read-only.
typedef int (*t_volume_read_only_set)(const char* p_volume, int p_read_only);

const char* const k_step_name = "UpgradeTask";
// InstallSelectedCountries makes at most this many passes, and each later pass retries only the
// countries still selected.
const int k_upgrade_passes = 3;
const char* const k_gruppo_file = "GRUPPO_4_ROOT.DAT";
const char* const k_db_dwnl_file = "db_dwnl_gl.out";

// Counts the entries still marked selected and skips null entries, so the count can be below
// GetSize. Installation clears b_selected on success, so after a pass this is the number of
// countries still to install.
int CountSelected(CMMArray<t_plugin_cid_element>& p_list) {
    int l_count = 0;
    for (int i = 0; i < p_list.GetSize(); i++) {
        const t_plugin_cid_element* l_entry = p_list.GetPtr(i);
        if (l_entry != nullptr && l_entry->b_selected) {
            l_count++;
        }
    }
    return l_count;
}

/* Write protection off for the shared files, so that they may be replaced. */
void MakeSharedFilesWritable(C_MAP_UPG_PLUGIN* p_plugin, const CMMString& p_card) {
    // Each path is p_card followed directly by the file name, with no separator added.
    static const char* const l_shared[] = {"db_dwnl_gl.out", "db_dwnl_gl.out.inf",
                                           "GRUPPO_4_ROOT.DAT", "GRUPPO_4_ROOT.DAT.inf"};
    for (const char* l_name : l_shared) {
        CMMString l_path = p_card + l_name;
        p_plugin->UpgradePluginLog("(C_MAP_UPG_PLUGIN) UpgradeTask : attrib 'r-' to file '%s'",
                                   l_path.GetBuffer());
        attrib(l_path.GetBuffer(), "r-");
    }
}

/* A new continent takes the medium's group file whatever its version: the card's goes. */
void RemoveCardGroupFile(C_MAP_UPG_PLUGIN* p_plugin) {
    p_plugin->UpgradePluginLog("New continent : Gruppo must be updated whatever the version");
    CMMString l_gruppo = p_plugin->m_sd_device_name + k_gruppo_file;
    CMMString l_gruppo_inf = l_gruppo + ".inf";
    p_plugin->UpgradePluginLog("check if Gruppo '%s' or '%s' exist ", l_gruppo.GetBuffer(),
                               l_gruppo_inf.GetBuffer());
    C_MAP_UPG_CARTOTREE* l_tree = p_plugin->m_cartotree;
    // The step returns early only when neither the group file nor its .inf exists. If either one
    // exists, both removals are tried, and a missing one just logs a failed remove.
    if (l_tree->IsExistFile(l_gruppo) != 1 && l_tree->IsExistFile(l_gruppo_inf) != 1) {
        p_plugin->UpgradePluginLog("%s(): '%s' or '%s' file is missing, continue!", k_step_name,
                                   l_gruppo.GetBuffer(), l_gruppo_inf.GetBuffer());
        return;
    }
    // The volume is made writable before the removals. A failed switch is only logged, and the
    // removals are still tried.
    if (p_plugin->ChangeFSVolFormat(0) == -1) {
        p_plugin->UpgradePluginLog("%s() -  %s still in Read mode\n", k_step_name,
                                   p_plugin->m_sd_device_name.GetBuffer());
    } else {
        p_plugin->UpgradePluginLog("%s() - %s is in Read/Write mode\n", k_step_name,
                                   p_plugin->m_sd_device_name.GetBuffer());
    }
    const CMMString* l_files[] = {&l_gruppo, &l_gruppo_inf};
    for (const CMMString* l_file : l_files) {
        if (rm(l_file->GetBuffer()) == -1) {
            p_plugin->UpgradePluginLog("%s(): Remove of '%s' failed Need to check why!!!!!",
                                       k_step_name, l_file->GetBuffer());
        } else {
            p_plugin->UpgradePluginLog("%s(): Remove of '%s' SUCCDEED!!!!!", k_step_name,
                                       l_file->GetBuffer());
        }
    }
    taskDelay(100);
}

/* The shared-file decision for one file, logged; its result (0: p_must_update holds it). */
int DecideSharedFile(C_MAP_UPG_PLUGIN* p_plugin, const char* p_file, const char* p_must_format,
                     bool& p_must_update) {
    // Asks IsGruppoOrDbnlUpgradable whether p_file must be replaced, with p_must_update as the out
    // value. p_must_format receives the step name, then the file, and is logged only when
    // p_must_update is true. The call's own result is returned, and callers check it before
    // trusting p_must_update.
    p_plugin->UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Call IsGruppoOrDbnlUpgradable for %s",
                               k_step_name, p_file);
    int l_result = p_plugin->IsGruppoOrDbnlUpgradable(CMMString(p_file), p_must_update);
    if (p_must_update) {
        p_plugin->UpgradePluginLog(p_must_format, k_step_name, p_file);
    }
    return l_result;
}

/* "MAPPE/" made if missing, with the volume writable meanwhile: true, or false when it cannot be.
 */
bool MakeCountryFolder(C_MAP_UPG_PLUGIN* p_plugin) {
    // The volume is made writable for a possible mkdir and set back to read-only on both outcomes.
    // A MAPPE folder that already exists counts as made, without any mkdir.
    p_plugin->ChangeFSVolFormat(0);
    bool l_made = true;
    CMMString l_mappe = p_plugin->m_sd_device_name + "MAPPE/";
    // Because && short-circuits, fsMkdir runs only when CheckIfDirectoryExist reports 0.
    if (p_plugin->m_cartotree->CheckIfDirectoryExist(l_mappe) == 0 &&
        fsMkdir(l_mappe.GetBuffer(), 0777) == -1) {
        p_plugin->UpgradePluginLog(
            "C_MAP_UPG_PLUGIN::UpgradeTask :ERROR ** Could Not Create MAPPE DIR **");
        l_made = false;
    }
    p_plugin->ChangeFSVolFormat(1);
    return l_made;
}

/* After a success, the temporary country folders go. */
void DeleteTemporaryFolders(C_MAP_UPG_PLUGIN* p_plugin, const CMMString& p_card) {
    // The pattern MAPPE/TEMP under the card is passed to xdelete as written.
    CMMString l_temp = p_card + "MAPPE/TEMP*";
    p_plugin->UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s() : xdelete '%s'", (long)tickGet(),
                               k_step_name, l_temp.GetBuffer());
    // The host setter is called directly, not through ChangeFSVolFormat, so these switches are not
    // logged. When the setter is missing, the delete is tried on the volume in whatever mode it is
    // in.
    t_volume_read_only_set l_set =
        reinterpret_cast<t_volume_read_only_set>(p_plugin->m_addr_VOLUME_READ_ONLY_SET);
    if (l_set != nullptr) {
        l_set(p_plugin->m_sd_device_name.GetBuffer(), 0);
    }
    xdelete(l_temp.GetBuffer());
    taskDelay(100);
    if (l_set != nullptr) {
        l_set(p_plugin->m_sd_device_name.GetBuffer(), 1);
    }
}
}  // namespace

// Runs step 3 inside do/while(false), so any failed check can break to the one failure path after
// the loop. The order is: shared files made writable, free space read, group and download-file
// decisions, the cartography deleted on a continent change, MAPPE ensured, countries installed,
// and finally the success report.
void C_MAP_UPG_PLUGIN::UpgradeTask() {
    unsigned long l_start_tick = tickGet();
    // The running flag covers the whole step and is cleared at the end, whatever the result.
    m_upgrade_task_running = true;
    UpgradePluginLog(" ==================  STEP 3  ===================");
    UpgradePluginLog("               UPGRADE            ");
    UpgradePluginLog(" ===============================================");

    // Both counts stay -1 when the step stops before installation starts, and ReportUpgradeFailure
    // logs them as they are.
    int l_to_install = -1;
    int l_installed = -1;
    bool l_succeeded = false;
    // Records that the read-only switch after installation has already run, so the failure path
    // does not repeat it.
    bool l_left_read_only = false;
    do {
        if (m_bcm == nullptr || m_cartotree == nullptr) {
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) UpgradeTask :  << NO instance of BCM_UPGRADE and/or "
                "MAP_CARTOTREE : UpgradeTask - >>");
            break;
        }
        // Logging and the history header start here only when m_logs_started is false, and this
        // method never sets that flag. The header's second argument is false here and true on
        // success.
        if (!m_logs_started) {
            UpgradePluginLog("(C_MAP_UPG_PLUGIN) UpgradeTask : << Start of LOGS >>");
            SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
            AddUPGHistoryHeader(CMMString("MAP UPG Plugin"), false);
        }
        GetIconBrandsSize();
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) UpgradeTask : Size of IconBrands = %ld",
                         (long)(unsigned)(long long)m_icon_brands_size);
        // Cleared before any check, so every break leaves the result false.
        m_upgrade_ok = false;

        C_FS_STORAGE_ENTITY l_volume;
        // The result of GetCartographyDir is not tested here; the free-space query just after is
        // the check that can stop the step.
        C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
        MakeSharedFilesWritable(this, l_volume.GetName());

        long long l_free = 0;
        int l_free_result = C_FS_STORAGE_CTRL_IO::GetFreeSpace(l_volume, l_free);
        // The stored figure is overwritten only on success, so a failed query logs the previous
        // value before breaking.
        if (l_free_result == 0) {
            m_free_space_before_upgrade = l_free;
        }
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : GetFreeSpace = '%lld'", k_step_name,
                         (long long)m_free_space_before_upgrade);
        if (l_free_result != 0) {
            break;
        }

        bool l_must_update = false;
        // On a continent change, the card's group file is removed outright and counted as new,
        // without asking IsGruppoOrDbnlUpgradable. Otherwise that call sets m_is_gruppo_new, and
        // an error from it stops the step.
        if (m_format_needed) {
            RemoveCardGroupFile(this);
            m_is_gruppo_new = true;
        } else {
            int l_decision = DecideSharedFile(this, k_gruppo_file,
                                              "(C_MAP_UPG_PLUGIN) %s() : GRUPPO MUST BE UPDATED %s",
                                              l_must_update);
            m_is_gruppo_new = l_must_update;
            if (l_decision != 0) {
                break;
            }
        }
        // The same l_must_update is passed again for the download file, and m_is_db_dwnl_new takes
        // whatever it holds after this call.
        int l_decision = DecideSharedFile(
            this, k_db_dwnl_file, "(C_MAP_UPG_PLUGIN) %s() : DB_DOWNLOAD MUST BE UPDATED %s",
            l_must_update);
        m_is_db_dwnl_new = l_must_update;
        if (l_decision != 0) {
            break;
        }

        if (m_format_needed) {
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) %s() : Upgrade in different continent : Format of cartography "
                "is needed",
                k_step_name);
            // m_deleting_mappe is true only while DeleteMappe runs. It is cleared before the
            // result is tested, so a failed delete does not leave it set.
            m_deleting_mappe = true;
            int l_deleted = DeleteMappe();
            m_deleting_mappe = false;
            if (l_deleted != 0) {
                UpgradePluginLog(
                    "(C_MAP_UPG_PLUGIN) %s() : Delete of Current MAPPE failed!! Upgrade must be "
                    "cancelled and relaunched",
                    k_step_name);
                break;
            }
            UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Delete of Current MAPPE succeded",
                             k_step_name);
        } else {
            UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Upgrade in the same continent",
                             k_step_name);
        }

        if (!MakeCountryFolder(this)) {
            break;
        }

        // The volume is made writable before the tree's flags are set and CD_VER.LA is removed.
        // Each country installation below then switches the mode again for itself.
        ChangeFSVolFormat(0);
        UpgradePluginLog("C_MAP_UPG_PLUGIN::UpgradeTask : UPG_PLUGIN_TYPE_LIST_COUNTRY!!");
        UpgradePluginLog("C_MAP_UPG_PLUGIN::UpgradeTask : m_upgrade_root_path=%s, %d",
                         m_upgrade_root_path.GetBuffer(), GetNumberOfCountriesToUpgrade());
        // Both flags reach the tree before the first UpgradeCountry call.
        m_cartotree->SetIsDbDwnlNew(m_is_db_dwnl_new);
        m_cartotree->SetIsGruppoNew(m_is_gruppo_new);
        /* The card's own root, as the storage layer names it. */
        CMMString l_card_root;
        // CD_VER.LA is deleted only when the SD card's device name lookup succeeds and the file
        // exists.
        if (PermanentDevice_GetDeviceName(PERMANENT_DEVICE_SD_CARD, &l_card_root) == 0) {
            CMMString l_la = l_card_root + "/CD_VER.LA";
            if (m_cartotree->IsExistFile(l_la) == 1) {
                xdelete(l_la.GetBuffer());
            }
        }
        // The count is taken before installation clears b_selected. Success needs every selected
        // country installed, so 5 selected and 4 installed fails even when the last call returned
        // 0.
        l_to_install = CountSelected(m_cid_list);
        l_installed = 0;
        int l_last = InstallSelectedCountries(l_installed);
        /* No monitor of the last country may outlive the step. */
        WaitSpaceMonitorEnd();

        // From here on the card is read-only, and l_left_read_only keeps the failure path from
        // switching it again.
        ChangeFSVolFormat(1);
        l_left_read_only = true;
        if (l_last != 0 || l_installed != l_to_install) {
            break;
        }
        UpgradePluginLog("C_MAP_UPG...UpgradeTask :OK nb of checked country2upgrade %d ",
                         l_installed);
        UpgradePluginLog("C_MAP_UPG...UpgradeTask :OK nb_country_successfully_upgraded %d ",
                         l_installed);
        m_upgrade_done = true;
        m_step_upgrade_in_run = 0;
        // The per-country information is dropped and the temporary folders are deleted before the
        // manager hears the result.
        RemoveAllCIDInfos();
        DeleteTemporaryFolders(this, l_volume.GetName());
        if (m_bcm != nullptr) {
            UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s() : UPG_PLUGIN_UPGRADE_OK",
                             (long)tickGet(), k_step_name);
            m_upgrade_ok = true;
            // The history header is written again, this time with true, to mark the successful
            // end.
            AddUPGHistoryHeader(CMMString("MAP UPG Plugin"), true);
            m_bcm->PluginSetResultOfUpgrade(UPG_PLUGIN_UPGRADE_OK);
        }
        l_succeeded = true;
    } while (false);

    if (!l_succeeded) {
        /* Whatever stopped the step, the card is left read-only and no monitor runs on. */
        if (!l_left_read_only) {
            ChangeFSVolFormat(1);
        }
        WaitSpaceMonitorEnd();
        // Only the medium's presence and the cancel flag choose the result; the two counts are
        // only logged.
        ReportUpgradeFailure(l_to_install, l_installed);
    }
    m_upgrade_task_running = false;
    // The cancel flag is reset on every exit, so a cancel affects only this run.
    m_user_cancel = false;
    UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): TOTAL time : %ld s", (long)tickGet(),
                     k_step_name, (long)UpgradeTotalSeconds(l_start_tick, tickGet()));
}

// Installs the selected countries in up to three passes. Each country that UpgradeCountry accepts
// with 0 has b_selected cleared and adds one to p_installed. It returns the last country's result:
// 0 when that country was skipped, or the current value as soon as CanUpgContinue fails after a
// country.
int C_MAP_UPG_PLUGIN::InstallSelectedCountries(int& p_installed) {
    // Starts at -1 so that the first installed country gets position 0.
    int l_position = -1;
    int l_last = 0;
    for (int l_pass = 1; l_pass <= k_upgrade_passes; l_pass++) {
        UpgradePluginLog("C_MAP_UPG...UpgradeTask : loop do-while (%d <= %d)", l_pass,
                         k_upgrade_passes);
        // Example: with 4 countries selected, pass 1 uses positions 0 to 3 and one country fails,
        // leaving l_position at 3. Pass 2 finds 1 left, steps back to 2, and the retried country
        // takes position 3 again.
        if (l_pass > 1) {
            int l_left = CountSelected(m_cid_list);
            if (l_left == 0 || m_cid_list.GetSize() == 0) {
                break;
            }
            /* Countries tried again take the last positions of the sequence. */
            l_position -= l_left;
        }
        for (int i = 0; i < m_cid_list.GetSize(); i++) {
            UpgradePluginLog("C_MAP_UPG...UpgradeTask : country=%d", i);
            t_plugin_cid_element* l_entry = m_cid_list.GetPtr(i);
            if (l_entry == nullptr) {
                UpgradePluginLog("C_MAP_UPG...UpgradeTask : Retreive Country FAILED");
                continue;
            }
            if (!l_entry->b_selected) {
                continue;
            }
            UpgradePluginLog("***********************************");
            long long l_free = 0;
            // Free space is read again before each country, and a failed read keeps the previous
            // figure.
            if (ReadCardFreeSpace(l_free) == 0) {
                m_free_space_before_upgrade = l_free;
            }
            UpgradePluginLog("m_free_space_before_upgrade = %f",
                             (double)m_free_space_before_upgrade);
            UpgradePluginLog("-----------------------------------");
            // Reset for each country, so a country skipped by CanUpgContinue reports 0 rather than
            // the previous country's result.
            l_last = 0;
            // CanUpgContinue is asked twice: before the install, to skip it, and after it, to
            // leave at once. Because p_error is always 0 here, a failed UpgradeCountry alone never
            // stops the loop; only a cancel or a missing medium does.
            if (CanUpgContinue(0)) {
                l_position++;
                // The volume is writable only around each UpgradeCountry call and is set back to
                // read-only right after it.
                ChangeFSVolFormat(0);
                l_last =
                    m_cartotree->UpgradeCountry(l_entry, l_position, CMMString(m_sd_device_name));
                if (l_last == 0) {
                    l_entry->b_selected = false;
                    p_installed++;
                }
                ChangeFSVolFormat(1);
            }
            if (!CanUpgContinue(0)) {
                UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() Error Occured, leave ", k_step_name);
                if (m_user_cancel) {
                    UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): User canceled upgrade",
                                     (long)tickGet(), k_step_name);
                } else {
                    UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): upgrade key has been removed",
                                     (long)tickGet(), k_step_name);
                }
                return l_last;
            }
        }
    }
    return l_last;
}

// Picks the failure result. If the upgrade root cannot be opened as a directory, the medium counts
// as extracted; otherwise a user cancel gives ABORTED_BY_USER and anything else gives KO. The
// medium is tested first, so a cancel with the medium gone is reported as extraction.
void C_MAP_UPG_PLUGIN::ReportUpgradeFailure(int p_to_install, int p_installed) {
    UpgradePluginLog("C_MAP_UPG...UpgradeTask :ERROR nb of checked country2upgrade %d ",
                     p_to_install);
    UpgradePluginLog("C_MAP_UPG...UpgradeTask :ERROR nb_country_successfully_upgraded %d ",
                     p_installed);
    t_upg_plugin_upgrade_result l_result = UPG_PLUGIN_UPGRADE_KO;
    DIR* l_root = fsOpendir(m_upgrade_root_path.GetBuffer());
    if (l_root == nullptr) {
        UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION",
                         (long)tickGet(), k_step_name);
        l_result = UPG_PLUGIN_UPGRADE_ABORTED_BY_EXTRACTION;
    } else {
        closedir(l_root);
        if (m_user_cancel) {
            UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): UPG_PLUGIN_UPGRADE_ABORTED_BY_USER",
                             (long)tickGet(), k_step_name);
            l_result = UPG_PLUGIN_UPGRADE_ABORTED_BY_USER;
        } else {
            UpgradePluginLog("%ld - (C_MAP_UPG_PLUGIN) %s(): UPG_PLUGIN_UPGRADE_KO",
                             (long)tickGet(), k_step_name);
        }
    }
    if (m_bcm != nullptr) {
        m_bcm->PluginSetResultOfUpgrade(l_result);
    }
    taskDelay(100);
}
