/*
 * Streams a ustar archive into a gzip file: folders and files, long names
 * split between the prefix and name fields, file data read in pieces.
 */
#ifndef TOOLS_MEDIUM_TAR_GZ_WRITER_H
#define TOOLS_MEDIUM_TAR_GZ_WRITER_H

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

#include <medium/medium_builder.h>

namespace medium {

class TarGzWriter {
  public:
    /* Called with the bytes of file data written so far. */
    using Written = std::function<void(std::uint64_t)>;

    explicit TarGzWriter(const std::string& p_path);
    ~TarGzWriter();
    TarGzWriter(const TarGzWriter&) = delete;
    TarGzWriter& operator=(const TarGzWriter&) = delete;

    /* p_name without the trailing "/". */
    void addFolder(const std::string& p_name);
    void addFile(const std::string& p_name, const FileSpec& p_spec, const Written& p_written);
    /* Writes the two closing blocks and closes the file. */
    void finish();

  private:
    void header(const std::string& p_name, char p_type, std::uint64_t p_size);
    void write(const char* p_data, std::size_t p_size);

    std::string m_path;
    gzFile m_file;
    std::uint64_t m_data_written = 0;
};

}  // namespace medium

#endif  // TOOLS_MEDIUM_TAR_GZ_WRITER_H
