/*
 * Writes a gzip-compressed ustar archive with libarchive. The constructor sets the format and
 * filter and opens the file. addFolder() and addFile() each write a header and then any data.
 * finish() closes the archive and reports a failed close. The destructor frees the handle even
 * without finish(), but a close failure is then never reported. Headers carry a fixed owner, fixed
 * permissions and mtime 0, and gzip stores no timestamp, so neither the build time nor the
 * builder's account ends up in the archive.
 */
#include "archive_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace medium {

ArchiveWriter::ArchiveWriter(const std::string& p_path)
    : m_path(p_path), m_archive(archive_write_new()) {
    if (m_archive == nullptr) {
        throw Error("cannot write " + p_path + ": out of memory");
    }
    // No padding of the last record: the archive ends with its two zero blocks.
    if (archive_write_set_format_ustar(m_archive) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(m_archive) != ARCHIVE_OK ||
        archive_write_set_filter_option(m_archive, "gzip", "compression-level", "6") !=
            ARCHIVE_OK ||
        archive_write_set_filter_option(m_archive, "gzip", "timestamp", nullptr) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(m_archive, 1) != ARCHIVE_OK ||
        archive_write_open_filename(m_archive, p_path.c_str()) != ARCHIVE_OK) {
        const std::string l_reason = archive_error_string(m_archive) != nullptr
                                         ? archive_error_string(m_archive)
                                         : "unknown error";
        // The destructor does not run when the constructor throws, so the handle is freed before
        // throwing.
        archive_write_free(m_archive);
        throw Error("cannot write " + p_path + ": " + l_reason);
    }
}

ArchiveWriter::~ArchiveWriter() { archive_write_free(m_archive); }

// The folder is written as "name/" with type directory and size 0.
void ArchiveWriter::addFolder(const std::string& p_name) { header(p_name + "/", true, 0); }

// m_data_written is a running total of data bytes across every file added to this writer, and
// p_written receives that total. For files of 10 and 20 bytes it is called with 10 and then with
// 30.
void ArchiveWriter::addFile(const std::string& p_name, const FileSpec& p_spec,
                            const Written& p_written) {
    if (p_spec.source.empty()) {
        header(p_name, false, p_spec.content.size());
        write(p_spec.content.data(), p_spec.content.size());
        m_data_written += p_spec.content.size();
        if (p_written) {
            p_written(m_data_written);
        }
        return;
    }
    // The file is opened at its end so tellg() gives the size, because the header must state the
    // size before any data is written.
    std::ifstream l_in(p_spec.source, std::ios::binary | std::ios::ate);
    if (!l_in) {
        throw Error("cannot read " + p_spec.source);
    }
    const std::uint64_t l_size = static_cast<std::uint64_t>(l_in.tellg());
    l_in.seekg(0);
    header(p_name, false, l_size);
    std::vector<char> l_buffer(1 << 16);
    // Data is copied in 64 KiB pieces. If the file shrinks after its size was taken, the archive
    // would be short of what the header promised, so the copy throws. If it grows, only the first
    // l_size bytes are copied.
    for (std::uint64_t l_left = l_size; l_left > 0;) {
        l_in.read(l_buffer.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(l_left, l_buffer.size())));
        const std::uint64_t l_read = static_cast<std::uint64_t>(l_in.gcount());
        if (l_read == 0) {
            throw Error("cannot read " + p_spec.source + ": it got shorter");
        }
        write(l_buffer.data(), static_cast<std::size_t>(l_read));
        l_left -= l_read;
        m_data_written += l_read;
        if (p_written) {
            p_written(m_data_written);
        }
    }
}

void ArchiveWriter::finish() {
    if (archive_write_close(m_archive) != ARCHIVE_OK) {
        fail();
    }
}

void ArchiveWriter::header(const std::string& p_name, bool p_folder, std::uint64_t p_size) {
    // The unique_ptr frees the entry on every path, including the throws below.
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> l_entry(
        archive_entry_new(), archive_entry_free);
    if (!l_entry) {
        throw Error("cannot write " + m_path + ": out of memory");
    }
    archive_entry_set_pathname(l_entry.get(), p_name.c_str());
    archive_entry_set_filetype(l_entry.get(), p_folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(l_entry.get(), p_folder ? 0755 : 0644);
    archive_entry_set_size(l_entry.get(), static_cast<la_int64_t>(p_size));
    archive_entry_set_uid(l_entry.get(), 0);
    archive_entry_set_gid(l_entry.get(), 0);
    archive_entry_set_uname(l_entry.get(), "root");
    archive_entry_set_gname(l_entry.get(), "root");
    archive_entry_set_mtime(l_entry.get(), 0, 0);
    // The data for this entry must follow before the next header, with exactly the size given
    // here.
    if (archive_write_header(m_archive, l_entry.get()) != ARCHIVE_OK) {
        fail();
    }
}

void ArchiveWriter::write(const char* p_data, std::size_t p_size) {
    // Zero-length writes are skipped; a write that takes fewer bytes than asked counts as a
    // failure.
    if (p_size > 0 &&
        archive_write_data(m_archive, p_data, p_size) != static_cast<la_ssize_t>(p_size)) {
        fail();
    }
}

void ArchiveWriter::fail() const {
    const char* l_reason = archive_error_string(m_archive);
    throw Error("cannot write " + m_path +
                (l_reason != nullptr ? std::string(": ") + l_reason : ""));
}

}  // namespace medium
