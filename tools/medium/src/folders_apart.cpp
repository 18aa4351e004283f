/*
 * Checks named folder options for overlap. Each non-empty path is resolved to an absolute,
 * normalized form, then every pair is compared for equality or containment. The first overlap
 * found comes back as a message for the user, and an empty string means the folders are apart.
 * absentOrEmpty tells whether a folder holds nothing yet.
 */
#include <medium/folders_apart.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace medium {

namespace {

fs::path resolved(const std::string& p_path) {
    std::error_code l_error;
    fs::path l_path = fs::absolute(p_path, l_error);
    // If weakly_canonical fails, the path that is only absolute is used, so paths through missing
    // folders still compare.
    fs::path l_canonical = fs::weakly_canonical(l_path, l_error);
    l_path = (l_error ? l_path : l_canonical).lexically_normal();
    // "card/" names the folder "card".
    while (!l_path.has_filename() && l_path.has_relative_path()) {
        l_path = l_path.parent_path();
    }
    return l_path;
}

bool isWithin(const fs::path& p_path, const fs::path& p_folder) {
    // Compares whole components: "/a/bc" is not within "/a/b". A path counts as within itself, so
    // equality is tested first.
    const auto l_mismatch =
        std::mismatch(p_folder.begin(), p_folder.end(), p_path.begin(), p_path.end());
    return l_mismatch.first == p_folder.end();
}

}  // namespace

std::string foldersApart(const std::vector<NamedFolder>& p_folders) {
    std::vector<std::pair<const NamedFolder*, fs::path>> l_folders;
    for (const NamedFolder& l_folder : p_folders) {
        if (!l_folder.path.empty()) {
            l_folders.emplace_back(&l_folder, resolved(l_folder.path));
        }
    }
    // Pairs are visited in input order, so the message names the earliest overlapping pair.
    for (std::size_t l_i = 0; l_i < l_folders.size(); ++l_i) {
        for (std::size_t l_j = l_i + 1; l_j < l_folders.size(); ++l_j) {
            const NamedFolder& l_a = *l_folders[l_i].first;
            const NamedFolder& l_b = *l_folders[l_j].first;
            const fs::path& l_path_a = l_folders[l_i].second;
            const fs::path& l_path_b = l_folders[l_j].second;
            std::string l_relation;
            if (l_path_a == l_path_b) {
                l_relation = l_a.option + " '" + l_a.path + "' and " + l_b.option + " '" +
                             l_b.path + "' are the same folder (" + l_path_a.string() + ")";
            } else if (isWithin(l_path_a, l_path_b)) {
                l_relation = l_a.option + " '" + l_a.path + "' lies inside " + l_b.option + " '" +
                             l_b.path + "'";
            } else if (isWithin(l_path_b, l_path_a)) {
                l_relation = l_b.option + " '" + l_b.path + "' lies inside " + l_a.option + " '" +
                             l_a.path + "'";
            }
            if (!l_relation.empty()) {
                return l_relation + "; give folders apart, neither inside the other";
            }
        }
    }
    return "";
}

bool absentOrEmpty(const std::string& p_folder) {
    std::error_code l_error;
    // A missing path passes only when exists reported no error; an existing regular file gives
    // false.
    if (!fs::exists(p_folder, l_error)) {
        return !l_error;
    }
    return fs::is_directory(p_folder, l_error) && fs::is_empty(p_folder, l_error) && !l_error;
}

}  // namespace medium
