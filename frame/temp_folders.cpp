/*
 * Removal of the temporary country folders of an interrupted upgrade, the
 * card's block size and the bridge to the tar.gz extractor.
 */
#include "C_UPG_PLUGIN_Interface.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/symtab.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <host/systool.h>

/* The extractor is a library of its own; the frame sees only its header. */
#include <C_UNTGZ.h>

#include "folder_names.h"

namespace {

// Signature for calling the volume read-only setter that is found by name in the symbol table: a
// volume path and a flag.
typedef int (*t_volume_read_only_set)(const char*, int);

/* True for "TEMP_<anything>": the name up to its last underscore is "TEMP". */
bool IsTempFolderName(const CMMString& p_name) {
    // A name with no underscore is never a temp folder. For "TEMP_040", the part before the last
    // underscore is compared with "TEMP".
    int l_underscore = p_name.FindReverse('_');
    if (l_underscore < 0) return false;
    return p_name.Before(l_underscore - 1).Compare("TEMP", true);
}

}  // namespace

// Deletes the TEMP_ folders directly inside p_base plus p_folder. Returns 0 when the folder cannot
// be opened or its first read gives nothing, and -1 when the read-only setter is not found, though
// the deletions still run in that case.
int C_UPG_PLUGIN_Interface::ManageOldTempFolders(CMMString& p_base, CMMString& p_folder) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << ManageOldTempFolders + >>",
                           tickGet());
    CMMString l_scanned = p_base + p_folder;

    DIR* l_dir = fsOpendir(l_scanned.GetBuffer());
    if (l_dir == nullptr) {
        SYSTOOL_LogMsgNoFormat(
            false,
            "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders >> Not able to open folder %s",
            tickGet(), l_scanned.GetBuffer());
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders - >>",
                               tickGet());
        return 0;
    }

    struct dirent* l_entry = readdir(l_dir);
    // An empty first name is treated like a failed read: the folder is closed and nothing is
    // deleted.
    if (l_entry == nullptr || l_entry->d_name[0] == '\0') {
        SYSTOOL_LogMsgNoFormat(
            false,
            "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders >> Not able to read inside folder "
            "%s",
            tickGet(), l_scanned.GetBuffer());
        closedir(l_dir);
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders - >>",
                               tickGet());
        return 0;
    }

    int l_result = -1;
    t_volume_read_only_set l_set_read_only = nullptr;
    char* l_value = nullptr;
    // When the setter exists, the volume at p_base is made writable (flag 0) for the deletions and
    // set read-only again (flag 1) afterwards. Without it, the volume is left as it is.
    if (symFindByName(sysSymTbl, "dosFsVolumeReadOnlySet", &l_value, nullptr) == OK) {
        l_result = 0;
        l_set_read_only = (t_volume_read_only_set)(void*)l_value;
        if (l_set_read_only != nullptr) l_set_read_only(p_base.GetBuffer(), 0);
    }

    /* Read every name first: deleting while the folder is read could skip entries. A name
       that cannot be kept ends the reading; the names read until then are still handled. */
    C_FOLDER_NAMES l_names;
    // The entry already taken by the first readdir is passed in, so its name is not lost.
    l_names.ReadFrom(l_dir, l_entry);

    CMMString l_name;
    while (l_names.TakeFirst(l_name)) {
        /* Only the entry's own name decides, never an underscore of the folders above it. */
        if (!IsTempFolderName(l_name)) continue;
        // The full path is built only after the name test, from the scanned folder and the entry
        // name.
        CMMString l_full = l_scanned + "/" + l_name;
        /* xdelete would take the name as a pattern and remove other folders too. */
        if (strpbrk(l_name.GetBuffer(), "*?") != nullptr) {
            SYSTOOL_LogMsgNoFormat(false,
                                   "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders >> Name "
                                   "holds a wildcard, left in place '%s'",
                                   tickGet(), l_full.GetBuffer());
            continue;
        }
        SYSTOOL_LogMsgNoFormat(
            false,
            "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders >> Delete the following temp Dir  "
            "'%s'",
            tickGet(), l_full.GetBuffer());
        // The deletion result is not checked: a folder that cannot be removed stays, and the loop
        // goes on.
        xdelete(l_full.GetBuffer());
    }

    // Restored only when the setter was found, matching the earlier call.
    if (l_set_read_only != nullptr) l_set_read_only(p_base.GetBuffer(), 1);

    closedir(l_dir);
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_PLUGIN_Interface) << ManageOldTempFolders - >>",
                           tickGet());
    return l_result;
}

// Returns the file system's st_blksize for the path, or -1. The descriptor is closed on both the
// success path and the fstat failure path.
int C_UPG_PLUGIN_Interface::GetPartitionBlockSize(const CMMString& p_path) {
    int l_fd = fsOpen(p_path.GetBuffer(), O_RDONLY, 0644);
    if (l_fd == -1) {
        logMsg("%ld - (GetSDBlockSize) ERROR : open ('%s')", (_Vx_usr_arg_t)tickGet(),
               (_Vx_usr_arg_t)p_path.GetBuffer(), 0, 0, 0, 0);
        return -1;
    }
    int l_result = -1;
    struct stat l_status;
    if (fsFstat(l_fd, &l_status) == -1) {
        logMsg("%ld - (GetSDBlockSize) ERROR : fstat ('%s')", (_Vx_usr_arg_t)tickGet(),
               (_Vx_usr_arg_t)p_path.GetBuffer(), 0, 0, 0, 0);
    } else {
        l_result = (int)l_status.st_blksize;
    }
    fsClose(l_fd);
    return l_result;
}

