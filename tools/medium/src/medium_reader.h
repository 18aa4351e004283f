/*
 * Reads a medium folder the way the plugin does: descriptors (five columns,
 * backslashes made slashes), the version file "CURR_VERS_NAVI.TXT" and the
 * country folders, each recognised by the "CID" of its version side file.
 */
#ifndef TOOLS_MEDIUM_MEDIUM_READER_H
#define TOOLS_MEDIUM_MEDIUM_READER_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace medium {

struct DescriptorElement {
    std::string tag;
    std::string path; /* relative to the medium folder, "/" separated, no leading "/" */
    std::string fileName() const { return path.substr(path.rfind('/') + 1); }
};

/* A country line of the version file, quotes removed where the plugin removes them. */
struct VersionLine {
    std::string quarter, year, date, name, provider;
};

struct MediumCountry {
    std::string cid;
    std::vector<DescriptorElement> elements;
};

struct MediumContent {
    std::vector<DescriptorElement> main;
    std::map<std::string, VersionLine> versions; /* by CID, the first complete line */
    std::vector<MediumCountry> countries;        /* in folder-name order */
};

/* The elements of a descriptor; false when it cannot be read. */
bool readDescriptor(const std::filesystem::path& p_file, std::vector<DescriptorElement>& p_out);

/* Throws medium::Error when the main descriptor cannot be read. */
MediumContent readMedium(const std::filesystem::path& p_medium);

}  // namespace medium

#endif  // TOOLS_MEDIUM_MEDIUM_READER_H
