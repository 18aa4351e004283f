/*
 * Services of the plugin that the upgrade step and the cartography tree use
 * while a country is installed: the continuation check, the navigation pause,
 * the card volume switch and the extractor bridge.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <fcntl.h>

#include <host/storage.h>
#include <platform/fileio.h>
#include <platform/kernel.h>

namespace {
/* Host operations found by name, called with their object as first argument. */
typedef int (*t_nav_start_upgrade)(void* p_navigation, int p_upgrade_type);
typedef int (*t_nav_stop_upgrade)(void* p_navigation);
// The host's read-only setter takes the volume name, then 0 for read/write or 1 for read-only, the
// two modes ChangeFSVolFormat logs by name.
typedef int (*t_volume_read_only_set)(const char* p_volume, int p_read_only);

/* Upgrade type of the cartography, as the navigation knows it. */
const int k_nav_upgrade_type_map = 0;
/* Time the navigation is given to let go of, or take back, the card. */
const int k_nav_settle_ticks = 300;
}  // namespace

// Tells whether the upgrade medium is still there by opening p_root followed by "/UpgPlugin.out",
// so a root of "/usb0" gives "/usb0/UpgPlugin.out". It returns 1 when the open succeeds and 0
// otherwise, and the descriptor is closed at once, so each check leaves nothing open.
int C_MAP_UPG_PLUGIN::CheckIfUpgradeInserted(const CMMString& p_root) {
    CMMString l_path = p_root + "/UpgPlugin.out";
    UpgLogPlugin("C_MAP_UPG_PLUGIN::CheckIfUpgradeInserted: with file %s\n", l_path.GetBuffer());
    int l_fd = fsOpen(l_path.GetBuffer(), O_RDONLY, 0);
    if (l_fd < 0) {
        return 0;
    }
    fsClose(l_fd);
    return 1;
}

// Returns 1 only when the user has not cancelled, the medium's marker file still opens under
// m_upgrade_root_path, and p_error is 0. The cancel flag is tested first, so a cancel stops the
// upgrade without touching the medium.
int C_MAP_UPG_PLUGIN::CanUpgContinue(int p_error) {
    if (m_user_cancel) {
        return 0;
    }
    if (CheckIfUpgradeInserted(m_upgrade_root_path) == 0) {
        return 0;
    }
    return p_error == 0 ? 1 : 0;
}

// Calls the host's StartUpgrade on m_nav_build_dest with the map upgrade type. It returns -1 when
// that function was not found or when it returns -1, and 0 otherwise.
int C_MAP_UPG_PLUGIN::UpgStopTheNAV_Nit() {
    static const char* const l_fn = "UpgStopTheNAV_Nit";
    if (m_addr_NAV_START_UPGRADE == nullptr) {
        UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s() : StartUpgrade pointer == NULL !!!!!", l_fn);
        return -1;
    }
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s(): Call of StartUpgrade", l_fn);
    t_nav_start_upgrade l_start = reinterpret_cast<t_nav_start_upgrade>(m_addr_NAV_START_UPGRADE);
    if (l_start(m_nav_build_dest, k_nav_upgrade_type_map) == -1) {
        UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s(): Call of StartUpgrade failed", l_fn);
        return -1;
    }
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s(): Call of StartUpgrade succeeded", l_fn);
    // The wait runs only after a successful call, because every failure returns before reaching
    // it.
    taskDelay(k_nav_settle_ticks);
    return 0;
}

