/*
 * Reads a module's plugin and interface versions the way the manager would. A unit is started on
 * empty folders under a fresh temporary root, and the module is loaded. Then _init runs, an
 * instance is made for "/bd0/" and both versions are asked. Last, _finit runs and the module is
 * unloaded. The unit and the session live in an inner scope, so both are torn down before the root
 * is removed. Any failure sets p_error and returns false.
 */
#include <harness/module_version.h>

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

namespace fs = std::filesystem;

namespace harness {

bool readModuleVersion(const std::string& p_module, ModuleVersion& p_version,
                       std::string& p_error) {
    std::string l_template = (fs::temp_directory_path() / "module-version-XXXXXX").string();
    if (mkdtemp(&l_template[0]) == nullptr) {
        p_error = "cannot create a temporary folder";
        return false;
    }
    const fs::path l_root = l_template;
    bool l_read = false;
    {
        UnitOptions l_options;
        l_options.medium = (l_root / "medium").string();
        l_options.card = (l_root / "card").string();
        l_options.unit = (l_root / "unit").string();
        l_options.tick_micros = 1;
        std::error_code l_error;
        fs::create_directories(l_options.medium, l_error);
        fs::create_directories(l_options.card, l_error);
        SimulatedUnit l_unit;
        // Declared after l_unit, so the session is destroyed first, while the unit still runs.
        ModuleSession l_session;
        if (!l_unit.start(l_options)) {
            p_error = l_unit.error();
        } else if (!l_session.load(p_module)) {
            p_error = l_session.error();
        } else {
            l_session.callInit();
            if (l_session.getInstance("/bd0/")) {
                p_version.plugin = l_session.versionOfPlugin();
                p_version.interface = l_session.versionOfInterface();
                l_read = true;
            } else {
                p_error = p_module + ": upgplugin_GetInstance gave no plugin";
            }
            l_session.callFinit();
            l_session.unload();
        }
    }
    std::error_code l_error;
    // Removal errors are ignored; the return value depends on the read alone.
    fs::remove_all(l_root, l_error);
    return l_read;
}

}  // namespace harness
