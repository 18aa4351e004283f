/*
 * The bodies of the check steps run in the test's own task on a started
 * plugin (medium_fixture.h), with the results they report to the manager.
 */
#ifndef TESTS_MAPPLUGIN_CHECK_STEP_FIXTURE_H
#define TESTS_MAPPLUGIN_CHECK_STEP_FIXTURE_H

#include <string>
#include <vector>

#include <host/simulation.h>
#include <platform/sim.h>

#include "file_call_hooks.h"
#include "medium_fixture.h"

static const char* const k_nav_instance = "_Z29C_BCM_NAV_BUILD_DEST_Instancev";
static const char* const k_nav_stop = "_ZN20C_BCM_NAV_BUILD_DEST11StopUpgradeEv";
static const char* const k_nav_start =
    "_ZN20C_BCM_NAV_BUILD_DEST12StartUpgradeENS_14t_upgrade_typeE";
static const char* const k_set_continent = "_ZN13C_BCM_UPGRADE19SetMediaContinentIDEv";
static const char* const k_volume_read_only = "dosFsVolumeReadOnlySet";

class CheckStepTest : public MediumUnitTest {
  protected:
    void TearDown() override {
        file_call_hooks::Reset();
        m_plugin = nullptr;
        MediumUnitTest::TearDown();
    }

    /* Step 1 on the started plugin; the results reported by it, in order. */
    std::vector<long long> RunStep1() {
        host::clearCalls();
        m_plugin->CheckCompatibilityTask();
        return Results(host::Op::ResultOfCheckCompatibility);
    }

    std::vector<long long> RunStep2() {
        host::clearCalls();
        m_plugin->CheckMediaTask();
        return Results(host::Op::ResultOfCheckMedia);
    }

    static std::vector<long long> Results(host::Op p_op) {
        std::vector<long long> l_values;
        for (const host::Call& l_call : host::calls(p_op)) {
            l_values.push_back(l_call.a);
        }
        return l_values;
    }

    void Start(const std::vector<TestCountry>& p_countries) {
        WriteMedium(p_countries);
        m_plugin = StartPlugin();
        ASSERT_NE(m_plugin, nullptr);
    }

    typedef std::vector<long long> R;
    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
};

#endif /* TESTS_MAPPLUGIN_CHECK_STEP_FIXTURE_H */
