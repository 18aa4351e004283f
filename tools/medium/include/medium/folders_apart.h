/*
 * The folders a program is given must be apart: an upgrade that writes the
 * card while the card lies inside the medium deletes the medium's archives,
 * and a medium written into its own source reads what it writes. Paths are
 * compared as the host resolves them: absolute, symbolic links followed
 * (for the part that exists), "." and ".." and a trailing "/" removed.
 */
#ifndef TOOLS_MEDIUM_FOLDERS_APART_H
#define TOOLS_MEDIUM_FOLDERS_APART_H

#include <string>
#include <vector>

namespace medium {

/* A folder named on the command line, and the option that named it ("--card"). */
struct NamedFolder {
    std::string option;
    std::string path;
};

/* "" when no two of the folders are the same or one inside the other;
 * otherwise a message naming the first such pair, such as
 * "--card '/m/card' lies inside --medium '/m'; give folders apart".
 * Folders with an empty path are left out. */
std::string foldersApart(const std::vector<NamedFolder>& p_folders);

/* True when p_folder does not exist or is an empty folder. */
bool absentOrEmpty(const std::string& p_folder);

}  // namespace medium

#endif  // TOOLS_MEDIUM_FOLDERS_APART_H
