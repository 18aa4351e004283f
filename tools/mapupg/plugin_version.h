/*
 * The version a module reports through its entry points. The plugin answers
 * only once it exists, so the module is loaded on a throwaway simulated unit
 * (empty medium, card and unit folders) for the question.
 */
#ifndef MAPUPG_PLUGIN_VERSION_H
#define MAPUPG_PLUGIN_VERSION_H

#include <string>

namespace mapupg {

struct PluginVersion {
    bool read = false;
    int version = 0;   /* upgplugin_GetVersionOfPlugin */
    int interface = 0; /* upgplugin_GetVersionOfInterface */
    std::string error; /* why it could not be read */
};

PluginVersion readPluginVersion(const std::string& p_module);

/* "mapupg 1.1\nplugin 100 (interface 6) from <module>". */
std::string versionText(const std::string& p_module);

}  // namespace mapupg

#endif  // MAPUPG_PLUGIN_VERSION_H
