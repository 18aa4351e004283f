/*
 * Checks what a card holds after an interrupted upgrade against the old card and the new card that
 * a fault-free run leaves, and compares host trees taken before and after a run, giving one text
 * line per mismatch. Country checks collect the cids under "MAPPE" on all three cards, then match
 * each folder on the card against the old or new folder with medium::compareFolders. Shared-file
 * checks read each file and its ".inf" side file whole and compare them as strings. Tree snapshots
 * record each entry as "folder" or as size plus hash, so two snapshots can be compared path by
 * path; asLines joins any list so a test can expect "".
 */
#include "card_checks.h"

#include <ctype.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <medium/card_verifier.h>

namespace faults {

namespace fs = std::filesystem;

namespace {

// Only names of exactly three digits count as countries, so "OLD_001" and "TEMP_001" are skipped;
// the casts to unsigned char keep isdigit defined for bytes above 127.
bool isCid(const std::string& p_name) {
    return p_name.size() == 3 && isdigit(static_cast<unsigned char>(p_name[0])) &&
           isdigit(static_cast<unsigned char>(p_name[1])) &&
           isdigit(static_cast<unsigned char>(p_name[2]));
}

// A card without "MAPPE" gives an empty set, because the error code turns a failed open into an
// end iterator instead of an exception.
std::set<std::string> countriesOn(const fs::path& p_card) {
    std::set<std::string> l_cids;
    std::error_code l_error;
    for (const fs::directory_entry& l_entry : fs::directory_iterator(p_card / "MAPPE", l_error)) {
        std::string l_name = l_entry.path().filename().string();
        if (l_entry.is_directory() && isCid(l_name)) l_cids.insert(l_name);
    }
    return l_cids;
}

// False when either side is not a folder, so a missing expected folder never matches a present
// one.
bool sameFolder(const fs::path& p_expected, const fs::path& p_actual) {
    std::error_code l_error;
    return fs::is_directory(p_expected, l_error) && fs::is_directory(p_actual, l_error) &&
           medium::compareFolders(p_expected.string(), p_actual.string()).empty();
}

/* FNV-1a: enough to see that bytes changed. */
std::string hashOf(const fs::path& p_file) {
    // A short last block fails read but leaves gcount set, which keeps the loop going for those
    // bytes; a file that cannot be opened hashes like an empty one.
    std::ifstream l_in(p_file, std::ios::binary);
    std::uint64_t l_hash = 14695981039346656037ULL;
    std::vector<char> l_block(size_t{64} * 1024);
    while (l_in.read(l_block.data(), static_cast<std::streamsize>(l_block.size())) ||
           l_in.gcount() > 0) {
        const std::streamsize l_count = l_in.gcount();
        for (std::streamsize i = 0; i < l_count; ++i) {
            l_hash = (l_hash ^ static_cast<unsigned char>(l_block[static_cast<size_t>(i)])) *
                     1099511628211ULL;
        }
    }
    return std::to_string(l_hash);
}

}  // namespace

std::vector<std::string> countriesNotWhole(const fs::path& p_card, const fs::path& p_old_card,
                                           const fs::path& p_new_card, bool p_old_may_go_first) {
    std::vector<std::string> l_problems;
    // The union of all three cards, so a country found only on the new card, like 001 in the
    // enough-space scenario, is still checked.
    std::set<std::string> l_cids = countriesOn(p_old_card);
    for (const std::string& l_cid : countriesOn(p_new_card)) l_cids.insert(l_cid);
    for (const std::string& l_cid : countriesOn(p_card)) l_cids.insert(l_cid);
    const fs::path l_maps = p_card / "MAPPE";
    for (const std::string& l_cid : l_cids) {
        const fs::path l_old = p_old_card / "MAPPE" / l_cid;
        const fs::path l_new = p_new_card / "MAPPE" / l_cid;
        std::error_code l_error;
        if (fs::exists(l_maps / l_cid, l_error)) {
            // A folder holding part of the new files matches neither whole version and is
            // reported.
            if (!sameFolder(l_old, l_maps / l_cid) && !sameFolder(l_new, l_maps / l_cid)) {
                l_problems.push_back(l_cid + ": neither the old country nor the new one");
            }
        } else if (fs::exists(l_old, l_error) && !p_old_may_go_first &&
                   !sameFolder(l_old, l_maps / ("OLD_" + l_cid)) &&
                   !sameFolder(l_new, l_maps / ("TEMP_" + l_cid))) {
            // Reached only for a country the old card held, where the old one must stay until the
            // new one is in place, and neither "OLD_" nor "TEMP_" holds a whole copy.
            l_problems.push_back(l_cid + ": missing without a whole copy aside");
        }
    }
    return l_problems;
}

std::vector<std::string> sharedFilesNotWhole(const fs::path& p_card, const fs::path& p_old_card,
                                             const fs::path& p_new_card) {
    // Marks a missing file, so that it never compares equal to an empty one.
    const std::string k_none = "none";
    auto l_content = [&](const fs::path& p_file) {
        std::error_code l_error;
        if (!fs::is_regular_file(p_file, l_error)) return k_none;
        std::ifstream l_in(p_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(l_in), {});
    };
    std::vector<std::string> l_problems;
    for (const char* l_name : {"GRUPPO_4_ROOT.DAT", "db_dwnl_gl.out"}) {
        const std::string l_side = std::string(l_name) + ".inf";
        const std::string l_file = l_content(p_card / l_name);
        const std::string l_side_file = l_content(p_card / l_side);
        const bool l_old = l_file == l_content(p_old_card / l_name);
        const bool l_new = l_file == l_content(p_new_card / l_name);
        // A new GRUPPO_4_ROOT.DAT beside the old side file fails both pair tests, and it fails the
        // third because a side file is there, so it is reported.
        if ((l_old && l_side_file == l_content(p_old_card / l_side)) ||
            (l_new && l_side_file == l_content(p_new_card / l_side)) ||
            (l_side_file == k_none && (l_old || l_new || l_file == k_none))) {
            continue;
        }
        // The line gives only the main file's size, but quotes the side file's content in full.
        l_problems.push_back(
            std::string(l_name) + ": " +
            (l_file == k_none ? "none" : std::to_string(l_file.size()) + " bytes") +
            (l_old   ? " (old)"
             : l_new ? " (new)"
                     : "") +
            " beside the side file " + (l_side_file == k_none ? "none" : "'" + l_side_file + "'"));
    }
    return l_problems;
}

std::vector<std::string> notTheUpgradedCard(const fs::path& p_card, const fs::path& p_reference,
                                            const fs::path& p_medium) {
    std::vector<std::string> l_problems;
    for (const medium::Difference& l_difference :
         medium::verifyCard(p_card.string(), p_medium.string())) {
        l_problems.push_back("verify: " + medium::describe(l_difference));
    }
    for (const medium::Difference& l_difference :
         medium::compareFolders(p_reference.string(), p_card.string())) {
        l_problems.push_back("against a run without faults: " + medium::describe(l_difference));
    }
    return l_problems;
}

TreeSnapshot snapshotTree(const fs::path& p_root, const std::set<std::string>& p_left_out) {
    TreeSnapshot l_tree;
    std::error_code l_error;
    // A root that cannot be opened gives an empty snapshot.
    for (fs::recursive_directory_iterator l_it(p_root, l_error), l_end; l_it != l_end;
         l_it.increment(l_error)) {
        const fs::path l_relative = fs::relative(l_it->path(), p_root, l_error);
        // Only entries directly under the root are left out, and disable_recursion_pending stops
        // the iterator from going into them; a deeper folder named "card" is still recorded.
        if (l_it.depth() == 0 && p_left_out.count(l_relative.string()) != 0) {
            l_it.disable_recursion_pending();
            continue;
        }
        if (l_it->is_directory(l_error)) {
            l_tree[l_relative.string()] = "folder";
        } else {
            // With the size and hash, rewriting the same bytes counts as unchanged, while any
            // changed byte shows as "changed".
            l_tree[l_relative.string()] =
                "file " + std::to_string(l_it->file_size(l_error)) + " " + hashOf(l_it->path());
        }
    }
    return l_tree;
}

std::vector<std::string> treeChanges(const TreeSnapshot& p_before, const TreeSnapshot& p_after) {
    std::vector<std::string> l_changes;
    // Removed and changed paths come first, in sorted order, followed by added ones.
    for (const auto& [l_path, l_what] : p_before) {
        auto l_it = p_after.find(l_path);
        if (l_it == p_after.end()) {
            l_changes.push_back(l_path + ": removed");
        } else if (l_it->second != l_what) {
            l_changes.push_back(l_path + ": changed");
        }
    }
    for (const auto& [l_path, l_what] : p_after) {
        if (p_before.count(l_path) == 0) l_changes.push_back(l_path + ": added");
    }
    return l_changes;
}

std::string asLines(const std::vector<std::string>& p_problems) {
    std::string l_text;
    // Each problem starts on a new line with two spaces, so the list reads indented after the
    // failure message.
    for (const std::string& l_problem : p_problems) l_text += "\n  " + l_problem;
    return l_text;
}

}  // namespace faults
