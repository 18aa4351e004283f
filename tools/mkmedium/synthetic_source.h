/*
 * A synthetic source folder for benchmarks: any number of countries of any
 * total size, with contents that compress about as map data does (2.4:1 with
 * gzip -6), the same bytes for the same arguments.
 *
 * Countries get the CIDs 001, 002, ... (so the medium is of continent 1); each
 * holds an archive of files in three sub-folders, a small and a large plain
 * file. The shared files take 1 % of the size each (at most 16 MiB), the
 * plain files 2 % of a country's share; the archives the rest.
 *
 * Throws std::runtime_error naming the file that cannot be written, and for
 * a count outside 1 to 999. Nothing waits but the host file system.
 */
#ifndef TOOLS_MKMEDIUM_SYNTHETIC_SOURCE_H
#define TOOLS_MKMEDIUM_SYNTHETIC_SOURCE_H

#include <cstdint>
#include <string>

namespace mkmedium {

/* Writes the source into p_folder (created), about p_bytes uncompressed in all. */
void writeSyntheticSource(const std::string& p_folder, int p_countries, std::uint64_t p_bytes);

}  // namespace mkmedium

#endif  // TOOLS_MKMEDIUM_SYNTHETIC_SOURCE_H
