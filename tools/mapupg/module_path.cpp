#include "module_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace mapupg {

std::string builtModulePath() {
    namespace fs = std::filesystem;
    std::error_code l_error;
    fs::path l_program = fs::read_symlink("/proc/self/exe", l_error);
    std::vector<fs::path> l_candidates;
    if (!l_error) {
        l_candidates.push_back(l_program.parent_path() / "MapUpgPlugin.so");
        l_candidates.push_back(l_program.parent_path() / ".." / "lib" / "mapupg" /
                               "MapUpgPlugin.so");
    }
    l_candidates.push_back(MAPUPG_BUILD_MODULE);
    for (const fs::path& l_candidate : l_candidates) {
        if (fs::is_regular_file(l_candidate, l_error)) {
            return fs::weakly_canonical(l_candidate, l_error).string();
        }
    }
    return "";
}

}  // namespace mapupg
