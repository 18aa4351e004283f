/*
 * Reads a tar.gz archive one header block at a time through zlib. next() first skips whatever the
 * caller left unread of the previous entry plus its padding. It then loops over headers until it
 * reaches a file or folder, carrying a GNU long name over to the header after it. read() hands out
 * the entry's data up to m_left, and readExactly and skip turn any short read into medium::Error.
 */
#include "tar_gz_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <medium/medium_builder.h>

namespace medium {

namespace {

constexpr std::size_t kBlock = 512;

std::string field(const char* p_header, std::size_t p_offset, std::size_t p_length) {
    const char* l_start = p_header + p_offset;
    // Stops at the first NUL or after p_length bytes, because a field that fills its full width
    // has no NUL.
    return std::string(l_start, strnlen(l_start, p_length));
}

bool octal(const char* p_header, std::size_t p_offset, std::size_t p_length,
           std::uint64_t& p_value) {
    p_value = 0;
    bool l_digits = false;
    // Leading spaces are skipped and the first other character ends the number: "00000001750"
    // gives 1000, and a field with no digit returns false.
    for (std::size_t l_i = 0; l_i < p_length; ++l_i) {
        const char l_c = p_header[p_offset + l_i];
        if (l_c >= '0' && l_c <= '7') {
            p_value = p_value * 8 + static_cast<std::uint64_t>(l_c - '0');
            l_digits = true;
        } else if (l_c == ' ' && !l_digits) {
            continue;
        } else {
            break;
        }
    }
    return l_digits;
}

bool allZero(const char* p_block) {
    return std::all_of(p_block, p_block + kBlock, [](char p_c) { return p_c == 0; });
}

}  // namespace

TarGzReader::TarGzReader(const std::string& p_path)
    : m_path(p_path), m_file(gzopen(p_path.c_str(), "rb")) {
    if (m_file == nullptr) {
        throw Error("cannot read " + p_path);
    }
}

TarGzReader::~TarGzReader() { gzclose(m_file); }

bool TarGzReader::next(TarEntry& p_entry) {
    skip(m_left + m_padding);
    m_left = 0;
    m_padding = 0;
    std::string l_long_name;
    for (;;) {
        char l_header[kBlock];
        const int l_read = gzread(m_file, l_header, kBlock);
        // Reading no data or an all-zero block ends the archive; a block cut short means the
        // archive is damaged.
        if (l_read == 0 || (l_read == static_cast<int>(kBlock) && allZero(l_header))) {
            return false;
        }
        if (l_read != static_cast<int>(kBlock)) {
            throw Error(m_path + ": archive cut short");
        }
        std::uint64_t l_size = 0;
        if (!octal(l_header, 124, 12, l_size)) {
            throw Error(m_path + ": bad size field");
        }
        // Data is padded to whole 512-byte blocks: a size of 1000 leaves 24 bytes of padding and a
        // size of 1024 leaves none.
        const std::uint64_t l_padding = (kBlock - l_size % kBlock) % kBlock;
        const char l_type = l_header[156];
        // The data of an "L" entry is the name of the entry that follows, so it is kept and the
        // loop reads the next header.
        if (l_type == 'L') {
            std::vector<char> l_name(static_cast<std::size_t>(l_size));
            readExactly(l_name.data(), l_name.size());
            skip(l_padding);
            l_long_name.assign(l_name.data(), strnlen(l_name.data(), l_name.size()));
            continue;
        }
        std::string l_name = l_long_name;
        if (l_name.empty()) {
            l_name = field(l_header, 0, 100);
            const std::string l_prefix = field(l_header, 345, 155);
            // The prefix field is joined in front of the name only when the ustar mark is present.
            if (std::memcmp(l_header + 257, "ustar", 5) == 0 && !l_prefix.empty()) {
                l_name = l_prefix + "/" + l_name;
            }
        }
        // Plain files ('0' or NUL) and folders ('5') are returned with their trailing "/" cut. A
        // folder reports size 0, so read() gives it nothing.
        if (l_type == '0' || l_type == '\0' || l_type == '5') {
            while (!l_name.empty() && l_name.back() == '/') {
                l_name.pop_back();
            }
            p_entry.name = l_name;
            p_entry.folder = l_type == '5';
            p_entry.size = p_entry.folder ? 0 : l_size;
            m_left = p_entry.size;
            m_padding = p_entry.folder ? 0 : l_padding;
            return true;
        }
        // An entry of any other type is skipped with its data, and a long name read for it is
        // dropped.
        skip(l_size + l_padding);
        l_long_name.clear();
    }
}

std::size_t TarGzReader::read(char* p_data, std::size_t p_size) {
    // At most the data still left of the entry is read, so read never runs into the padding or the
    // next header.
    const std::size_t l_wanted = static_cast<std::size_t>(std::min<std::uint64_t>(p_size, m_left));
    if (l_wanted == 0) {
        return 0;
    }
    readExactly(p_data, l_wanted);
    m_left -= l_wanted;
    return l_wanted;
}

void TarGzReader::readExactly(char* p_data, std::size_t p_size) {
    if (gzread(m_file, p_data, static_cast<unsigned>(p_size)) != static_cast<int>(p_size)) {
        throw Error(m_path + ": archive cut short");
    }
}

void TarGzReader::skip(std::uint64_t p_size) {
    // Skips through a 64 KiB buffer, so large entries cost no more memory than small ones.
    std::vector<char> l_buffer(1 << 16);
    while (p_size > 0) {
        const std::size_t l_piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(p_size, l_buffer.size()));
        readExactly(l_buffer.data(), l_piece);
        p_size -= l_piece;
    }
}

}  // namespace medium
