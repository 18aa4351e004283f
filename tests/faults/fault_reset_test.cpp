/*
 * A fault point belongs to the unit it was armed for: stopping the simulated
 * unit, or starting one, removes every point, so that a fault armed by one
 * test or run never fires in the next.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <harness/manager_harness.h>
#include <platform/fileio.h>
#include <platform/sim.h>

namespace {

namespace fs = std::filesystem;

class FaultReset : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string l_template = (fs::temp_directory_path() / "fault_reset_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&l_template[0]));
        m_root = l_template;
        fs::create_directory(m_root / "medium");
        fs::create_directory(m_root / "card");
        m_options.medium = (m_root / "medium").string();
        m_options.card = (m_root / "card").string();
        m_options.unit = (m_root / "unit").string();
    }
    void TearDown() override {
        platform::clearFaults();
        std::error_code l_error;
        fs::remove_all(m_root, l_error);
    }

    /* A point on the next folder made on the card; counts its firings. */
    int armOnNextFolder() {
        return platform::armFault(platform::FaultOp::MakeDir, "/sdhc:0/", 1,
                                  [this](const std::string&) { ++m_fired; });
    }

    fs::path m_root;
    harness::UnitOptions m_options;
    int m_fired = 0;
};

TEST_F(FaultReset, APointArmedInAUnitThatStopsNeverFiresInTheNext) {
    harness::SimulatedUnit l_first;
    ASSERT_TRUE(l_first.start(m_options)) << l_first.error();
    const int l_point = armOnNextFolder();
    l_first.stop();

    harness::SimulatedUnit l_next;
    ASSERT_TRUE(l_next.start(m_options)) << l_next.error();
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(m_fired, 0);
    EXPECT_EQ(platform::faultCalls(l_point), 0u);
}

TEST_F(FaultReset, APointArmedBeforeAUnitStartsNeverFiresInIt) {
    armOnNextFolder();
    harness::SimulatedUnit l_unit;
    ASSERT_TRUE(l_unit.start(m_options)) << l_unit.error();
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(m_fired, 0);
    // Armed in the unit, it fires there.
    armOnNextFolder();
    EXPECT_EQ(fsMkdir("/sdhc:0/B", 0), 0);
    EXPECT_EQ(m_fired, 1);
}

}  // namespace
