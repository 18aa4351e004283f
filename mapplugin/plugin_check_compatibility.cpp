/*
 * Step 1: the unit offers what the later steps call, temporary folders of an
 * interrupted upgrade are gone, and the medium brings at least one country
 * not older than the card's.
 */
#include <host/C_BCM_UPGRADE.h>
#include <platform/kernel.h>
#include <platform/symtab.h>

#include "C_MAP_UPG_PLUGIN.h"

namespace {

// These names go as they stand to GetAddrSymbol or the system symbol table, and a name spelt
// differently makes its lookup fail.
const char* const k_nav_instance_symbol = "_Z29C_BCM_NAV_BUILD_DEST_Instancev";
const char* const k_nav_stop_symbol = "_ZN20C_BCM_NAV_BUILD_DEST11StopUpgradeEv";
const char* const k_nav_start_symbol =
    "_ZN20C_BCM_NAV_BUILD_DEST12StartUpgradeENS_14t_upgrade_typeE";
const char* const k_set_media_continent_symbol = "_ZN13C_BCM_UPGRADE19SetMediaContinentIDEv";
const char* const k_want_to_reboot_symbol = "_ZN13C_BCM_UPGRADE24PluginWantToRebootSystemEv";
const char* const k_volume_read_only_symbol = "dosFsVolumeReadOnlySet";

/* Ticks the step waits after reporting a refusal or a medium too old. */
const int k_wait_after_refusal = 100;

// The instance function takes nothing and returns the navigation service object, which is kept in
// m_nav_build_dest.
typedef void* (*t_nav_instance)();

}  // namespace

/* Looks up the navigation service in its order; 0 when all of it is there. */
static int FindNavigationService(C_MAP_UPG_PLUGIN& p_plugin) {
    p_plugin.m_addr_NAV_BUILD_DEST_INSTANCE = nullptr;
    // The lookups run in the order instance, stop, start. The first failure returns -1, and the
    // addresses after it are not looked up again.
    p_plugin.m_addr_NAV_BUILD_DEST_INSTANCE = p_plugin.GetAddrSymbol(k_nav_instance_symbol);
    if (p_plugin.m_addr_NAV_BUILD_DEST_INSTANCE == nullptr) {
        return -1;
    }
    t_nav_instance l_instance =
        reinterpret_cast<t_nav_instance>(p_plugin.m_addr_NAV_BUILD_DEST_INSTANCE);
    // The instance is fetched before the stop and start lookups. A null instance ends the search
    // and leaves those two addresses as an earlier run set them.
    p_plugin.m_nav_build_dest = l_instance();
    if (p_plugin.m_nav_build_dest == nullptr) {
        p_plugin.UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : NO instance of BCM_NAV_BUILD_DEST");
        return -1;
    }
    p_plugin.m_addr_NAV_STOP_UPGRADE = nullptr;
    p_plugin.m_addr_NAV_STOP_UPGRADE = p_plugin.GetAddrSymbol(k_nav_stop_symbol);
    if (p_plugin.m_addr_NAV_STOP_UPGRADE == nullptr) {
        return -1;
    }
    p_plugin.m_addr_NAV_START_UPGRADE = nullptr;
    p_plugin.m_addr_NAV_START_UPGRADE = p_plugin.GetAddrSymbol(k_nav_start_symbol);
    if (p_plugin.m_addr_NAV_START_UPGRADE == nullptr) {
        return -1;
    }
    return 0;
}

