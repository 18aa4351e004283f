/*
 * Host file helpers of the medium library: whole-file reads and writes,
 * streamed CRC-32 and comparison, names without case as on a FAT volume.
 */
#ifndef TOOLS_MEDIUM_HOST_FILES_H
#define TOOLS_MEDIUM_HOST_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>

#include <medium/medium_builder.h>

namespace medium {

std::string readFile(const std::filesystem::path& p_path);
/* Creates the parent folders; replaces the file. */
void writeFile(const std::filesystem::path& p_path, const std::string& p_bytes);
/* Copies a host file in pieces, the parent folders created. */
void copyFile(const std::filesystem::path& p_from, const std::filesystem::path& p_to);

/* Bytes of a file description: its source file's size or its content's. */
std::uint64_t specSize(const FileSpec& p_spec);
/* Writes a file description at p_to (streamed from its source). */
void writeSpec(const FileSpec& p_spec, const std::filesystem::path& p_to);

std::uint32_t fileCrc(const std::filesystem::path& p_path);
/* "%08X". */
std::string crcText(std::uint32_t p_crc);
/* True when both files exist and hold the same bytes. */
bool sameBytes(const std::filesystem::path& p_a, const std::filesystem::path& p_b);

std::string upper(std::string p_text);
/* The existing path under p_root whose components equal p_relative's without
 * case; p_root / p_relative when there is none. */
std::filesystem::path findNoCase(const std::filesystem::path& p_root,
                                 const std::string& p_relative);

}  // namespace medium

#endif  // TOOLS_MEDIUM_HOST_FILES_H
