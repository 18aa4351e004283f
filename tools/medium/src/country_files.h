/*
 * The files of one country as the medium ships them and the card keeps them:
 * its archives, the side files made from them, its plain files.
 */
#ifndef TOOLS_MEDIUM_COUNTRY_FILES_H
#define TOOLS_MEDIUM_COUNTRY_FILES_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <medium/medium_builder.h>

namespace medium {

/* One archive of a country: "<cid><suffix>.BIN" and the files it installs. */
struct CountryArchive {
    std::string name;
    const std::vector<FileSpec>* files;
};

/* The archives of a country that it ships: "<cid>.BIN" always, the other two when not empty. */
std::vector<CountryArchive> archivesOf(const Country& p_country);

/* Writes one archive; p_written gets the file bytes written so far. */
void writeArchive(const Country& p_country, const CountryArchive& p_archive,
                  const std::filesystem::path& p_path,
                  const std::function<void(std::uint64_t)>& p_written);

/* A file the country's descriptor lists, besides its archives. */
struct ListedFile {
    std::string tag;
    FileSpec spec;
};

/* The side files and plain files of the country folder, in descriptor order
 * after the archives; p_archive_crcs are the CRC-32 of archivesOf(p_country). */
std::vector<ListedFile> folderFiles(const Country& p_country,
                                    const std::vector<std::uint32_t>& p_archive_crcs);

/* The plugin extracts a listed file whose last extension begins with ".BIN", any case. */
bool hasArchiveExtension(const std::string& p_name);

/* Throws medium::Error when the description cannot be built. */
void checkCountry(const Country& p_country);

}  // namespace medium

#endif  // TOOLS_MEDIUM_COUNTRY_FILES_H
