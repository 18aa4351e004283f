/*
 * Continent of a cartography, told from the country folders it holds.
 */
#include "C_UPG_PLUGIN_Interface.h"

#include <platform/fileio.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <host/systool.h>

namespace {

struct t_continent_folder {
    int folder;
    int continent;
};

/* Searched in this order; the first folder present decides. 031 is told apart by its name. */
const int k_continent_shared_folder = 31;
// Row order decides the result, since the search stops at the first folder present: if both 007
// and 001 exist, the answer is 1 because {1, 1} comes before {7, 4}. The continent 0 in the 031
// row is never returned, because that folder is resolved by its name instead.
const t_continent_folder k_continent_table[] = {
    {1, 1},   {2, 1},   {3, 1},   {4, 1},  {5, 1},   {6, 1},   {12, 1},  {13, 1},  {16, 1}, {20, 1},
    {21, 1},  {22, 1},  {24, 1},  {25, 2}, {26, 2},  {8, 3},   {9, 3},   {10, 3},  {14, 3}, {15, 3},
    {18, 3},  {19, 3},  {28, 3},  {7, 4},  {29, 4},  {32, 5},  {30, 6},  {17, 7},  {23, 8}, {27, 9},
    {34, 10}, {36, 11}, {39, 12}, {31, 0}, {35, 14}, {37, 15}, {38, 16}, {33, 17},
};

// A path counts only if it opens as a directory. The handle is closed at once, so the search never
// holds more than one folder open.
bool IsFolderPresent(const CMMString& p_path) {
    DIR* l_dir = fsOpendir(p_path.GetBuffer());
    if (l_dir == nullptr) return false;
    closedir(l_dir);
    return true;
}

/*
 * Walks the table under p_prefix ("<root>/DATA/MAPPE/" or "<card>MAPPE/").
 * Returns the continent, 0 when none, and sets p_found when a folder decided.
 */
int SearchContinent(C_BCM_UPGRADE* p_bcm, const CMMString& p_prefix, const char* p_operation,
                    bool& p_found) {
    // Reset first, so a caller sees false when no folder in the table exists.
    p_found = false;
    for (const t_continent_folder& l_entry : k_continent_table) {
        CMMString l_folder;
        // The folder number is padded to three digits: folder 7 under "<root>/DATA/MAPPE/" becomes
        // "<root>/DATA/MAPPE/007".
        l_folder.Format("%s%03d", p_prefix.GetBuffer(), l_entry.folder);
        if (!IsFolderPresent(l_folder)) continue;

        // Set before the 031 look-up, so a failed name read still reports found, with continent 0.
        p_found = true;
        if (l_entry.folder != k_continent_shared_folder) return l_entry.continent;

        // Without the BCM reader, folder 031 cannot be resolved: the result is 0 with p_found
        // true.
        if (p_bcm == nullptr) return 0;
        CMMString l_name;
        if (p_bcm->GetValueInFile(l_folder + "/CD_VER.NAV.inf", CMMString("CD_NAME"), l_name) ==
            -1) {
            SYSTOOL_LogMsgNoFormat(
                false, "%ld - (C_UPG_PLUGIN_Interface) << %s: GetValueInFile returns Error >>",
                tickGet(), p_operation);
            return 0;
        }
        // The CD_NAME value picks 4 or 13 by Compare's result, so any name found in 031 gives one
        // of these two.
        return l_name.Compare("CHILE", true) ? 4 : 13;
    }
    return 0;
}

}  // namespace

// Searches the upgrade media under m_upgrade_root_path and returns 0 when no known folder is
// there.
int C_UPG_PLUGIN_Interface::GetMediaContinent() {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_PLUGIN_Interface) << GetMediaContinent + >>",
                           tickGet());

    CMMString l_prefix = m_upgrade_root_path + "/DATA/MAPPE/";
    bool l_found = false;
    int l_continent = SearchContinent(m_bcm, l_prefix, "GetMediaContinent", l_found);
    // The closing log line is written only when no folder was found.
    if (!l_found) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_PLUGIN_Interface) << GetMediaContinent - >>",
                               tickGet());
    }
    return l_continent;
}

int C_UPG_PLUGIN_Interface::GetInstalledContinent() {
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_PLUGIN_Interface) << GetInstalledContinent + >>",
                           tickGet());

    C_FS_STORAGE_ENTITY l_volume;
    // A non-zero status means there is no cartography volume: 0 is returned without searching.
    if (C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume) != 0) {
        SYSTOOL_LogMsgNoFormat(
            false, "%ld - (C_UPG_PLUGIN_Interface) << GetInstalledContinent - >>", tickGet());
        return 0;
    }

    // "MAPPE/" is appended to the volume name with no separator, so the name must already end with
    // one.
    CMMString l_prefix = l_volume.GetName() + "MAPPE/";
    bool l_found = false;
    int l_continent = SearchContinent(m_bcm, l_prefix, "GetInstalledContinent", l_found);
    if (!l_found) {
        SYSTOOL_LogMsgNoFormat(
            false, "%ld - (C_UPG_PLUGIN_Interface) << GetInstalledContinent - >>", tickGet());
    }
    return l_continent;
}
