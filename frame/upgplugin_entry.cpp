/*
 * Exported entry points of the module: thin forwarders to the map plugin's
 * singleton, the step launchers, and the load and unload hooks.
 */
#include "upgplugin_entry.h"

#include <atomic>

#include <host/systool.h>
#include <platform/kernel.h>

#include "C_MAP_UPG_PLUGIN.h"
#include <C_UNTGZ.h>

namespace {

/* Set once the hooks have logged: the loader and the manager may both call them. */
std::atomic<bool> s_init_done{false};
std::atomic<bool> s_finit_done{false};

/* How long the unload waits for a step task to end: 10 s at the unit's 2 ms tick. */
const int k_step_end_wait_ticks = 5000;

/* The extractor outlives the plugin but not the module: its memory would be
 * lost with the module's pointer to it. Kept, and said, while it still runs. */
void ReleaseExtractor() {
    if (C_UNTGZ::ReleaseInstance() != 0) {
        SYSTOOL_LogMsgNoFormat(false,
                               "%ld - ============> Upgrade carto : _finit : extraction still "
                               "running, extractor not destroyed",
                               (long)tickGet());
    }
}

}  // namespace

/* Weak, so that a program that links this object keeps its own runtime _init. */
#define UPGPLUGIN_HOOK extern "C" __attribute__((weak, visibility("default")))

int upgplugin_GetVersionOfInterface(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetVersionOfInterface() : 0;
}

int upgplugin_GetVersionOfPlugin(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetVersionOfPlugin() : 0;
}

void upgplugin_GetSubVersionOfPlugin(CMMString& p_sub_version) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    p_sub_version.Purge();
    if (l_plugin != nullptr) {
        l_plugin->GetSubVersionOfPlugin(p_sub_version);
    }
}

int upgplugin_GetUpgradeType(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetUpgradeType() : 0;
}

int upgplugin_GetNumberOfInfos(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetNumberOfInfos() : -1;
}

void upgplugin_SetIndexOfInfos(int p_index) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin != nullptr) {
        l_plugin->SetIndexOfInfos(p_index);
    }
}

int upgplugin_GetUpgradeName(CMMString& p_name) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    p_name.Purge();
    return l_plugin != nullptr ? l_plugin->GetUpgradeName(p_name) : -1;
}

void upgplugin_GetIdentifier(CMMString& p_identifier) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    p_identifier.Purge();
    if (l_plugin != nullptr) {
        l_plugin->GetIdentifier(p_identifier);
    }
}

void upgplugin_GetVersionOfData(CMMString& p_version) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    p_version.Purge();
    if (l_plugin != nullptr) {
        l_plugin->GetVersionOfData(p_version);
    }
}

void upgplugin_GetOldVersionOfData(CMMString& p_version) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    p_version.Clear();
    if (l_plugin != nullptr) {
        l_plugin->GetOldVersionOfData(p_version);
    }
}

long long upgplugin_GetSizeOfData(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetSizeOfData() : 0;
}

long long upgplugin_GetOldSizeOfData(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->GetOldSizeOfData() : 0;
}

void upgplugin_ResetElementsToUpgrade(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin != nullptr) {
        l_plugin->ResetElementsToUpgrade();
    }
}

void upgplugin_PushElements(const std::string& p_name, const long long& p_size,
                            const std::string& p_cid) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin != nullptr) {
        l_plugin->PushElements(p_name, p_size, p_cid);
    }
}

int upgplugin_ShowStatus(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->ShowStatus() : -1;
}

int upgplugin_CancelCurrentAction(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->CancelCurrentAction() : -1;
}

int upgplugin_EndOfExternalTreatment(void) {
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    return l_plugin != nullptr ? l_plugin->EndOfExternalTreatment() : -1;
}

int upgplugin_LaunchCheckCompatibility(C_UPG_PLUGIN_Interface* p_plugin) {
    return p_plugin != nullptr ? p_plugin->LaunchCheckCompatibility(p_plugin) : -1;
}

int upgplugin_LaunchCheckMedia(C_UPG_PLUGIN_Interface* p_plugin) {
    return p_plugin != nullptr ? p_plugin->LaunchCheckMedia(p_plugin) : -1;
}

int upgplugin_LaunchUpgrade(C_UPG_PLUGIN_Interface* p_plugin) {
    return p_plugin != nullptr ? p_plugin->LaunchUpgrade(p_plugin) : -1;
}

int upgplugin_LaunchEndOfUpgrade(C_UPG_PLUGIN_Interface* p_plugin) {
    return p_plugin != nullptr ? p_plugin->LaunchEndOfUpgrade(p_plugin) : -1;
}

UPGPLUGIN_HOOK void _init(void) {
    if (s_init_done.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - ============> Upgrade carto : _init", (long)tickGet());
}

UPGPLUGIN_HOOK void _finit(void) {
    if (!s_finit_done.exchange(true, std::memory_order_acq_rel)) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - ============> Upgrade carto : _finit",
                               (long)tickGet());
    }
    /* Still done after an earlier call: a plugin created since must go with the module. */
    C_UPG_PLUGIN_Interface* l_plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (l_plugin == nullptr) {
        ReleaseExtractor();
        return;
    }
    /* The end-of-upgrade step asks for the unload as its last act: its task still
     * reads the plugin, and runs the module's code, until it ends. */
    if (l_plugin->WaitForStepTaskEnd(k_step_end_wait_ticks) != 0) {
        /* Kept rather than freed under a task that still writes into it. */
        SYSTOOL_LogMsgNoFormat(false,
                               "%ld - ============> Upgrade carto : _finit : step task still "
                               "running, plugin not destroyed",
                               (long)tickGet());
    } else {
        delete l_plugin;
        ReleaseExtractor();
    }
    C_MAP_UPG_PLUGIN::m_pInstance = nullptr;
}
