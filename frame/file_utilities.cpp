/*
 * File utilities shared by every plugin kind: folder tests and removal,
 * key readers, folder sizes, the vehicle type, CRC check and the bridge to
 * the asynchronous log.
 */
#include "C_UPG_PLUGIN_Interface.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include <platform/filecmd.h>
#include <platform/fileio.h>
#include <platform/symtab.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <host/storage.h>

#include "C_UPG_LOGS.h"
#include "folder_names.h"

namespace {

// A host routine found at run time that takes a volume name and a flag, 0 for read/write and 1 for
// read-only, and returns -1 on failure.
typedef int (*t_volume_read_only_set)(const char*, int);

/* Lines are read this many characters at a time. */
const int k_value_line_size = 100;

/* A folder being measured: the names still to visit and the folder that holds it. */
struct t_size_level {
    // The folder's full path, which is the prefix for each name taken from the list.
    CMMString path;
    C_FOLDER_NAMES names;
    // The level to resume when this folder's names run out; null at the top folder.
    t_size_level* parent;
};

/*
 * Reads the names of p_path and closes it again, so that only one folder is
 * open at a time however deep the tree. Null when the folder cannot be opened
 * or its names cannot all be kept.
 */
t_size_level* OpenSizeLevel(const CMMString& p_path, t_size_level* p_parent) {
    // Returns null on an open failure, an allocation failure or an incomplete listing. The
    // directory is closed on every path after it was opened.
    DIR* l_dir = fsOpendir(p_path.GetBuffer());
    if (l_dir == nullptr) return nullptr;
    // nothrow makes an allocation failure return null instead of throwing.
    t_size_level* l_level = new (std::nothrow) t_size_level;
    if (l_level == nullptr) {
        closedir(l_dir);
        return nullptr;
    }
    l_level->path = p_path;
    l_level->parent = p_parent;
    int l_read = l_level->names.ReadFrom(l_dir, nullptr);
    closedir(l_dir);
    if (l_read != 0) {
        /* A partial listing would give a wrong size: count the folder as unreadable. */
        delete l_level;
        return nullptr;
    }
    return l_level;
}

}  // namespace

int C_UPG_PLUGIN_Interface::PluginIsDirExist(const char* p_path) {
    if (p_path == nullptr) return 0;
    DIR* l_dir = fsOpendir(p_path);
    if (l_dir == nullptr) return 0;
    closedir(l_dir);
    return 1;
}

// The target is the volume name followed directly by p_folder, with no separator added. The result
// is 0 only if the folder existed, was handed to xdelete and the volume went back to read-only.
int C_UPG_PLUGIN_Interface::DeleteSDTemporaryFiles(C_FS_STORAGE_ENTITY& p_volume,
                                                   CMMString& p_folder) {
    UpgradePluginLog("(C_UPG_PLG_Interface): << ++ DeleteSDTemporaryFiles ++>>");
    int l_result = -1;
    CMMString l_volume_name = p_volume.GetName();
    CMMString l_target = l_volume_name + p_folder;

    char* l_value = nullptr;
    t_volume_read_only_set l_set_read_only = nullptr;
    // The routine is looked up in the system symbol table. If it is absent, nothing is deleted and
    // -1 is returned.
    if (symFindByName(sysSymTbl, "dosFsVolumeReadOnlySet", &l_value, nullptr) == OK) {
        l_set_read_only = (t_volume_read_only_set)(void*)l_value;
    }

    if (l_set_read_only != nullptr) {
        // The volume must become writable first; if that fails, the deletion is skipped.
        if (l_set_read_only(l_volume_name.GetBuffer(), 0) == -1) {
            UpgradePluginLog(
                "(C_UPG_PLG_Interface): DeleteSDTemporaryFiles: Impossible to set '%s' in R/W mode",
                l_volume_name.GetBuffer());
        } else if (PluginIsDirExist(l_target.GetBuffer()) == 1) {
            l_result = 0;
            // The result of xdelete is not checked: success was already set once the folder was
            // seen.
            xdelete(l_target.GetBuffer());
            UpgradePluginLog("(C_UPG_PLG_Interface): DeleteSDTemporaryFiles: The folder '%s'",
                             l_target.GetBuffer());
        } else {
            UpgradePluginLog(
                "(C_UPG_PLG_Interface): DeleteSDTemporaryFiles: '%s' is not a directory",
                l_target.GetBuffer());
        }

        // Read-only mode is restored whenever the routine was found, even after a failed switch or
        // a missing folder. A failure here turns success into -1.
        if (l_set_read_only(l_volume_name.GetBuffer(), 1) == -1) {
            l_result = -1;
            UpgradePluginLog(
                "(C_UPG_PLG_Interface): DeleteSDTemporaryFiles: Impossible to set '%s' in Read "
                "only mode",
                l_volume_name.GetBuffer());
        }
    }

    UpgradePluginLog("(C_UPG_PLG_Interface): << -- DeleteSDTemporaryFiles -->>");
    return l_result;
}

