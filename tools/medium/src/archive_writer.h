/*
 * Writes a country archive as the medium ships it, with libarchive: ustar,
 * gzip level 6, folders and files owned by root with fixed times and no
 * timestamp in the gzip header, so the same files give the same bytes. File
 * data is streamed from its source in pieces.
 */
#ifndef TOOLS_MEDIUM_ARCHIVE_WRITER_H
#define TOOLS_MEDIUM_ARCHIVE_WRITER_H

#include <cstdint>
#include <functional>
#include <string>

#include <medium/medium_builder.h>

struct archive;

namespace medium {

class ArchiveWriter {
  public:
    /* Called with the bytes of file data written so far. */
    using Written = std::function<void(std::uint64_t)>;

    /* Throws medium::Error when the file cannot be written. */
    explicit ArchiveWriter(const std::string& p_path);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    /* p_name without the trailing "/". */
    void addFolder(const std::string& p_name);
    void addFile(const std::string& p_name, const FileSpec& p_spec, const Written& p_written);
    /* Writes the end of the archive and closes the file. */
    void finish();

  private:
    void header(const std::string& p_name, bool p_folder, std::uint64_t p_size);
    void write(const char* p_data, std::size_t p_size);
    [[noreturn]] void fail() const;

    std::string m_path;
    struct archive* m_archive;
    std::uint64_t m_data_written = 0;
};

}  // namespace medium

#endif  // TOOLS_MEDIUM_ARCHIVE_WRITER_H
