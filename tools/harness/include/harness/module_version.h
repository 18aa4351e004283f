/*
 * The versions a module reports, asked as the unit's manager asks them: the
 * module is loaded on a unit of empty temporary folders, its plugin created,
 * asked and destroyed, and the module unloaded. For the programs' --version.
 * Owns the process's simulated unit while it runs (see SimulatedUnit).
 */
#ifndef HARNESS_MODULE_VERSION_H
#define HARNESS_MODULE_VERSION_H

#include <string>

namespace harness {

struct ModuleVersion {
    int plugin = 0;    /* upgplugin_GetVersionOfPlugin */
    int interface = 0; /* upgplugin_GetVersionOfInterface */
};

/* true with the versions; false with p_error naming what failed. */
bool readModuleVersion(const std::string& p_module, ModuleVersion& p_version, std::string& p_error);

}  // namespace harness

#endif  // HARNESS_MODULE_VERSION_H
