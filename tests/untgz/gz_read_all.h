// Reads a unit file to its end through a gzip reader with a given inflate back
// end, as the extractor does, and keeps what came out.
#ifndef TESTS_UNTGZ_GZ_READ_ALL_H
#define TESTS_UNTGZ_GZ_READ_ALL_H

#include <C_GZ_STREAM.h>

#include <memory>
#include <string>
#include <vector>

namespace gzread_all {

struct Outcome {
    std::string bytes;  // everything handed over before the end or the error
    int result = 0;     // 0 at the end of the data, -1 after an error
    std::string error;  // the reader's error text
};

inline Outcome readAll(C_GZ_INFLATE* inflate, const char* unitPath, unsigned int piece = 65536) {
    Outcome out;
    // The stream holds its input buffer: too large for a task's stack.
    std::unique_ptr<C_GZ_STREAM> stream(new C_GZ_STREAM(inflate));
    if (stream->Open(unitPath) != 0) {
        out.result = -1;
        out.error = "open";
        return out;
    }
    std::vector<unsigned char> buffer(piece);
    for (;;) {
        int n = stream->Read(buffer.data(), piece);
        if (n <= 0) {
            out.result = (n == 0) ? 0 : -1;
            break;
        }
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    out.error = stream->ErrorText();
    if (stream->Close() != 0 && out.result == 0) out.result = -1;
    return out;
}

}  // namespace gzread_all

#endif  // TESTS_UNTGZ_GZ_READ_ALL_H
