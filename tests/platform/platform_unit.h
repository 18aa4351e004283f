// A unit for the platform's own tests, the plugin never loaded and no
// manager: a harness::SimulatedUnit on a temporary root, its "bd0" and "sdhc"
// mapped as the FAT medium "/bd0" and card "/sdhc:0", and on request its
// "system" and "tmpdata" as "/SYSTEM" and "/SYSTEM_TMP_DATA".
#ifndef TESTS_PLATFORM_PLATFORM_UNIT_H
#define TESTS_PLATFORM_PLATFORM_UNIT_H

#include <harness/simulated_unit.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct PlatformUnitOptions {
    const char* prefix = "unit_platform";
    bool cardCachesWrites = false;  // the card keeps writes until a sync
    bool systemDevices = false;     // "/SYSTEM" and "/SYSTEM_TMP_DATA" mapped too
};

class PlatformUnitTest : public ::testing::Test {
  protected:
    explicit PlatformUnitTest(PlatformUnitOptions p_options = PlatformUnitOptions())
        : options(p_options) {}

    void SetUp() override {
        harness::UnitOptions unit;
        unit.temp_prefix = options.prefix;
        unit.with_system = options.systemDevices;
        unit.with_tmp_data = options.systemDevices;
        unit.card_caches_writes = options.cardCachesWrites;
        unit.write_media_inf = false;
        unit.manager = false;
        unit.capture_console = false;
        ASSERT_TRUE(simulated.start(unit)) << simulated.error();
        root = simulated.root();
    }
    // Also removes every fault point armed in the test.
    void TearDown() override { simulated.stop(); }

    void put(const std::filesystem::path& rel, const std::string& text) {
        std::filesystem::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    bool has(const std::filesystem::path& rel) { return std::filesystem::exists(root / rel); }
    std::string get(const std::filesystem::path& rel) {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const PlatformUnitOptions options;
    harness::SimulatedUnit simulated;
    std::filesystem::path root;
};

#endif
