/*
 * Wraps one libarchive read handle for a single archive file. The constructor opens the file;
 * next() walks the headers and fills an ArchiveEntry for each entry it keeps; read() then pulls
 * that entry's data until it returns 0. bytesRead() reports how far into the file the reading has
 * got, which is useful for progress. Every failure throws medium::Error through fail(), which adds
 * libarchive's own reason when there is one.
 */
#include "archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <medium/medium_builder.h>

namespace medium {

// Backslashes become "/" and any "/" that starts the name or follows another is dropped:
// "\\ROADS//A.DAT" gives "ROADS/A.DAT". A trailing "/" is kept ("MAPS/" stays "MAPS/"), which
// next() relies on to spot folders.
std::string extractedName(const std::string& p_name) {
    std::string l_name;
    for (char l_c : p_name) {
        const char l_separator = l_c == '\\' ? '/' : l_c;
        if (l_separator == '/' && (l_name.empty() || l_name.back() == '/')) {
            continue;  // a leading "/" is dropped, a run of them is one
        }
        l_name.push_back(l_separator);
    }
    return l_name;
}

ArchiveReader::ArchiveReader(const std::string& p_path)
    : m_path(p_path), m_archive(archive_read_new()) {
    if (m_archive == nullptr) {
        throw Error("cannot read " + p_path + ": out of memory");
    }
    // The extractor reads gzip members, or the bytes as they are; tar in any of its dialects,
    // and nothing at all (an empty stream extracts nothing, without error).
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_format_tar(m_archive);
    archive_read_support_format_empty(m_archive);
    if (archive_read_open_filename(m_archive, p_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        const std::string l_reason = archive_error_string(m_archive) != nullptr
                                         ? archive_error_string(m_archive)
                                         : "not an archive";
        // A constructor that throws never runs the destructor, so the handle is freed here.
        archive_read_free(m_archive);
        throw Error("cannot read " + p_path + ": " + l_reason);
    }
}

ArchiveReader::~ArchiveReader() { archive_read_free(m_archive); }

bool ArchiveReader::next(ArchiveEntry& p_entry) {
    for (;;) {
        struct archive_entry* l_entry = nullptr;
        const int l_result = archive_read_next_header(m_archive, &l_entry);
        if (l_result == ARCHIVE_EOF) {
            return false;
        }
        // ARCHIVE_WARN still gives a usable header; any other result throws.
        if (l_result != ARCHIVE_OK && l_result != ARCHIVE_WARN) {
            fail("damaged archive");
        }
        const mode_t l_type = archive_entry_filetype(l_entry);
        const char* l_raw = archive_entry_pathname(l_entry);
        const std::string l_name = extractedName(l_raw != nullptr ? l_raw : "");
        // The entry is passed over and the loop reads the next header; libarchive skips its unread
        // data.
        if (archive_entry_hardlink(l_entry) != nullptr || l_type == AE_IFLNK ||
            l_type == AE_IFCHR || l_type == AE_IFBLK || l_type == AE_IFIFO || l_type == AE_IFSOCK) {
            continue;
        }
        // A name ending in "/" counts as a folder even when its type is a regular file.
        p_entry.folder = l_type == AE_IFDIR || (!l_name.empty() && l_name.back() == '/');
        p_entry.name = l_name;
        // "MAPS/" becomes "MAPS" only after the folder test above has used the slash.
        while (!p_entry.name.empty() && p_entry.name.back() == '/') {
            p_entry.name.pop_back();
        }
        // Folders report size 0 whatever their header says.
        p_entry.size = p_entry.folder ? 0 : static_cast<std::uint64_t>(archive_entry_size(l_entry));
        return true;
    }
}

std::size_t ArchiveReader::read(char* p_data, std::size_t p_size) {
    const la_ssize_t l_read = archive_read_data(m_archive, p_data, p_size);
    // A negative result is an error; 0 means the current entry's data is used up.
    if (l_read < 0) {
        fail("damaged data");
    }
    return static_cast<std::size_t>(l_read);
}

std::uint64_t ArchiveReader::bytesRead() const {
    return static_cast<std::uint64_t>(archive_filter_bytes(m_archive, -1));
}

void ArchiveReader::fail(const char* p_what) const {
    const char* l_reason = archive_error_string(m_archive);
    throw Error(m_path + ": " + p_what + (l_reason != nullptr ? std::string(": ") + l_reason : ""));
}

}  // namespace medium