// Each of the four folders is tried in turn. Their results are ignored and 0 is always returned.
int C_UPG_PLUGIN_Interface::RemoveTemporaryFolders(C_FS_STORAGE_ENTITY& p_volume) {
    static const char* const l_folders[] = {"MAPPE_OLD", "MAPPE/TEMP", "MAPPE/MERGE",
                                            "MAPPE/tmp_poi"};
    for (const char* l_name : l_folders) {
        CMMString l_folder(l_name);
        DeleteSDTemporaryFiles(p_volume, l_folder);
    }
    return 0;
}

int C_UPG_PLUGIN_Interface::PluginGetValueInFile(const CMMString& p_file, const CMMString& p_field,
                                                 CMMString& p_value) {
    // Reads the file directly, without the BCM. The first line starting with "field:" wins, and
    // p_value is cleared whenever nothing is found.
    FILE* l_file = fsFopen(p_file.GetBuffer(), "r");
    if (l_file == nullptr) {
        p_value.Clear();
        UpgradePluginLog("(PluginGetValueInFile) 1- p_in_file_name '%s'==> l_pFich == NULL !!!",
                         p_file.GetBuffer());
        UpgradePluginLog("(PluginGetValueInFile) 1- p_in_field_name '%s'==> l_pFich == NULL !!!",
                         p_field.GetBuffer());
        return -1;
    }

    char l_key[k_value_line_size];
    // The colon belongs to the key, so field "VER" does not match a line "VERSION:2". A field too
    // long for the buffer is cut by snprintf.
    snprintf(l_key, sizeof(l_key), "%s:", p_field.GetBuffer());
    size_t l_key_length = strlen(l_key);

    char l_line[k_value_line_size];
    /* A long line comes in several pieces: only the first piece of a line may hold the key. */
    bool l_at_line_start = true;
    while (fgets(l_line, sizeof(l_line), l_file) != nullptr) {
        bool l_starts_line = l_at_line_start;
        size_t l_length = strlen(l_line);
        // A piece that ends in a newline means the next read starts a new line. A piece of 99
        // characters without one means the next read continues the same line.
        l_at_line_start = (l_length > 0 && l_line[l_length - 1] == '\n');
        // A 150-character line arrives as 99 + 51 characters; only the 99-character piece is
        // tested for the key.
        if (!l_starts_line || strncmp(l_line, l_key, l_key_length) != 0) continue;

        /* The value follows the line's first ':'. A field cut to the whole piece may have none. */
        char* l_colon = strchr(l_line, ':');
        if (l_colon == nullptr) continue;
        char* l_text = l_colon + 1;
        // The value is cut at the first newline, then at the first carriage return, so
        // "KEY:A1\r\n" gives "A1". Leading spaces stay: "KEY: x" gives " x". The value is limited
        // to what fits in the first piece.
        l_text[strcspn(l_text, "\n")] = '\0';
        l_text[strcspn(l_text, "\r")] = '\0';
        fclose(l_file);
        p_value = l_text;
        UpgradePluginLog("(PluginGetValueInFile) p_in_file_name '%s'", p_file.GetBuffer());
        UpgradePluginLog("(PluginGetValueInFile) p_in_field_name '%s'", p_field.GetBuffer());
        UpgradePluginLog("(PluginGetValueInFile) p_out_field_value '%s'", p_value.GetBuffer());
        return 0;
    }

    fclose(l_file);
    p_value.Clear();
    UpgradePluginLog("(PluginGetValueInFile) 2- p_in_file_name '%s'==> l_pFich == NULL !!!",
                     p_file.GetBuffer());
    UpgradePluginLog("(PluginGetValueInFile) 2- p_in_field_name '%s'==> l_pFich == NULL !!!",
                     p_field.GetBuffer());
    return -1;
}

