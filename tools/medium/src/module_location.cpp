#include <medium/module_location.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace medium {

// Finds the plugin module next to the running program, then in ../lib/mapupg beside it, then at
// p_build_module. The first regular file wins and is returned as a canonical path; "" is returned
// when none exists.
std::string findBuiltModule(const std::string& p_build_module) {
    std::error_code l_error;
    const fs::path l_program = fs::read_symlink("/proc/self/exe", l_error);
    std::vector<fs::path> l_candidates;
    // If the /proc link to the running program cannot be read, only p_build_module is tried.
    if (!l_error) {
        l_candidates.push_back(l_program.parent_path() / "MapUpgPlugin.so");
        l_candidates.push_back(l_program.parent_path() / ".." / "lib" / "mapupg" /
                               "MapUpgPlugin.so");
    }
    if (!p_build_module.empty()) {
        l_candidates.push_back(p_build_module);
    }
    for (const fs::path& l_candidate : l_candidates) {
        if (fs::is_regular_file(l_candidate, l_error)) {
            return fs::weakly_canonical(l_candidate, l_error).string();
        }
    }
    return "";
}

}  // namespace medium
