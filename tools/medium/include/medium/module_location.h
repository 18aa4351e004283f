/*
 * Where the built module "MapUpgPlugin.so" lies for a program of the bench:
 * beside the program, in the installed "lib/mapupg" beside its "bin", or in
 * the build tree the program comes from.
 */
#ifndef TOOLS_MEDIUM_MODULE_LOCATION_H
#define TOOLS_MEDIUM_MODULE_LOCATION_H

#include <string>

namespace medium {

/* The first of those that exists, p_build_module last; "" when none does. */
std::string findBuiltModule(const std::string& p_build_module);

}  // namespace medium

#endif  // TOOLS_MEDIUM_MODULE_LOCATION_H
