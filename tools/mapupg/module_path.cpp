/*
 * Locates the built module through the medium library's module finder.
 */
#include "module_path.h"

#include <medium/module_location.h>

namespace mapupg {

std::string builtModulePath() { return medium::findBuiltModule(MAPUPG_BUILD_MODULE); }

}  // namespace mapupg
