/*
 * A temporary unit for the frame's services: host folders mapped as the
 * medium "/bd0", the card "/sdhc:0", "/SYSTEM" and "/SYSTEM_TMP_DATA", a
 * manager, a short tick, a console capture, and the test plugin.
 */
#ifndef TESTS_FRAME_SERVICES_FIXTURE_H
#define TESTS_FRAME_SERVICES_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "temp_unit.h"
#include "test_plugin.h"

using test_plugin::TestPlugin;

class UnitTest : public TempUnitTest {
  protected:
    UnitTest() : TempUnitTest(TempUnitOptions("frame_services")) {}

    void FillUnit() override {
        m_plugin.reset(new TestPlugin());
        m_plugin->Init(CMMString(harness::k_medium_device));
        /* With the step log open, every message of the plugin reaches the system log too. */
        m_plugin->SetUpgradeLogging(UPG_LOG_START, UPG_LOG_MAP);
        host::clearSyslog();
    }

    void TearDown() override {
        if (m_plugin) m_plugin->SetUpgradeLogging(UPG_LOG_STOP, UPG_LOG_MAP);
        m_plugin.reset();
        TempUnitTest::TearDown();
    }

    std::unique_ptr<TestPlugin> m_plugin;
};

#endif /* TESTS_FRAME_SERVICES_FIXTURE_H */
