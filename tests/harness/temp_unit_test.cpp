/*
 * The test programs' temporary unit puts the simulated unit back after each
 * test, fault points included, so a fault armed by one test never fires in
 * whatever the process runs next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <harness/simulated_unit.h>
#include <platform/fileio.h>
#include <platform/sim.h>

#include "temp_unit.h"

namespace {

class TempUnitTearDown : public TempUnitTest {};

TEST_F(TempUnitTearDown, RemovesTheFaultPointsArmedInTheTest) {
    int l_fired = 0;
    const int l_point = platform::armFault(platform::FaultOp::MakeDir, harness::k_card_device, 1,
                                           [&](const std::string&) { ++l_fired; });
    TearDown();

    // The same card mapped again by hand, with no unit started around it.
    platform::DeviceOptions l_fat;
    l_fat.fat = true;
    EXPECT_TRUE(platform::addDevice(harness::k_card_device, MakeDir("sdhc"), l_fat));
    EXPECT_EQ(fsMkdir("/sdhc:0/A", 0), 0);
    EXPECT_EQ(l_fired, 0);
    EXPECT_EQ(platform::faultCalls(l_point), 0u);
    platform::clearFaults();
    platform::removeAllDevices();
    std::error_code l_error;
    std::filesystem::remove_all(m_root, l_error);
}

TEST_F(TempUnitTearDown, MapsTheUnitsDevicesUnderItsRoot) {
    EXPECT_EQ(HostPath(harness::k_medium_device), (m_root / "bd0").string());
    EXPECT_EQ(HostPath(harness::k_card_device), (m_root / "sdhc").string());
    EXPECT_EQ(HostPath(harness::k_system_device), (m_root / "system").string());
    EXPECT_EQ(HostPath(harness::k_tmp_data_device), (m_root / "tmpdata").string());
}

}  // namespace
