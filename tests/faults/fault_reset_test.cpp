/*
 * A fault point belongs to the unit it was armed for: stopping the simulated
 * unit, or starting one, removes every point, so that a fault armed by one
 * test or run never fires in the next.
 */
#include <gtest/gtest.h>

#include <string>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"

namespace {

class FaultReset : public HarnessUnitTest {
  protected:
    void TearDown() override {
        platform::clearFaults();
        HarnessUnitTest::TearDown();
    }

    /* A point on the next folder made on the card; counts its firings. */
    int armOnNextFolder() {
        return platform::armFault(platform::FaultOp::MakeDir, "/sdhc:0/", 1,
                                  [this](const std::string&) { ++m_fired; });
    }

    int m_fired = 0;
};

TEST_F(FaultReset, APointArmedInAUnitThatStopsNeverFiresInTheNext) {
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    const int l_point = armOnNextFolder();
    m_unit.stop();

    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(m_fired, 0);
    EXPECT_EQ(platform::faultCalls(l_point), 0u);
}

TEST_F(FaultReset, APointArmedBeforeAUnitStartsNeverFiresInIt) {
    armOnNextFolder();
    ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(m_fired, 0);
    // Armed in the unit, it fires there.
    armOnNextFolder();
    EXPECT_EQ(fsMkdir("/sdhc:0/B", 0), 0);
    EXPECT_EQ(m_fired, 1);
}

}  // namespace
