/*
 * Reads a country archive (tar, gzip-compressed or not) entry by entry with
 * libarchive, a reader of its own beside the plugin's extractor, and names
 * each entry as the extractor does: backslashes and runs of slashes made one
 * "/", a leading "/" dropped, pax and GNU long names and the ustar prefix
 * honoured. Links and special files are passed over, as the extractor
 * creates nothing for them. Data is read in pieces.
 */
#ifndef TOOLS_MEDIUM_ARCHIVE_READER_H
#define TOOLS_MEDIUM_ARCHIVE_READER_H

#include <cstdint>
#include <string>

struct archive;

namespace medium {

struct ArchiveEntry {
    std::string name; /* as the extractor names it, without a trailing "/" */
    bool folder = false;
    std::uint64_t size = 0;
};

/* The entry name as the extractor writes it below its destination. */
std::string extractedName(const std::string& p_name);

class ArchiveReader {
  public:
    /* Throws medium::Error when the file cannot be opened as an archive. */
    explicit ArchiveReader(const std::string& p_path);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    /* The next file or folder; false at the end. Throws medium::Error when
     * the archive is damaged. Data left unread of the previous entry is skipped. */
    bool next(ArchiveEntry& p_entry);
    /* Up to p_size bytes of the current entry's data; 0 at its end. Throws
     * medium::Error when the data is damaged. */
    std::size_t read(char* p_data, std::size_t p_size);
    /* Bytes of the archive file read so far. */
    std::uint64_t bytesRead() const;

  private:
    [[noreturn]] void fail(const char* p_what) const;

    std::string m_path;
    struct archive* m_archive;
};

}  // namespace medium

#endif  // TOOLS_MEDIUM_ARCHIVE_READER_H
