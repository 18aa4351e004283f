// Checksum of a large shared file on the medium (200 MB by default,
// CHECKSUM_BENCH_MB to change): the host's FileCRC, which reads 1 MiB pieces
// through descriptors, against the way it read before (a stdio stream, 64 KiB
// freads, zlib's crc32). Both read the same file from the page cache.
//
//   platform_checksum_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                           --benchmark_report_aggregates_only=true
#include <host/file_helpers.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Medium creates a temp folder holding one file of the requested size and registers that folder as
// the FAT device "/bd0". If mkdtemp fails, host stays empty and ready stays false. Otherwise ready
// is true only when the write stream is still good and addDevice succeeds.
struct Medium {
    Medium() {
        const char* mb = getenv("CHECKSUM_BENCH_MB");
        // The env value counts MiB and is shifted left 20 bits into bytes. For example "50" gives
        // 50 << 20 = 52428800 bytes, and the default 200 gives 209715200. Text that atol cannot
        // read gives 0, so the file is empty.
        size_t bytes = static_cast<size_t>(mb != nullptr ? atol(mb) : 200) << 20;
        std::string folder =
            (std::filesystem::temp_directory_path() / "checksum_bench_XXXXXX").string();
        if (mkdtemp(&folder[0]) == nullptr) return;
        host = folder;
        std::vector<char> piece(1 << 20);
        // The pattern is fixed, so every run checksums the same bytes. For example i = 8 gives (8
        // * 131) >> 3 = 131 before the char conversion.
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((i * 131) >> 3);
        std::ofstream out(host + "/GRUPPO_4_ROOT.DAT", std::ios::binary);
        // bytes is a whole number of MiB, so writing whole 1 MiB pieces produces exactly that
        // size.
        for (size_t done = 0; done < bytes; done += piece.size()) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        platform::DeviceOptions fat;
        fat.fat = true;
        ready = out.good() && platform::addDevice("/bd0", host, fat);
    }
    ~Medium() {
        platform::removeAllDevices();
        std::error_code error;
        std::filesystem::remove_all(host, error);
    }
    std::string host;
    bool ready = false;
};

// The Medium is built on the first call by either benchmark, so the file is written once and
// shared. The object is never deleted.
Medium& medium() {
    static Medium* m = new Medium();
    return *m;
}

const char* const kFile = "/bd0/GRUPPO_4_ROOT.DAT";

// Returns the all-ones value when the file cannot be opened. crc32(0, Z_NULL, 0) yields zlib's
// starting CRC. The loop stops at the first fread that returns 0, whether that is end of file or
// an error.
unsigned long StreamCrc() {
    FILE* in = fsFopen(kFile, "rb");
    if (in == nullptr) return static_cast<unsigned long>(-1);
    std::vector<unsigned char> chunk(64 * 1024);
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
        crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    }
    fclose(in);
    return crc;
}

void StreamAnd64KiBReads(benchmark::State& state) {
    // SkipWithError before the loop means the benchmark's iteration loop does not run.
    if (!medium().ready) state.SkipWithError("no medium");
    for (auto _ : state) benchmark::DoNotOptimize(StreamCrc());
}
BENCHMARK(StreamAnd64KiBReads)->UseRealTime()->Unit(benchmark::kMillisecond);

void FileCrc(benchmark::State& state) {
    if (!medium().ready) state.SkipWithError("no medium");
    unsigned long value = 0;
    // After the loop, value holds the CRC from the last timed iteration.
    for (auto _ : state) benchmark::DoNotOptimize(FileCRC(kFile, &value));
    // The cross-check with the stream CRC runs after timing, so it adds nothing to the measured
    // time. A mismatch marks the run as an error.
    if (value != StreamCrc()) state.SkipWithError("the two CRCs differ");
}
BENCHMARK(FileCrc)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
