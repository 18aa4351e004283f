/*
 * A temporary unit for the frame tests: host folders mapped as the unit's
 * devices, a short tick, the simulated manager, the console captured, and a
 * test plugin whose steps the tests drive.
 */
#ifndef TESTS_FRAME_FRAME_FIXTURE_H
#define TESTS_FRAME_FRAME_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <C_UPG_PLUGIN_Interface.h>
#include <host/simulation.h>
#include <platform/fileio.h>
#include <platform/kernel.h>
#include <platform/sim.h>

#include "temp_unit.h"
#include "test_plugin.h"

namespace frame_test {

namespace fs = std::filesystem;

using temp_unit::ReadHostFile;
using temp_unit::WriteHostFile;

/* Waits (bounded) until the condition holds; polls with one-tick delays. */
template <class Condition>
bool WaitUntil(Condition p_condition, long p_timeout_ms = 5000) {
    auto l_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_timeout_ms);
    while (!p_condition()) {
        if (std::chrono::steady_clock::now() > l_end) {
            return false;
        }
        taskDelay(1);
    }
    return true;
}

/* Descriptors open in this process (streams included). */
inline size_t OpenDescriptors() {
    size_t l_count = 0;
    for (const auto& l_entry : fs::directory_iterator("/proc/self/fd")) {
        (void)l_entry;
        l_count++;
    }
    return l_count;
}

/* The task id guard, read as the step tasks write it. */
inline int TaskId(C_UPG_PLUGIN_Interface& p_plugin) {
    return p_plugin.m_plugin_upgrade_task_ID.load(std::memory_order_acquire);
}

using test_plugin::Step;
using test_plugin::TestPlugin;

class FrameTest : public TempUnitTest {
  protected:
    FrameTest() : TempUnitTest(TempUnitOptions("frame_test")) {}

    void FillUnit() override {
        /* The frame's lines stay in memory only. */
        host::setSyslogFile("");
        SetMediaVersion("20104");
    }

    /* The unit's "/SYSTEM/Data_base/media.inf", as a host path. */
    fs::path MediaInfFile() const { return m_root / "system/Data_base/media.inf"; }

    void SetMediaVersion(const std::string& p_version) {
        WriteHostFile(MediaInfFile(), "VER=" + p_version + "\n");
    }

    fs::path SpyFolder() const { return m_root / "tmpdata/spy/UPG"; }
};

}  // namespace frame_test

#endif /* TESTS_FRAME_FRAME_FIXTURE_H */