// Runs the extraction through the extractor singleton. Returns 0 on success and -1 when there is
// no instance or Untar reports -1; the rule and rule folder are passed on unchanged.
int C_UPG_PLUGIN_Interface::UnCompress(const CMMString& p_archive, const CMMString& p_destination,
                                       t_untgz_entry_rule p_rule, const char* p_rule_folder) {
    C_UNTGZ* l_instance = C_UNTGZ::GetInstance();
    if (l_instance == nullptr) {
        logMsg("%ld - (UnCompress): NULL == l_instance\n", (_Vx_usr_arg_t)tickGet(), 0, 0, 0, 0, 0);
        return -1;
    }
    logMsg("%ld - (UnCompress ('%s', '%s')\n", (_Vx_usr_arg_t)tickGet(),
           (_Vx_usr_arg_t)p_archive.GetBuffer(), (_Vx_usr_arg_t)p_destination.GetBuffer(), 0, 0, 0);
    if (l_instance->Untar(p_archive.GetBuffer(), p_destination.GetBuffer(), 0, 1, p_rule,
                          p_rule_folder) == -1) {
        logMsg("%ld - (UnCompress '%s'): ERROR.\n", (_Vx_usr_arg_t)tickGet(),
               (_Vx_usr_arg_t)p_archive.GetBuffer(), 0, 0, 0, 0);
        return -1;
    }
    logMsg("%ld - (UnCompress '%s'): Done.\n", (_Vx_usr_arg_t)tickGet(),
           (_Vx_usr_arg_t)p_archive.GetBuffer(), 0, 0, 0, 0);
    return 0;
}

// Asks the same singleton to stop a running extraction. Returns -1 when there is no instance or
// CancelUntar fails.
int C_UPG_PLUGIN_Interface::CancelUnCompress() {
    C_UNTGZ* l_instance = C_UNTGZ::GetInstance();
    if (l_instance == nullptr) {
        logMsg("%ld - (UnCompress): NULL == l_instance\n", (_Vx_usr_arg_t)tickGet(), 0, 0, 0, 0, 0);
        return -1;
    }
    logMsg("%ld - (CancelUnCompress ()\n", (_Vx_usr_arg_t)tickGet(), 0, 0, 0, 0, 0);
    if (l_instance->CancelUntar() == -1) {
        logMsg("%ld - (CancelUnCompress): ERROR.\n", (_Vx_usr_arg_t)tickGet(), 0, 0, 0, 0, 0);
        return -1;
    }
    logMsg("%ld - (CancelUnCompress): Done.\n", (_Vx_usr_arg_t)tickGet(), 0, 0, 0, 0, 0);
    return 0;
}

// Reads the size stored in p_file under p_key plus a block-size suffix, so the size used matches
// the card's block size.
int C_UPG_PLUGIN_Interface::GetSize(CMMString p_file, CMMString p_key, double& p_size) {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_PLUGIN_Interface) <<GetCIDSize + >>", tickGet());

    // The block size is read once and cached, with 0 meaning not yet read. A failed read stores
    // -1, so later calls return -1 at once without asking the card again.
    if (m_plugin_partition_block_size == 0) {
        CMMString l_device;
        if (PermanentDevice_GetDeviceName(PERMANENT_DEVICE_SD_CARD, &l_device) != 0) {
            UpgradePluginLog("***\tGetSize : GetPartitionBlockSize (%s) == ERROR ***",
                             l_device.GetBuffer());
            return -1;
        }
        m_plugin_partition_block_size = GetPartitionBlockSize(l_device);
        UpgradePluginLog("\tm_plugin_partition_block_size = %d", m_plugin_partition_block_size);
    }

    /* A card whose block size cannot be read has no size to give: a size of 0
     * would let a country look as if it fitted anywhere. */
    if (m_plugin_partition_block_size <= 0) {
        return -1;
    }

    const char* l_suffix = nullptr;
    // For example, a block size of 8192 with key "SIZE" looks up "SIZE_8". Any other block size
    // returns -1.
    switch (m_plugin_partition_block_size) {
        case 4096:
            l_suffix = "_4";
            break;
        case 8192:
            l_suffix = "_8";
            break;
        case 16384:
            l_suffix = "_16";
            break;
        case 32768:
            l_suffix = "_32";
            break;
        default:
            UpgradePluginLog("\t*** GetCIDSize : SD Block size (%ld) not managed! ***",
                             (long)m_plugin_partition_block_size);
            return -1;
    }

    if (m_bcm == nullptr) return -1;
    CMMString l_key = p_key + l_suffix;
    CMMString l_value;
    // The value is logged before the result is checked, so a failed look-up logs whatever l_value
    // holds.
    int l_read = m_bcm->GetValueInFile(p_file, l_key, l_value);
    UpgradePluginLog("\tplugin Size [%s] = %s", l_key.GetBuffer(), l_value.GetBuffer());
    if (l_read == -1) return -1;

    // strtod reads the leading number, and text with none gives 0.
    p_size = strtod(l_value.GetBuffer(), nullptr);
    UpgradePluginLog("\tplugin Size as double = %f", p_size);
    return 0;
}
