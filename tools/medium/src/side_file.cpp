/*
 * Reads and edits KEY=VALUE side files line by line. readKey scans for the first matching key.
 * setKey, removeKey and removeLines read the whole text, rebuild it and write it back with an LF
 * after every kept line, so CRLF lines keep their CR and a missing final line end is added.
 */
#include "side_file.h"

#include <fstream>
#include <sstream>

#include "host_files.h"

namespace fs = std::filesystem;

namespace medium {

namespace {

std::string trim(const std::string& p_text) {
    const char* const l_blanks = " \t\r\n";
    std::size_t l_first = p_text.find_first_not_of(l_blanks);
    // Text made only of blanks gives "".
    if (l_first == std::string::npos) {
        return "";
    }
    return p_text.substr(l_first, p_text.find_last_not_of(l_blanks) - l_first + 1);
}

/* Lines of a text without their LF (a CR before it stays). */
std::vector<std::string> lines(const std::string& p_text) {
    std::vector<std::string> l_lines;
    std::istringstream l_in(p_text);
    // A last line without an LF is still returned, and an empty text gives no lines.
    for (std::string l_line; std::getline(l_in, l_line);) {
        l_lines.push_back(l_line);
    }
    return l_lines;
}

bool isKeyLine(const std::string& p_line, const std::string& p_key) {
    std::size_t l_equal = p_line.find('=');
    // A line without "=" never matches. " KEY = 1" matches the key "KEY", because the part before
    // the first "=" is trimmed and then compared.
    return l_equal != std::string::npos && trim(p_line.substr(0, l_equal)) == p_key;
}

/* Rewrites p_file keeping the lines for which p_keep is true. */
template <typename Keep>
void filterLines(const std::string& p_file, Keep p_keep) {
    std::string l_out;
    for (const std::string& l_line : lines(readFile(p_file))) {
        if (p_keep(l_line)) {
            l_out += l_line + "\n";
        }
    }
    writeFile(p_file, l_out);
}

}  // namespace

std::string sideFileText(const SideKeys& p_keys) {
    std::string l_text;
    for (const auto& l_key : p_keys) {
        l_text += l_key.first + "=" + l_key.second + "\n";
    }
    return l_text;
}

bool readKey(const fs::path& p_file, const std::string& p_key, std::string& p_value) {
    std::ifstream l_in(p_file, std::ios::binary);
    for (std::string l_line; std::getline(l_in, l_line);) {
        if (isKeyLine(l_line, p_key)) {
            // The value is trimmed, which also drops the CR of a CRLF line.
            p_value = trim(l_line.substr(l_line.find('=') + 1));
            return true;
        }
    }
    return false;
}

void setKey(const std::string& p_side_file, const std::string& p_key, const std::string& p_value) {
    bool l_replaced = false;
    std::string l_out;
    std::error_code l_error;
    // A missing file is taken as empty, so setKey creates it holding the single line.
    const std::string l_text = fs::exists(p_side_file, l_error) ? readFile(p_side_file) : "";
    for (const std::string& l_line : lines(l_text)) {
        // Only the first matching line is replaced; later lines with the same key stay as they
        // were.
        if (!l_replaced && isKeyLine(l_line, p_key)) {
            l_out += p_key + "=" + p_value + "\n";
            l_replaced = true;
        } else {
            l_out += l_line + "\n";
        }
    }
    if (!l_replaced) {
        l_out += p_key + "=" + p_value + "\n";
    }
    writeFile(p_side_file, l_out);
}

void removeKey(const std::string& p_side_file, const std::string& p_key) {
    filterLines(p_side_file, [&](const std::string& p_line) { return !isKeyLine(p_line, p_key); });
}

void removeLines(const std::string& p_file, const std::string& p_start) {
    // Keeps the lines that do not start with p_start; rfind at position 0 tests only the start of
    // the line.
    filterLines(p_file, [&](const std::string& p_line) { return p_line.rfind(p_start, 0) != 0; });
}

void truncateFile(const std::string& p_file) { writeFile(p_file, ""); }

}  // namespace medium
