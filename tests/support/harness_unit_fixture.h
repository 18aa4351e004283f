/*
 * A whole unit driven as its upgrade manager drives it: medium, card and unit
 * folders under a fresh temporary root (harness::makeTempFolder), the unit
 * started on them with a short tick, and the built
 * module loaded by path through the manager harness. The session is unloaded
 * and the unit stopped after each test. The program defines
 * UPGPLUGIN_MODULE_PATH.
 */
#ifndef TESTS_SUPPORT_HARNESS_UNIT_FIXTURE_H
#define TESTS_SUPPORT_HARNESS_UNIT_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>

#include "temp_unit.h"

class HarnessUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = harness::makeTempFolder("harness_unit");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "medium");
        std::filesystem::create_directories(m_root / "card");
        m_options.medium = (m_root / "medium").string();
        m_options.card = (m_root / "card").string();
        m_options.unit = (m_root / "unit").string();
        m_options.tick_micros = 10;
    }

    void TearDown() override {
        EXPECT_TRUE(m_session.unload());
        m_unit.stop();
        std::error_code l_error;
        std::filesystem::remove_all(m_root, l_error);
    }

    std::filesystem::path MediumPath(const std::string& p_relative) const {
        return m_root / "medium" / p_relative;
    }
    std::filesystem::path CardPath(const std::string& p_relative) const {
        return m_root / "card" / p_relative;
    }

    /* The unit started and the module loaded, initialised, with its plugin. */
    void StartSession() {
        ASSERT_TRUE(m_unit.start(m_options)) << m_unit.error();
        ASSERT_TRUE(m_session.load(UPGPLUGIN_MODULE_PATH)) << m_session.error();
        m_session.callInit();
        ASSERT_TRUE(m_session.getInstance(harness::k_medium_root));
    }

    std::filesystem::path m_root;
    harness::UnitOptions m_options;
    harness::SimulatedUnit m_unit;
    harness::ModuleSession m_session;
};

#endif
