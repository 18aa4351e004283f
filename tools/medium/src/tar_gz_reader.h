/*
 * Reads a tar.gz archive entry by entry for the verifier: ustar names with
 * their prefix, GNU long names ("L"), files and folders; other entries are
 * passed over. Data is read in pieces, so large archives cost little memory.
 */
#ifndef TOOLS_MEDIUM_TAR_GZ_READER_H
#define TOOLS_MEDIUM_TAR_GZ_READER_H

#include <zlib.h>

#include <cstdint>
#include <string>

namespace medium {

struct TarEntry {
    std::string name; /* without a trailing "/" */
    bool folder = false;
    std::uint64_t size = 0;
};

class TarGzReader {
  public:
    explicit TarGzReader(const std::string& p_path);
    ~TarGzReader();
    TarGzReader(const TarGzReader&) = delete;
    TarGzReader& operator=(const TarGzReader&) = delete;

    /* The next file or folder; false at the end. Throws medium::Error when
     * the archive is damaged. Data left unread of the previous entry is skipped. */
    bool next(TarEntry& p_entry);
    /* Up to p_size bytes of the current entry's data; 0 at its end. */
    std::size_t read(char* p_data, std::size_t p_size);

  private:
    void readExactly(char* p_data, std::size_t p_size);
    void skip(std::uint64_t p_size);

    std::string m_path;
    gzFile m_file;
    std::uint64_t m_left = 0;    /* data of the current entry not read yet */
    std::uint64_t m_padding = 0; /* zero bytes after it */
};

}  // namespace medium

#endif  // TOOLS_MEDIUM_TAR_GZ_READER_H