// Adds to p_total without resetting it, so the caller sets its start. Only regular files are
// counted. Only an unopenable top folder returns -1: sub-folders that cannot be read, and entries
// that fail stat, add nothing and still end with 0.
int C_UPG_PLUGIN_Interface::ComputeTheSizeOfDirectory(const CMMString& p_folder,
                                                      long long& p_total) {
    /*
     * Depth first, each sub-folder measured where it is met, as a recursion
     * would, but with the levels on the heap: a deep tree cannot exhaust the
     * task's stack.
     */
    t_size_level* l_level = OpenSizeLevel(p_folder, nullptr);
    if (l_level == nullptr) {
        UpgradePluginLog("(CheckTheSizeBeforeCopy): Impossible to open directory '%s' ",
                         p_folder.GetBuffer());
        return -1;
    }

    while (l_level != nullptr) {
        CMMString l_name;
        // When no names are left, the level logs the running total, which includes earlier
        // siblings and p_total's starting value. It is then freed and its parent resumes. The loop
        // ends after the top level, whose parent is null.
        if (!l_level->names.TakeFirst(l_name)) {
            UpgradePluginLog("(CheckTheSizeBeforeCopy): The size of '%s' is '%ld'",
                             l_level->path.GetBuffer(), (long)p_total);
            t_size_level* l_parent = l_level->parent;
            delete l_level;
            l_level = l_parent;
            continue;
        }
        CMMString l_path = l_level->path + "/" + l_name;

        struct stat l_status;
        if (fsStat(l_path.GetBuffer(), &l_status) == -1) {
            UpgradePluginLog("(CheckTheSizeBeforeCopy): stat function returns Error");
            continue;
        }
        // Entries that are neither regular files nor directories are skipped.
        if (S_ISREG(l_status.st_mode)) {
            p_total += (long long)l_status.st_size;
            UpgradePluginLog("(CheckTheSizeBeforeCopy): size = %ld", (long)p_total);
        } else if (S_ISDIR(l_status.st_mode)) {
            // The sub-folder becomes the current level. The parent's remaining names wait until
            // the sub-folder is finished.
            t_size_level* l_sub = OpenSizeLevel(l_path, l_level);
            if (l_sub == nullptr) {
                UpgradePluginLog("(CheckTheSizeBeforeCopy): Impossible to open directory '%s' ",
                                 l_path.GetBuffer());
                UpgradePluginLog("(CheckTheSizeBeforeCopy): Recursive Error");
            } else {
                l_level = l_sub;
            }
        }
    }
    return 0;
}

// Returns -1 at once if reading VEHICLE fails. GROUP is read only when VEHICLE was read but was
// empty, and a GROUP read that succeeds returns 0 even if it is empty.
int C_UPG_PLUGIN_Interface::ReadVehicleTypeFromSystem(CMMString& p_type) {
    /* Nothing was read: the caller must not take its type as the vehicle's. */
    if (m_bcm == nullptr) return -1;
    const CMMString l_file("/SYSTEM/Data_Base/vehicle.ini");

    int l_result = m_bcm->GetValueInFile(l_file, CMMString("VEHICLE"), p_type);
    if (l_result == -1) return l_result;
    if (p_type.IsNotEmpty()) {
        UpgradePluginLog("(ReadVehicleTypeFromSystem) VEHICLE = '%s'", p_type.GetBuffer());
        return 0;
    }

    l_result = m_bcm->GetValueInFile(l_file, CMMString("GROUP"), p_type);
    if (l_result != -1) {
        UpgradePluginLog("(ReadVehicleTypeFromSystem) GROUP = '%s'", p_type.GetBuffer());
        return 0;
    }
    UpgradePluginLog("(ReadVehicleTypeFromSystem) returns Error for vehicle and group");
    return l_result;
}

