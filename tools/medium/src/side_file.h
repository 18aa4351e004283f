/*
 * Side files: text, one "KEY=VALUE" a line, read as the unit's host reads them
 * (blanks around key and value trimmed, LF or CRLF, the first matching line wins).
 */
#ifndef TOOLS_MEDIUM_SIDE_FILE_H
#define TOOLS_MEDIUM_SIDE_FILE_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace medium {

using SideKeys = std::vector<std::pair<std::string, std::string>>;

/* The text of a side file holding these keys in this order, LF line ends. */
std::string sideFileText(const SideKeys& p_keys);

/* True and the value when the file holds the key. */
bool readKey(const std::filesystem::path& p_file, const std::string& p_key, std::string& p_value);

}  // namespace medium

#endif  // TOOLS_MEDIUM_SIDE_FILE_H
