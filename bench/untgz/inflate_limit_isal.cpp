// The floor for an extractor on ISA-L: decompress the archive with
// isal_inflate (gzip wrapper, members in turn) in 64 KiB pieces from 512 KiB
// reads, and throw the bytes away.
//
//   untgz_inflate_limit_isal <archive>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <archive>\n", argv[0]);
        return 2;
    }
    // Timing starts before open, so it covers opening, every read and all decompression.
    auto start = std::chrono::steady_clock::now();
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Both buffers are reused on every call. Output bytes are only counted, never kept.
    std::vector<unsigned char> input(512 * 1024), output(64 * 1024);
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // With ISAL_GZIP, isal_inflate parses the gzip header and trailer of each member itself.
    state->crc_flag = ISAL_GZIP;
    state->avail_in = 0;
    long long total = 0;
    bool inEof = false, ok = true, inMember = true;
    for (;;) {
        // Input is refilled only once the previous read is fully consumed. A read of 0 bytes marks
        // end of input.
        if (state->avail_in == 0 && !inEof) {
            ssize_t n = read(fd, input.data(), input.size());
            if (n < 0) {
                ok = false;
                break;
            }
            inEof = (n == 0);
            state->next_in = input.data();
            state->avail_in = static_cast<uint32_t>(n);
        }
        // After a member ends, the next one must start with the gzip magic bytes 0x1f 0x8b.
        // Anything else, or end of input, stops the loop with ok unchanged, so trailing bytes are
        // ignored.
        if (!inMember) {
            if (state->avail_in < 2 && !inEof) {
                // Too few bytes to tell: keep them and read more after them.
                std::memmove(input.data(), state->next_in, state->avail_in);
                ssize_t n =
                    read(fd, input.data() + state->avail_in, input.size() - state->avail_in);
                // A failed read here counts as end of input rather than an error.
                inEof = (n <= 0);
                state->next_in = input.data();
                state->avail_in += n > 0 ? static_cast<uint32_t>(n) : 0;
                continue;
            }
            if (state->avail_in < 2 || state->next_in[0] != 0x1f || state->next_in[1] != 0x8b)
                break;
            uint8_t* next = state->next_in;
            uint32_t avail = state->avail_in;
            // The reset clears the input pointers and the gzip flag, so they are saved first and
            // restored afterwards.
            isal_inflate_reset(state.get());
            state->crc_flag = ISAL_GZIP;
            state->next_in = next;
            state->avail_in = avail;
            inMember = true;
        }
        state->next_out = output.data();
        state->avail_out = static_cast<uint32_t>(output.size());
        int ret = isal_inflate(state.get());
        // Bytes produced are counted before ret is checked, so output from a failing call is
        // included.
        total += static_cast<long long>(output.size() - state->avail_out);
        if (ret < 0) {
            ok = false;
            break;
        }
        // ISAL_BLOCK_FINISH means the member, trailer included, is done, so the next pass looks
        // for another member.
        if (state->block_state == ISAL_BLOCK_FINISH) {
            inMember = false;
        } else if (inEof && state->avail_in == 0 && state->avail_out == output.size()) {
            ok = false;  // cut short
            break;
        }
    }
    close(fd);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("bytes=%lld seconds=%.4f\n", total, seconds);
    return ok ? 0 : 1;
}
