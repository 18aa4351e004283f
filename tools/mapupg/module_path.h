/*
 * Where the built module lies: beside the program, in the installed
 * "lib/mapupg", or in the build tree the program comes from.
 */
#ifndef MAPUPG_MODULE_PATH_H
#define MAPUPG_MODULE_PATH_H

#include <string>

namespace mapupg {

/* The first that exists; "" when none does. */
std::string builtModulePath();

}  // namespace mapupg

#endif  // MAPUPG_MODULE_PATH_H
