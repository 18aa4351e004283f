/*
 * Asks a module for its plugin and interface versions by starting a simulated unit on empty
 * medium, card and unit folders in a fresh temporary directory. It then loads the module, calls
 * init, gets an instance, reads both versions, and calls finit and unload; the directory is
 * removed afterwards. versionText wraps this into the program's version text, reporting the reason
 * when the versions cannot be read.
 */
#include "plugin_version.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace mapupg {

PluginVersion readPluginVersion(const std::string& p_module) {
    namespace fs = std::filesystem;
    PluginVersion l_version;
    std::string l_template = (fs::temp_directory_path() / "mapupg-version-XXXXXX").string();
    if (mkdtemp(&l_template[0]) == nullptr) {
        l_version.error = "no temporary folder";
        return l_version;
    }
    fs::path l_root = l_template;
    std::error_code l_error;
    // Errors here are ignored; a missing folder surfaces as a failed start of the unit.
    for (const char* l_folder : {"medium", "card", "unit"}) {
        fs::create_directories(l_root / l_folder, l_error);
    }
    {
        harness::SimulatedUnit l_unit;
        harness::UnitOptions l_options;
        l_options.medium = (l_root / "medium").string();
        l_options.card = (l_root / "card").string();
        l_options.unit = (l_root / "unit").string();
        l_options.tick_micros = 1;
        harness::ModuleSession l_session;
        if (!l_unit.start(l_options)) {
            l_version.error = l_unit.error();
        } else if (!l_session.load(p_module)) {
            l_version.error = l_session.error();
        } else {
            l_session.callInit();
            if (l_session.getInstance("/bd0/")) {
                l_version.version = l_session.versionOfPlugin();
                l_version.interface = l_session.versionOfInterface();
                l_version.read = true;
            } else {
                l_version.error = "upgplugin_GetInstance gave no plugin";
            }
            // finit and unload follow a successful load and init whether or not an instance was
            // obtained.
            l_session.callFinit();
            l_session.unload();
        }
    }
    fs::remove_all(l_root, l_error);
    return l_version;
}

std::string versionText(const std::string& p_module) {
    std::string l_text = std::string("mapupg ") + MAPUPG_VERSION + "\n";
    if (p_module.empty()) {
        return l_text + "plugin: no built module MapUpgPlugin.so beside the program\n";
    }
    PluginVersion l_plugin = readPluginVersion(p_module);
    if (!l_plugin.read) {
        return l_text + "plugin: cannot read the version of " + p_module + ": " + l_plugin.error +
               "\n";
    }
    return l_text + "plugin " + std::to_string(l_plugin.version) + " (interface " +
           std::to_string(l_plugin.interface) + ") from " + p_module;
}

}  // namespace mapupg