// Returns 0 whenever the key was read, whether or not anything was cut. If no doubled separator is
// found, p_value keeps the full value.
int C_UPG_PLUGIN_Interface::RetrieveStringFromFile(const CMMString& p_file, const CMMString& p_key,
                                                   CMMString& p_value) {
    if (m_bcm == nullptr) {
        UpgradePluginLog("(RetrieveValueFromFile) Instance of BCM null");
        return -1;
    }
    if (m_bcm->GetValueInFile(p_file, p_key, p_value) == -1) {
        UpgradePluginLog("(RetrieveValueFromFile) Impossible to get value in file %s ",
                         p_file.GetBuffer());
        return -1;
    }

    /* Keep what stands before the last doubled separator. Each turn shortens the copy. */
    CMMString l_copy = p_value;
    while (l_copy.IsNotEmpty()) {
        // Backslashes are looked for only once no '/' is left in the copy.
        int l_position = l_copy.FindReverse('/');
        if (l_position < 0) {
            l_position = l_copy.FindReverse('\\');
            UpgradePluginLog("(RetrieveValueFromFile) The string %s has slash or backslash at %d",
                             p_file.GetBuffer(), l_position);
        }
        if (l_position < 0) {
            UpgradePluginLog(
                "(RetrieveValueFromFile) The string %s doesn't have slash or backslash",
                p_file.GetBuffer());
            break;
        }
        // A separator at index 0 or 1 leaves no room for a pair with text before it, so the value
        // stays whole: "A/BC" is kept unchanged.
        if (l_position <= 1) break;

        char l_previous = l_copy.GetBuffer()[l_position - 1];
        // For "A/B//C", the last '/' is at 4 and index 3 holds '/', so p_value becomes the text
        // before the pair.
        if (l_previous == '/' || l_previous == '\\') {
            /* The pair starts at l_position - 1: one character before it is still a value. */
            p_value = l_copy.Before(l_position - 2);
            UpgradePluginLog("(RetrieveValueFromFile) Extracted string is without slash %s ",
                             p_value.GetBuffer());
            break;
        }

        // A single separator leaves p_value untouched. Only the copy is shortened, and the search
        // goes on to the left.
        l_copy = l_copy.Before(l_position - 2);
        char l_separator[2] = {l_previous, '\0'};
        UpgradePluginLog("(RetrieveValueFromFile) Extracted string is %s and l_slash_str = %s",
                         l_copy.GetBuffer(), l_separator);
    }
    return 0;
}

int C_UPG_PLUGIN_Interface::RetrieveStringFromFileWithoutSpace(const CMMString& p_file,
                                                               const CMMString& p_key,
                                                               CMMString& p_value) {
    if (m_bcm == nullptr) {
        UpgradePluginLog("(RetrieveStringFromFileWithoutSpace) Instance of BCM null");
        return -1;
    }
    // The file's existence is checked through the BCM before the read.
    if (!m_bcm->IsExistFile(p_file)) {
        UpgradePluginLog("(RetrieveStringFromFileWithoutSpace) File %s doesn't exist",
                         p_file.GetBuffer());
        return -1;
    }
    if (RetrieveStringFromFile(p_file, p_key, p_value) == -1) {
        UpgradePluginLog(
            "(RetrieveStringFromFileWithoutSpace) RetrieveStringFromFile returns error for %s",
            p_file.GetBuffer());
        return -1;
    }
    // Spaces are removed after the separator cut, so the cut works on the text as it was read.
    p_value.SupprChar(" ");
    UpgradePluginLog(
        "(RetrieveStringFromFileWithoutSpace) RetrieveStringFromFile Extracted string is %s",
        p_value.GetBuffer());
    return 0;
}

int C_UPG_PLUGIN_Interface::VerifyCRC32ofFileForPlugin(const CMMString& p_file,
                                                       unsigned long p_expected,
                                                       unsigned long& p_computed) {
    UpgradePluginLog("%ld - (C_PLUGIN_Interface) << VerifyCRC32ofFileForPlugin + with File %s>>\n",
                     tickGet(), p_file.GetBuffer());
    unsigned long l_value = 0;
    // FileCRC returns the CRC and writes into l_value. A l_value of (unsigned long)-1 marks a
    // failure.
    unsigned long l_crc = FileCRC(p_file.GetBuffer(), &l_value);
    int l_result = 0;
    if (l_value == (unsigned long)-1) {
        UpgradePluginLog(
            "%ld - (C_PLUGIN_Interface) VerifyCRC32ofFileForPlugin : FileCRC failed for file "
            "%s>>\n",
            tickGet(), p_file.GetBuffer());
        // On either failure, the calling task pauses for 100 ticks before -1 is returned.
        taskDelay(100);
        l_result = -1;
    } else if (l_crc != p_expected) {
        UpgradePluginLog(
            "%ld - (C_PLUGIN_Interface) VerifyCRC32ofFileForPlugin : CRCs computed and on binary "
            "are different!! \n",
            tickGet());
        taskDelay(100);
        l_result = -1;
    }
    // p_computed receives l_value on every path, including failures.
    p_computed = l_value;
    UpgradePluginLog("%ld - (C_PLUGIN_Interface) << VerifyCRC32ofFileForPlugin - >>\n", tickGet());
    return l_result;
}

// The text goes to the shared log instance and is dropped if none exists. The result is always 0.
int C_UPG_PLUGIN_Interface::AddLogs(const CMMString& p_text) {
    C_UPG_LOGS* l_logs = C_UPG_LOGS::Instance();
    if (l_logs != nullptr) l_logs->Log(p_text);
    return 0;
}