// Mirrors UpgStopTheNAV_Nit through the host's StopUpgrade, with the same -1/0 results and the
// same wait after success.
int C_MAP_UPG_PLUGIN::UpgStartTheNAV_Nit() {
    static const char* const l_fn = "UpgStartTheNAV_Nit";
    if (m_addr_NAV_STOP_UPGRADE == nullptr) {
        UpgLogPlugin("(C_MAP_UPG_PLUGIN) UpgradeTask : %s(): StopUpgrade pointer == NULL !!!!!",
                     l_fn);
        return -1;
    }
    UpgLogPlugin(
        "(C_MAP_UPG_PLUGIN) UpgradeTask : %s(): Call of StopUpgrade after removing a country in a "
        "LIST upgrade",
        l_fn);
    t_nav_stop_upgrade l_stop = reinterpret_cast<t_nav_stop_upgrade>(m_addr_NAV_STOP_UPGRADE);
    if (l_stop(m_nav_build_dest) == -1) {
        UpgLogPlugin("(C_MAP_UPG_PLUGIN) UpgradeTask : %s(): Call of StopUpgrade failed", l_fn);
        return -1;
    }
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) UpgradeTask : %s(): Call of StopUpgrade succeeded", l_fn);
    taskDelay(k_nav_settle_ticks);
    return 0;
}

// Switches the card volume m_sd_device_name to writable (p_mode 0) or read-only (p_mode 1) and
// returns the setter's result. When the setter was not found, it returns -1, and that is logged as
// a failure in the same way as a setter error.
int C_MAP_UPG_PLUGIN::ChangeFSVolFormat(int p_mode) {
    int l_result = -1;
    if (m_addr_VOLUME_READ_ONLY_SET != nullptr) {
        t_volume_read_only_set l_set =
            reinterpret_cast<t_volume_read_only_set>(m_addr_VOLUME_READ_ONLY_SET);
        l_result = l_set(m_sd_device_name.GetBuffer(), p_mode);
    }
    // Any mode other than 0 or 1 keeps this Unknown Mode text, whether the call succeeded or
    // failed.
    const char* l_format = "%ld - (C_MAP_UPG_PLUGIN) ChangeFSVolFormat  %s() %s Unknown Mode";
    if (l_result == -1) {
        if (p_mode == 0) {
            l_format = "%ld - (C_MAP_UPG_PLUGIN)  %s()  %s SET IN R/W Mode FAILED";
        } else if (p_mode == 1) {
            l_format = "%ld - (C_MAP_UPG_PLUGIN)  %s()  %s SET IN RD_ONLY Mode FAILED";
        }
    } else if (p_mode == 0) {
        l_format = "%ld - (C_MAP_UPG_PLUGIN) ChangeFSVolFormat  %s() %s SET IN R/W Mode";
    } else if (p_mode == 1) {
        l_format = "%ld - (C_MAP_UPG_PLUGIN) ChangeFSVolFormat  %s() %s SET IN RD_ONLY Mode";
    }
    // Every format takes the tick count, the method name and the volume name in that order, so all
    // branches share this one call.
    UpgLogPlugin(l_format, (long)tickGet(), "ChangeFSVolFormat", m_sd_device_name.GetBuffer());
    return l_result;
}

// Forwards to ChangeFSVolFormat unchanged, so both names reach the same setter and logging.
int C_MAP_UPG_PLUGIN::UpgChangeFSVolFormat(int p_mode) { return ChangeFSVolFormat(p_mode); }

// Hands the source, destination, entry rule and rule folder to UnCompress as they are, and returns
// its result.
int C_MAP_UPG_PLUGIN::UnCompressData(const CMMString& p_source, const CMMString& p_destination,
                                     t_untgz_entry_rule p_rule, const char* p_rule_folder) {
    return UnCompress(p_source, p_destination, p_rule, p_rule_folder);
}

// Puts the free bytes of the volume holding the cartography directory into p_bytes. It returns -1
// when either the directory lookup or the free-space query fails; InstallSelectedCountries then
// keeps its previous figure.
int C_MAP_UPG_PLUGIN::ReadCardFreeSpace(long long& p_bytes) {
    C_FS_STORAGE_ENTITY l_volume;
    if (C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume) != 0) {
        return -1;
    }
    return C_FS_STORAGE_CTRL_IO::GetFreeSpace(l_volume, p_bytes) == 0 ? 0 : -1;
}
