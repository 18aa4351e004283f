// What makes a country's files durable before its folder is renamed into
// place more cheaply: one sync of the card volume, or one sync per file.
// Each iteration writes the same files again (so there is something to sync)
// and then syncs them one way; the write is common to both variants.
//
//   platform_sync_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                       --benchmark_report_aggregates_only=true
#include <platform/fileio.h>
#include <platform/sim.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kFiles = 40;
const size_t kFileBytes = 64 * 1024;

struct Card {
    Card() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "sync_bench_XXXXXX").string();
        if (mkdtemp(&folder[0]) == nullptr) return;
        host = folder;
        platform::DeviceOptions fat;
        fat.fat = true;
        ready = platform::addDevice("/sdhc:0", host, fat) && fsMkdir("/sdhc:0/TEMP_001", 0777) == 0;
    }
    ~Card() {
        platform::removeAllDevices();
        std::error_code error;
        std::filesystem::remove_all(host, error);
    }
    std::string host;
    bool ready = false;
};

std::string FileName(int i) { return "/sdhc:0/TEMP_001/F" + std::to_string(i) + ".DAT"; }

bool WriteFiles(const std::vector<char>& data) {
    for (int i = 0; i < kFiles; i++) {
        int fd = fsOpen(FileName(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return false;
        bool complete = fsWrite(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        if (fsClose(fd) != 0 || !complete) return false;
    }
    return true;
}

void SyncVolumeOnce(benchmark::State& state) {
    Card card;
    std::vector<char> data(kFileBytes, 'v');
    for (auto _ : state) {
        if (!card.ready || !WriteFiles(data) || fsSync("/sdhc:0/") != 0) {
            state.SkipWithError("write or sync failed");
            break;
        }
    }
}
BENCHMARK(SyncVolumeOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

void SyncEachFile(benchmark::State& state) {
    Card card;
    std::vector<char> data(kFileBytes, 'f');
    for (auto _ : state) {
        if (!card.ready || !WriteFiles(data)) {
            state.SkipWithError("write failed");
            break;
        }
        for (int i = 0; i < kFiles; i++) {
            if (fsSync(FileName(i).c_str()) != 0) {
                state.SkipWithError("sync failed");
                break;
            }
        }
    }
}
BENCHMARK(SyncEachFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
