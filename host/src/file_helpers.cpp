// Side files (KEY=VALUE lines) and file checksums.
#include <host/file_helpers.h>
#include <host/simulation.h>

#include <platform/fileio.h>

#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host_internal.h"

namespace {

// A longer line cannot be a side-file entry; it is skipped whole.
const size_t kMaxLine = 64 * 1024;
// fread takes this many bytes at a time; a line that spans two chunks is assembled in line across
// them.
const size_t kReadChunk = 64 * 1024;
// Checksums read large files in pieces this large: few calls, no stream copy.
const size_t kCrcReadSize = 1024 * 1024;

// A line feed is not treated as a blank, since lines are already split on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Only the first '=' splits the line, so the value may hold more: "CRC = 1A=b" gives key "CRC" and
// value "1A=b".
bool MatchLine(const std::string& line, const std::string& key, std::string& value) {
    size_t equal = line.find('=');
    if (equal == std::string::npos) return false;
    if (Trim(line.substr(0, equal)) != key) return false;
    value = Trim(line.substr(equal + 1));
    return true;
}

// Accepts up to 8 hexadecimal digits, either case, after an optional "0x".
bool ParseHex32(const std::string& text, unsigned long& out) {
    size_t pos = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) pos = 2;
    // An empty digit string or one longer than 8 digits fails: "0x" alone and "123456789" are both
    // rejected.
    if (pos == text.size() || text.size() - pos > 8) return false;
    unsigned long value = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Each digit shifts in four bits: "0x1f" gives 1, then 16 + 15 = 31.
        value = (value << 4) | static_cast<unsigned long>(digit);
    }
    out = value;
    return true;
}

}  // namespace

namespace host {
namespace internal {

// Returns 0 and the trimmed value of the first line whose trimmed key equals the trimmed key;
// otherwise returns -1 with value empty.
int readKeyValue(const char* path, const char* key, std::string& value) {
    value.clear();
    if (path == nullptr || path[0] == '\0' || key == nullptr) return -1;
    const std::string wanted = Trim(key);
    if (wanted.empty()) return -1;

    FILE* file = fsFopen(path, "rb");
    if (file == nullptr) return -1;

    std::vector<char> chunk(kReadChunk);
    std::string line;
    bool tooLong = false;
    bool firstLine = true;
    bool found = false;
    auto endOfLine = [&]() {
        // The three leading bytes are dropped only from the first line of the file.
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        firstLine = false;
        // An over-long line never matches; both flags are reset for the line that follows.
        if (!tooLong && MatchLine(line, wanted, value)) found = true;
        line.clear();
        tooLong = false;
    };

    size_t count;
    // Reading stops at the first match, so a later line with the same key is never seen.
    while (!found && (count = fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        const char* p = chunk.data();
        const char* end = p + count;
        while (!found && p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* stop = newline != nullptr ? newline : end;
            if (!tooLong) {
                size_t piece = static_cast<size_t>(stop - p);
                // Once the limit is passed, what was collected is dropped and the rest of the line
                // up to its line feed is skipped.
                if (line.size() + piece > kMaxLine) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(p, piece);
                }
            }
            // Without a line feed in the rest of the chunk, the line continues in the next chunk.
            if (newline == nullptr) break;
            endOfLine();
            p = newline + 1;
        }
    }
    const bool failed = ferror(file) != 0;
    // A last line without a line feed is still judged, but not after a read error.
    if (!found && !failed && (!line.empty() || tooLong)) endOfLine();
    fclose(file);

    // "KEY=" is a present key with an empty value: callers fall back to another key on it.
    if (!found) {
        value.clear();
        return -1;
    }
    return 0;
}

}  // namespace internal
}  // namespace host

// The value is cut to p_size - 1 bytes and always NUL-terminated: with p_size 4, "ABCDEF" becomes
// "ABC"; on failure p_value is an empty string.
int GetInfValue(const char* p_path, const char* p_key, char* p_value, int p_size) {
    if (p_value == nullptr || p_size <= 0) return -1;
    p_value[0] = '\0';
    std::string l_value;
    if (host::internal::readKeyValue(p_path, p_key, l_value) != 0) return -1;
    size_t l_length = l_value.size();
    if (l_length > static_cast<size_t>(p_size - 1)) l_length = static_cast<size_t>(p_size - 1);
    std::memcpy(p_value, l_value.data(), l_length);
    p_value[l_length] = '\0';
    return 0;
}

unsigned long FileCRC(const char* p_path, unsigned long* p_value) {
    const unsigned long l_failure = static_cast<unsigned long>(-1);
    unsigned long l_result = l_failure;
    int l_fd = (p_path != nullptr && p_path[0] != '\0') ? fsOpen(p_path, O_RDONLY, 0) : -1;
    std::unique_ptr<unsigned char[]> l_buffer;
    // A failed allocation leaves the buffer null, so the result stays the all-ones failure value.
    if (l_fd >= 0) l_buffer.reset(new (std::nothrow) unsigned char[kCrcReadSize]);
    if (l_buffer != nullptr) {
        uint32_t l_crc = 0;
        ssize_t l_count;
        // The loop ends when fsRead returns 0 at end of file or a negative count on error.
        while ((l_count = fsRead(l_fd, l_buffer.get(), kCrcReadSize)) > 0) {
            l_crc =
                host::internal::crc32Update(l_crc, l_buffer.get(), static_cast<size_t>(l_count));
        }
        // A read error, a removed medium included, is no checksum.
        if (l_count == 0) l_result = l_crc;
    }
    if (l_fd >= 0) fsClose(l_fd);
    if (p_value != nullptr) *p_value = l_result;
    return l_result;
}

// The expected sum comes from the side file beside the file, "/bd0/A.DAT" giving "/bd0/A.DAT.inf",
// under key "CRC" in hexadecimal.
int CheckCRCFile(const char* p_path) {
    if (p_path == nullptr || p_path[0] == '\0') return -1;
    std::string l_text;
    const std::string l_side = std::string(p_path) + ".inf";
    if (host::internal::readKeyValue(l_side.c_str(), "CRC", l_text) != 0) return -1;
    unsigned long l_expected = 0;
    if (!ParseHex32(l_text, l_expected)) return -1;
    unsigned long l_computed = 0;
    FileCRC(p_path, &l_computed);
    // A file that cannot be read fails here, before any comparison.
    if (l_computed == static_cast<unsigned long>(-1)) return -1;
    return l_computed == l_expected ? 0 : -1;
}
