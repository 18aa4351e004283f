/*
 * Host file helpers shared by the medium builder and reader. Reads and writes go through openIn
 * and openOut, which turn failures into medium::Error, and checkWritten confirms writes by
 * flushing. Copying, zlib CRC-32 and byte comparison stream files in 64 KiB chunks. findNoCase
 * maps a slash-separated relative path onto existing host entries without regard to letter case.
 */
#include "host_files.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace medium {

namespace {

constexpr std::size_t kChunk = 1 << 16;

std::ifstream openIn(const fs::path& p_path) {
    std::ifstream l_in(p_path, std::ios::binary);
    if (!l_in) {
        throw Error("cannot read " + p_path.string());
    }
    return l_in;
}

std::ofstream openOut(const fs::path& p_path) {
    // A bare file name has an empty parent path, so no folder is created for it.
    if (p_path.has_parent_path()) {
        std::error_code l_error;
        fs::create_directories(p_path.parent_path(), l_error);
        if (l_error) {
            throw Error("cannot create the folder " + p_path.parent_path().string() + ": " +
                        l_error.message());
        }
    }
    std::ofstream l_out(p_path, std::ios::binary | std::ios::trunc);
    if (!l_out) {
        throw Error("cannot write " + p_path.string());
    }
    return l_out;
}

void checkWritten(std::ofstream& p_out, const fs::path& p_path) {
    // Flushing pushes buffered bytes out so that write errors show in the stream state checked
    // next.
    p_out.flush();
    if (!p_out) {
        throw Error("cannot write " + p_path.string());
    }
}

}  // namespace

std::string readFile(const fs::path& p_path) {
    std::ifstream l_in = openIn(p_path);
    std::ostringstream l_text;
    l_text << l_in.rdbuf();
    return l_text.str();
}

void writeFile(const fs::path& p_path, const std::string& p_bytes) {
    std::ofstream l_out = openOut(p_path);
    l_out.write(p_bytes.data(), static_cast<std::streamsize>(p_bytes.size()));
    checkWritten(l_out, p_path);
}

void copyFile(const fs::path& p_from, const fs::path& p_to) {
    // Opening the target first would empty a file copied onto itself.
    std::error_code l_error;
    // equivalent reports false, with an error, when p_to does not exist yet, so a fresh target is
    // copied.
    if (fs::equivalent(p_from, p_to, l_error)) {
        return;
    }
    std::ifstream l_in = openIn(p_from);
    std::ofstream l_out = openOut(p_to);
    std::vector<char> l_buffer(kChunk);
    // The last read sets failbit with a short gcount, and that partial chunk is still written
    // before the loop ends.
    while (l_in) {
        l_in.read(l_buffer.data(), static_cast<std::streamsize>(l_buffer.size()));
        l_out.write(l_buffer.data(), l_in.gcount());
    }
    checkWritten(l_out, p_to);
}

std::uint64_t specSize(const FileSpec& p_spec) {
    // An empty source means the content is held in memory; otherwise the size comes from the
    // source file on disk.
    if (p_spec.source.empty()) {
        return p_spec.content.size();
    }
    std::error_code l_error;
    std::uintmax_t l_size = fs::file_size(p_spec.source, l_error);
    if (l_error) {
        throw Error("cannot read " + p_spec.source + ": " + l_error.message());
    }
    return l_size;
}

void writeSpec(const FileSpec& p_spec, const fs::path& p_to) {
    if (p_spec.source.empty()) {
        writeFile(p_to, p_spec.content);
    } else {
        copyFile(p_spec.source, p_to);
    }
}

std::uint32_t fileCrc(const fs::path& p_path) {
    std::ifstream l_in = openIn(p_path);
    std::vector<char> l_buffer(kChunk);
    // crc32(0, Z_NULL, 0) gives the initial value; each chunk, the final short one included, is
    // folded in by its gcount.
    uLong l_crc = crc32(0L, Z_NULL, 0);
    while (l_in) {
        l_in.read(l_buffer.data(), static_cast<std::streamsize>(l_buffer.size()));
        l_crc = crc32(l_crc, reinterpret_cast<const Bytef*>(l_buffer.data()),
                      static_cast<uInt>(l_in.gcount()));
    }
    return static_cast<std::uint32_t>(l_crc);
}

std::string crcText(std::uint32_t p_crc) {
    char l_text[16];
    // Upper-case hex padded to eight digits: 0x1A2B gives "00001A2B".
    std::snprintf(l_text, sizeof l_text, "%08X", static_cast<unsigned>(p_crc));
    return l_text;
}

bool sameBytes(const fs::path& p_a, const fs::path& p_b) {
    std::error_code l_error;
    // Sizes are compared before any read, so files of different length are rejected at once; any
    // filesystem error also gives false.
    if (!fs::is_regular_file(p_a, l_error) || !fs::is_regular_file(p_b, l_error) ||
        fs::file_size(p_a, l_error) != fs::file_size(p_b, l_error)) {
        return false;
    }
    std::ifstream l_a(p_a, std::ios::binary);
    std::ifstream l_b(p_b, std::ios::binary);
    std::vector<char> l_buffer_a(kChunk);
    std::vector<char> l_buffer_b(kChunk);
    while (l_a && l_b) {
        l_a.read(l_buffer_a.data(), static_cast<std::streamsize>(kChunk));
        l_b.read(l_buffer_b.data(), static_cast<std::streamsize>(kChunk));
        if (l_a.gcount() != l_b.gcount() ||
            !std::equal(l_buffer_a.begin(), l_buffer_a.begin() + l_a.gcount(),
                        l_buffer_b.begin())) {
            return false;
        }
    }
    // Both streams must reach end of file, so a read that fails partway ends as false.
    return l_a.eof() && l_b.eof();
}

std::string upper(std::string p_text) {
    std::transform(p_text.begin(), p_text.end(), p_text.begin(),
                   [](unsigned char p_c) { return static_cast<char>(std::toupper(p_c)); });
    return p_text;
}

fs::path findNoCase(const fs::path& p_root, const std::string& p_relative) {
    // Leading slashes are dropped so that joining does not replace p_root; a string of slashes
    // only becomes empty, and p_root is returned.
    const std::string l_relative = p_relative.substr(
        p_relative.find_first_not_of('/') == std::string::npos ? p_relative.size()
                                                               : p_relative.find_first_not_of('/'));
    fs::path l_found = p_root;
    for (const fs::path& l_part : fs::path(l_relative)) {
        if (l_part.empty() || l_part == "/") {
            continue;
        }
        fs::path l_exact = l_found / l_part;
        std::error_code l_error;
        // The exact spelling is tried first, so the folder is scanned only when it does not exist
        // as written.
        if (fs::exists(l_exact, l_error)) {
            l_found = l_exact;
            continue;
        }
        bool l_matched = false;
        const std::string l_wanted = upper(l_part.string());
        // The first entry whose upper-cased name matches is taken, in directory iteration order.
        for (fs::directory_iterator l_it(l_found, l_error), l_end; !l_error && l_it != l_end;
             l_it.increment(l_error)) {
            if (upper(l_it->path().filename().string()) == l_wanted) {
                l_found = l_it->path();
                l_matched = true;
                break;
            }
        }
        if (!l_matched) {
            // When any component has no match, the whole unresolved path is returned rather than
            // the part matched so far.
            return p_root / l_relative;
        }
    }
    return l_found;
}

}  // namespace medium
