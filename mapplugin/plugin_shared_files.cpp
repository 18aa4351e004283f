/*
 * Whether the medium's copy of a shared file of the cartography (the group
 * file or the download database) must replace the card's.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <stdio.h>
#include <string.h>

#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <host/storage.h>
#include <platform/fileio.h>

// Returns -1 for an unknown file name, a missing instance, a bad medium CRC or an unreadable
// version. It returns the path lookup's nonzero result, or else 0 with p_must_update set.
int C_MAP_UPG_PLUGIN::IsGruppoOrDbnlUpgradable(const CMMString& p_file, bool& p_must_update) {
    static const char* const l_fn = "IsGruppoOrDbnlUpgradable";
    static const char* const l_gruppo = "GRUPPO_4_ROOT.DAT";
    static const char* const l_db_dwnl = "db_dwnl_gl.out";
    // Cleared first, so every failing return leaves it false.
    p_must_update = false;
    if (m_bcm == nullptr || m_cartotree == nullptr) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) %s() : NO instance of BCM_UPGRADE or MAP_UPG_CARTOTREE >>", l_fn);
        return -1;
    }

    CMMString l_media_path;
    int l_result;
    // The match is on the prefix only: a name that merely begins with "GRUPPO_4_ROOT.DAT" also
    // takes this branch.
    if (strncmp(p_file.GetBuffer(), l_gruppo, strlen(l_gruppo)) == 0) {
        l_result =
            m_cartotree->CheckAndGetGruppoAbsoluteSeekingPath(p_file.GetBuffer(), l_media_path);
    } else if (strncmp(p_file.GetBuffer(), l_db_dwnl, strlen(l_db_dwnl)) == 0) {
        l_result =
            m_cartotree->CheckAndGetDbDwnlAbsoluteSeekingPath(p_file.GetBuffer(), l_media_path);
    } else {
        return -1;
    }
    if (l_result != 0) {
        return l_result;
    }

    // The medium's copy must pass its CRC before its version is read; a bad copy is never offered.
    if (CheckCRCFile(l_media_path.GetBuffer()) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : CheckCRCFile (%s) == ERROR !!!!", l_fn,
                         l_media_path.GetBuffer());
        return -1;
    }
    CMMString l_media_inf = l_media_path + ".inf";
    CMMString l_media_version;
    if (m_bcm->GetValueInFile(l_media_inf, CMMString("VER"), l_media_version) == -1) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() :GetValueInFile ('%s', 'VER') == ERROR !!!!",
                         l_fn, l_media_inf.GetBuffer());
        return -1;
    }

    C_FS_STORAGE_ENTITY l_volume;
    C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    CMMString l_card_file = l_volume.GetName() + p_file;
    CMMString l_card_inf = l_card_file + ".inf";
    FILE* l_inf = fsFopen(l_card_inf.GetBuffer(), "rb");
    // With no .inf on the card, the file is replaced without checking the card copy's CRC or
    // version.
    if (l_inf == nullptr) {
        p_must_update = true;
        return 0;
    }
    fclose(l_inf);

    CMMString l_card_version;
    if (m_bcm->GetValueInFile(l_card_inf, CMMString("VER"), l_card_version) == -1) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) IsGruppoOrDbnlUpgradable :GetValueInFile ('%s', 'VER') == ERROR "
            "!!!!",
            l_card_inf.GetBuffer());
        return -1;
    }

    int l_media = l_media_version.ToInt();
    int l_card = l_card_version.ToInt();
    // Versions compare as numbers: medium 12 against card 9 updates.
    if (l_media > l_card) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) IsGruppoOrDbnlUpgradable :Update '%s' from version %d to version "
            "%d",
            p_file.GetBuffer(), l_card, l_media);
        p_must_update = true;
    } else if (l_media == l_card) {
        // With equal versions, the card copy is replaced only when its own CRC fails.
        if (CheckCRCFile(l_card_file.GetBuffer()) == -1) {
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) IsGruppoOrDbnlUpgradable :CheckCRCFile (%s) == ERROR => Must "
                "be "
                "upgraded",
                l_card_file.GetBuffer());
            p_must_update = true;
        } else {
            UpgradePluginLog(
                "(C_MAP_UPG_PLUGIN) IsGruppoOrDbnlUpgradable : Versions are the same and CRC on "
                "product is OK : No need to update %s! ",
                l_card_file.GetBuffer());
        }
    } else {
        // A newer card copy is kept, and the result is still 0.
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) IsGruppoOrDbnlUpgradable : Version on product is newer! no need to "
            "upgrade %s",
            l_card_inf.GetBuffer());
    }
    return 0;
}
