/*
 * Writes a ustar archive through zlib at compression level 6. Each addFolder or addFile emits a
 * 512-byte header built by header(); a file then gets its data and zero padding to a whole block.
 * finish() appends two zero blocks and closes the file, reporting close errors that the destructor
 * would not. Headers hold fixed modes, owner names and a zero time, so the same entries give the
 * same header bytes.
 */
#include "tar_gz_writer.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace medium {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;

void putText(char* p_header, std::size_t p_offset, std::size_t p_length,
             const std::string& p_text) {
    // Copies at most p_length bytes. The header starts zeroed, so a shorter text ends in a NUL and
    // a full-width text has none.
    std::memcpy(p_header + p_offset, p_text.data(), std::min(p_length, p_text.size()));
}

void putOctal(char* p_header, std::size_t p_offset, std::size_t p_length, std::uint64_t p_value) {
    char l_field[32];
    // Writes p_length-1 zero-padded octal digits and leaves the last byte of the field as the zero
    // it was: 1000 in the 12-byte size field becomes "00000001750".
    std::snprintf(l_field, sizeof l_field, "%0*llo", static_cast<int>(p_length - 1),
                  static_cast<unsigned long long>(p_value));
    std::memcpy(p_header + p_offset, l_field, p_length - 1);
}

/* Splits a long name at a "/" so that the prefix and the name fields hold it. */
void splitName(const std::string& p_name, std::string& p_prefix, std::string& p_rest) {
    p_prefix.clear();
    p_rest = p_name;
    // A name of up to 100 characters goes whole into the name field.
    if (p_name.size() <= kNameField) {
        return;
    }
    // Uses the first "/" that leaves at most 155 characters before it and at most 100 after it: a
    // 130-character name whose first "/" is at 40 gives a 40-character prefix and an 89-character
    // name.
    for (std::size_t l_slash = p_name.find('/'); l_slash != std::string::npos;
         l_slash = p_name.find('/', l_slash + 1)) {
        if (l_slash <= kPrefixField && p_name.size() - l_slash - 1 <= kNameField) {
            p_prefix = p_name.substr(0, l_slash);
            p_rest = p_name.substr(l_slash + 1);
            return;
        }
    }
    // No "/" lets both fields hold their parts, so the name cannot be stored.
    throw Error("name too long for a ustar archive: " + p_name);
}

}  // namespace

TarGzWriter::TarGzWriter(const std::string& p_path)
    : m_path(p_path), m_file(gzopen(p_path.c_str(), "wb6")) {
    if (m_file == nullptr) {
        throw Error("cannot write " + p_path);
    }
}

TarGzWriter::~TarGzWriter() {
    if (m_file != nullptr) {
        gzclose(m_file);
    }
}

void TarGzWriter::addFolder(const std::string& p_name) { header(p_name + "/", '5', 0); }

void TarGzWriter::addFile(const std::string& p_name, const FileSpec& p_spec,
                          const Written& p_written) {
    std::uint64_t l_size = p_spec.content.size();
    // With no source, the content held in memory is written in one piece and progress is reported
    // once.
    if (p_spec.source.empty()) {
        header(p_name, '0', l_size);
        write(p_spec.content.data(), p_spec.content.size());
        m_data_written += l_size;
        if (p_written) {
            p_written(m_data_written);
        }
    } else {
        std::ifstream l_in(p_spec.source, std::ios::binary | std::ios::ate);
        if (!l_in) {
            throw Error("cannot read " + p_spec.source);
        }
        // The size is taken from the file's end position before the header is written, because the
        // header must carry it.
        l_size = static_cast<std::uint64_t>(l_in.tellg());
        l_in.seekg(0);
        header(p_name, '0', l_size);
        std::vector<char> l_buffer(1 << 16);
        for (std::uint64_t l_left = l_size; l_left > 0;) {
            l_in.read(l_buffer.data(), static_cast<std::streamsize>(
                                           std::min<std::uint64_t>(l_left, l_buffer.size())));
            const std::uint64_t l_read = static_cast<std::uint64_t>(l_in.gcount());
            // A read that gives nothing before the size is reached means the file shrank after its
            // size was taken, and the header already written carries the old size.
            if (l_read == 0) {
                throw Error("cannot read " + p_spec.source + ": it got shorter");
            }
            write(l_buffer.data(), static_cast<std::size_t>(l_read));
            l_left -= l_read;
            // m_data_written counts file data across every file of the archive, not per file, and
            // the callback gets the running total after each piece.
            m_data_written += l_read;
            if (p_written) {
                p_written(m_data_written);
            }
        }
    }
    const char l_zeros[kBlock] = {};
    // Pads the data to a whole block: 1000 bytes get 24 zeros and 1024 bytes get none.
    write(l_zeros, static_cast<std::size_t>((kBlock - l_size % kBlock) % kBlock));
}

void TarGzWriter::finish() {
    const char l_zeros[2 * kBlock] = {};
    write(l_zeros, sizeof l_zeros);
    const int l_result = gzclose(m_file);
    // Cleared so that the destructor does not close the file a second time.
    m_file = nullptr;
    if (l_result != Z_OK) {
        throw Error("cannot write " + m_path);
    }
}

void TarGzWriter::header(const std::string& p_name, char p_type, std::uint64_t p_size) {
    std::string l_prefix;
    std::string l_name;
    splitName(p_name, l_prefix, l_name);
    char l_header[kBlock] = {};
    putText(l_header, 0, kNameField, l_name);
    // Folders get mode 0755 and files 0644; owner, group and time are written as 0.
    putOctal(l_header, 100, 8, p_type == '5' ? 0755 : 0644);
    putOctal(l_header, 108, 8, 0);
    putOctal(l_header, 116, 8, 0);
    putOctal(l_header, 124, 12, p_size);
    putOctal(l_header, 136, 12, 0);
    // The checksum is the sum of all header bytes taken while its own field holds eight spaces. It
    // is then written as six octal digits over the start of that field.
    std::memset(l_header + 148, ' ', 8);
    l_header[156] = p_type;
    std::memcpy(l_header + 257,
                "ustar\0"
                "00",
                8);
    putText(l_header, 265, 32, "root");
    putText(l_header, 297, 32, "root");
    putText(l_header, 345, kPrefixField, l_prefix);
    unsigned l_sum = 0;
    for (unsigned char l_byte : l_header) {
        l_sum += l_byte;
    }
    putOctal(l_header, 148, 7, l_sum);
    write(l_header, kBlock);
}

void TarGzWriter::write(const char* p_data, std::size_t p_size) {
    // A zero-length write makes no call, so empty files and empty padding pass.
    if (p_size > 0 &&
        gzwrite(m_file, p_data, static_cast<unsigned>(p_size)) != static_cast<int>(p_size)) {
        throw Error("cannot write " + m_path);
    }
}

}  // namespace medium