/* Result 1, with the group message when a country's group data was refused. */
static void ReportNotAuthorised(C_MAP_UPG_PLUGIN& p_plugin) {
    // Both paths report NOT_AUTHORISED. Only the refusal that is not about the group data waits
    // k_wait_after_refusal ticks.
    if (!p_plugin.m_gruppo_valid) {
        p_plugin.UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : At least one Gruppo4 is not correct");
        p_plugin.m_bcm->PluginSetResultOfCheckCompatibility(
            UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
        return;
    }
    p_plugin.UpgradePluginLog(
        "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED");
    p_plugin.m_bcm->PluginSetResultOfCheckCompatibility(UPG_PLUGIN_COMPATIBILITY_NOT_AUTHORISED);
    taskDelay(k_wait_after_refusal);
}

void C_MAP_UPG_PLUGIN::CheckCompatibilityTask() {
    UpgradePluginLog(" ==================  STEP 1  ===================");
    UpgradePluginLog("                 CHECK COMPATIBILITY ");
    UpgradePluginLog(" ===============================================");
    // Without the manager nothing is reported; the step only returns.
    if (m_bcm == nullptr) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : NO instance of BCM_UPGRADE : "
            "CheckCompatibilityTask - >>");
        return;
    }
    // A failed hardware check is only logged, and the step goes on.
    if (IsNavigationFlagActivated() == 0) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask :CheckHardwareCompatibility() returns "
            "ERROR!!!");
    }

    /* A refusal keeps the list of an earlier run. */
    bool l_refused = FindNavigationService(*this) != 0;
    if (!l_refused) {
        m_addr_BCM_SET_MEDIA_CONTINENT_ID = nullptr;
        // A failed continent or reboot lookup leaves its address null but does not refuse.
        // CheckMediaTask tests the continent address for null before calling it.
        m_addr_BCM_SET_MEDIA_CONTINENT_ID = GetAddrSymbol(k_set_media_continent_symbol);
        m_addr_BCM_WANT_TO_REBOOT = nullptr;
        m_addr_BCM_WANT_TO_REBOOT = GetAddrSymbol(k_want_to_reboot_symbol);
        CMMString l_folder("MAPPE/");
        // Old temporary folders are handled only once the navigation service is found. A non-zero
        // result refuses the step.
        l_refused = ManageOldTempFolders(m_sd_device_name, l_folder) != 0;
    }
    if (l_refused) {
        ReportNotAuthorised(*this);
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) << CheckCompatibilityTask - >>");
        return;
    }

    // The list and the media count are cleared before the rebuild, so each accepted run starts
    // from an empty list.
    RemoveAllCIDInfos();
    m_number_of_cid_on_media = 0;
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) %s() : Call C_MAP_UPG_CARTOTREE::BuildCIDInfoList()",
                     "CheckCompatibilityTask");
    // Without a tree the list stays empty, so the verdict is TOO_OLD unless the group data was
    // refused.
    if (m_cartotree != nullptr) {
        m_cartotree->BuildCIDInfoList(static_cast<t_upg_plugin_type>(m_plugin_type), m_bcm);
    }
    if (GetNumberOfCIDIntoTheList() == 0) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : All countries on media are too old!!!");
    } else {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : At least one country can be upgraded!!!");
    }

    char* l_volume_function = nullptr;
    SYM_TYPE l_type = 0;
    // The volume function is looked up in the system symbol table, not through GetAddrSymbol.
    bool l_volume_found =
        symFindByName(sysSymTbl, k_volume_read_only_symbol, &l_volume_function, &l_type) == OK;
    m_addr_VOLUME_READ_ONLY_SET = l_volume_found ? l_volume_function : nullptr;

    // The verdict checks the group data first, then the empty list, then the volume function. For
    // example, refused group data with an empty list gives NOT_AUTHORISED, not TOO_OLD. Countries
    // present but no volume function also gives NOT_AUTHORISED, after the wait.
    if (!m_gruppo_valid) {
        ReportNotAuthorised(*this);
    } else if (GetNumberOfCIDIntoTheList() == 0) {
        UpgradePluginLog(
            "(C_MAP_UPG_PLUGIN) CheckCompatibilityTask : UPG_PLUGIN_COMPATIBILITY_TOO_OLD");
        m_bcm->PluginSetResultOfCheckCompatibility(UPG_PLUGIN_COMPATIBILITY_TOO_OLD);
        taskDelay(k_wait_after_refusal);
    } else if (l_volume_found) {
        UpgradePluginLog("(C_MAP_UPG_PLUGIN) CheckCompatibilityTask OK");
        m_bcm->PluginSetResultOfCheckCompatibility(UPG_PLUGIN_COMPATIBILITY_OK);
    } else {
        ReportNotAuthorised(*this);
    }
    // Every path past the manager check ends with this closing log.
    UpgradePluginLog("(C_MAP_UPG_PLUGIN) << CheckCompatibilityTask - >>");
}
