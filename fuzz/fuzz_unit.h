// The simulated unit that the reader targets share, set up once per process:
// a harness::SimulatedUnit on a temporary root with only the medium "/bd0"
// and the card "/sdhc:0" (both FAT) mapped, a manager, the console dropped, and the map plugin as
// the manager creates it, with its step log stopped, so that its log lines cost no file writes.
// "/SYSTEM_TMP_DATA" stays unmapped so the system log stays in memory.
#ifndef FUZZ_FUZZ_UNIT_H
#define FUZZ_FUZZ_UNIT_H

#include <C_MAP_UPG_PLUGIN.h>
#include <harness/simulated_unit.h>
#include <host/simulation.h>
#include <platform/sim.h>
#include <stdlib.h>
#include <upgplugin_entry.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz_unit {

// Never destroyed: the plugin it holds lives until the process ends.
inline harness::SimulatedUnit& unit() {
    static harness::SimulatedUnit* s_unit = new harness::SimulatedUnit();
    return *s_unit;
}

inline void setUp(const char* prefix) {
    namespace fs = std::filesystem;
    harness::UnitOptions options;
    options.temp_prefix = prefix;
    options.with_system = false;
    options.with_tmp_data = false;
    options.write_media_inf = false;
    options.tick_micros = 10;
    options.keep_console = false;
    if (!unit().start(options)) abort();
    fs::create_directories(fs::path(unit().mediumFolder()) / "DATA/MAPPE");
    fs::create_directories(fs::path(unit().cardFolder()) / "MAPPE");
    upgplugin_GetInstance(CMMString(harness::k_medium_root));
    C_MAP_UPG_PLUGIN* plugin = C_MAP_UPG_PLUGIN::m_pInstance;
    if (plugin == nullptr || plugin->GetCartoTree() == nullptr) abort();
    plugin->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
    atexit([] {
        platform::flushConsole();
        std::error_code ec;
        fs::remove_all(unit().root(), ec);
    });
}

// Host path of a path under the medium's folder ("DATA/MAPPE/DESCRI.DAT").
inline std::filesystem::path onMedium(const std::string& relative) {
    return std::filesystem::path(unit().mediumFolder()) / relative;
}

inline void writeFile(const std::filesystem::path& path, const char* data, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) abort();
}

// Drops what one input left in memory: system-log lines and queued console lines.
inline void endInput() {
    host::clearSyslog();
    platform::flushConsole();
}

// Stops the fuzzer with a message when a reader breaks its contract.
inline void require(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "contract broken: %s\n", what);
    abort();
}

}  // namespace fuzz_unit

#endif  // FUZZ_FUZZ_UNIT_H
