/*
 * What a card must be after an upgrade that a fault interrupted, and what the
 * rest of the machine must be: checks on host folders that give the problems
 * they find, one line each (none when all holds).
 */
#ifndef TESTS_FAULTS_CARD_CHECKS_H
#define TESTS_FAULTS_CARD_CHECKS_H

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace faults {

/*
 * Every country folder "MAPPE/<cid>" of p_card is byte for byte the old
 * country (of p_old_card) or the new one (of p_new_card). A country that the
 * old card held may be missing under its own name only while a whole copy
 * waits aside: the old one as "OLD_<cid>" or the new one as "TEMP_<cid>"
 * (the order of the enough-space path), unless p_old_may_go_first (the old
 * one removed first for lack of room, or the whole cartography deleted).
 */
std::vector<std::string> countriesNotWhole(const std::filesystem::path& p_card,
                                           const std::filesystem::path& p_old_card,
                                           const std::filesystem::path& p_new_card,
                                           bool p_old_may_go_first);

/*
 * Each shared file of p_card ("GRUPPO_4_ROOT.DAT", "db_dwnl_gl.out") with its
 * side file is the pair of p_old_card or the pair of p_new_card, or the file
 * (the old one, the new one or none) without its side file, which the next
 * upgrade replaces; never a cut file, nor a file beside another's side file.
 */
std::vector<std::string> sharedFilesNotWhole(const std::filesystem::path& p_card,
                                             const std::filesystem::path& p_old_card,
                                             const std::filesystem::path& p_new_card);

/* What keeps p_card from being the faithful upgrade that p_reference is: the
   differences that "mapupg verify" would report against the medium, then those
   from the card that a run without faults left. */
std::vector<std::string> notTheUpgradedCard(const std::filesystem::path& p_card,
                                            const std::filesystem::path& p_reference,
                                            const std::filesystem::path& p_medium);

/* Relative path of every file and folder under a root -> its kind, size and bytes' hash. */
using TreeSnapshot = std::map<std::string, std::string>;

/* The tree under p_root, without the top-level entries named in p_left_out. */
TreeSnapshot snapshotTree(const std::filesystem::path& p_root,
                          const std::set<std::string>& p_left_out = {});

/* "<path>: added", "removed" or "changed" for each difference. */
std::vector<std::string> treeChanges(const TreeSnapshot& p_before, const TreeSnapshot& p_after);

/* The problems one per line, each after a line break: "" when there are none. */
std::string asLines(const std::vector<std::string>& p_problems);

}  // namespace faults

#endif  // TESTS_FAULTS_CARD_CHECKS_H
