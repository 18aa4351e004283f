/*
 * The progress bar that the manager shows, through the loaded module: every
 * value lies in 0..100 and a bar never goes back, even when a deletion frees
 * more than the plugin estimated. A fault point on the recursive delete holds
 * the step there until the monitor has measured what was freed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <host/simulation.h>
#include <medium/medium_builder.h>
#include <platform/filecmd.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"

namespace {

using harness::Step;

const long k_step_timeout_ms = 60000;
const long long MB = 1024LL * 1024LL;

medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                            size_t p_bytes) {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    std::string l_data;
    for (size_t i = 0; i < p_bytes; i++)
        l_data.push_back(static_cast<char>((i * 7919 + p_version[0]) % 251));
    l_country.files = {{"ROADS.DAT", l_data, ""}, {"NAMES/N.DAT", "names " + p_cid + "\n", ""}};
    return l_country;
}

class ProgressBoundsTest : public HarnessUnitTest {
  protected:
    void Build(const std::vector<medium::Country>& p_offered,
               const std::vector<medium::Country>& p_installed) {
        m_medium.countries = p_offered;
        medium::buildMedium(m_medium, (m_root / "medium").string());
        medium::Medium l_installed = medium::olderInstallation(m_medium);
        l_installed.countries = p_installed;
        medium::buildCard(l_installed, (m_root / "card").string());
    }

    /* Steps 1 and 2 passed, every country chosen. */
    void StartAndChooseAll() {
        StartSession();
        if (HasFatalFailure()) return;
        m_session.upgradeType();
        ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        m_offered = m_session.readCountries();
        m_session.pushChoice(m_offered);
        ASSERT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
        m_progress.clear();
    }

    int Run(Step p_step) {
        harness::StepOutcome l_outcome = m_session.runStep(
            p_step, k_step_timeout_ms, harness::Fault(),
            [this](const harness::ProgressReport& p_report) { m_progress.push_back(p_report); });
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    /*
     * The first recursive delete of a path under p_prefix waits until the
     * monitor has measured twice more, after p_before has run; so a value
     * measured on what p_before freed is surely reported.
     */
    static void HoldDeleteForTwoMeasures(const std::string& p_prefix,
                                         std::function<void()> p_before = nullptr) {
        platform::armFault(platform::FaultOp::Delete, p_prefix, 1, [p_before](const std::string&) {
            if (p_before) p_before();
            size_t l_reports = host::countOf(host::Op::ProgressBar);
            host::waitForCall(host::Op::ProgressBar, 10000, nullptr, l_reports + 2);
        });
    }

    /*
     * The values of each bar in order: a bar starts at 0, at a new position or
     * after a value above 0, and never goes back; every value lies in 0..100.
     */
    std::vector<std::vector<int>> Bars() {
        std::vector<std::vector<int>> l_bars;
        int l_position = -1;
        for (const harness::ProgressReport& l_report : m_progress) {
            EXPECT_GE(l_report.percent, 0);
            EXPECT_LE(l_report.percent, 100);
            if (l_bars.empty() || l_report.position != l_position ||
                (l_report.percent == 0 && l_bars.back().back() != 0)) {
                EXPECT_EQ(l_report.percent, 0) << "bar " << l_bars.size() << " starts at 0";
                l_bars.emplace_back();
            } else {
                EXPECT_GE(l_report.percent, l_bars.back().back())
                    << "bar " << l_bars.size() - 1 << " went back";
            }
            l_position = l_report.position;
            l_bars.back().push_back(l_report.percent);
        }
        return l_bars;
    }

    medium::Medium m_medium;
    std::vector<harness::CountryInfo> m_offered;
    std::vector<harness::ProgressReport> m_progress;
};

TEST_F(ProgressBoundsTest, ContinentChangeDeletionBarStopsAt95) {
    /* A card of 64 MB: far fewer used blocks than the 60000 that the deletion bar expects
       to remain, so it would start above 100. */
    Build({MakeCountry("001", "2", 20000), MakeCountry("002", "2", 20000)},
          {MakeCountry("025", "1", 20000)});
    m_options.card_capacity = 64 * MB;
    StartAndChooseAll();
    HoldDeleteForTwoMeasures("/sdhc:0/MAPPE_OLD");

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    std::vector<std::vector<int>> l_bars = Bars();
    /* The deletion, then one bar per country. */
    ASSERT_EQ(l_bars.size(), 3u);
    ASSERT_GE(l_bars[0].size(), 2u) << "the deletion's monitor reported";
    for (int l_value : l_bars[0]) EXPECT_LE(l_value, 95);
    EXPECT_EQ(l_bars[0].back(), 95);
    for (const std::vector<int>& l_bar : l_bars) EXPECT_LE(l_bar.back(), 99);
}

TEST_F(ProgressBoundsTest, LowSpaceRemovalFreeingMoreThanTheOldCountryStopsAt7) {
    /* The old country is under 1 MB, so the bar counts its removal against 0 MB. */
    Build({MakeCountry("001", "2", 2 * MB + 10000)}, {MakeCountry("001", "1", 100000)});
    /* Space that the removal frees besides the old country. */
    temp_unit::WriteHostFile(CardPath("FILLER.DAT"), std::string(1 * MB, 'f'));
    StartAndChooseAll();
    ASSERT_EQ(m_offered.size(), 1u);
    ASSERT_EQ(m_offered[0].size / MB, 2);
    /* Free space of exactly 2 MB: the new country does not fit beside the old one. */
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 1LL << 40));
    long long l_used = (1LL << 40) - platform::freeBytes("/sdhc:0/");
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", l_used + 2 * MB));
    HoldDeleteForTwoMeasures("/sdhc:0/MAPPE/OLD_001", [] { rm("/sdhc:0/FILLER.DAT"); });

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_OK);
    std::vector<std::vector<int>> l_bars = Bars();
    ASSERT_EQ(l_bars.size(), 1u);
    /* The removal phase showed what it freed, at most 7; the copy phase starts at 8. */
    std::vector<int> l_removal;
    for (int l_value : l_bars[0]) {
        if (l_value >= 8) break;
        l_removal.push_back(l_value);
    }
    ASSERT_FALSE(l_removal.empty());
    EXPECT_EQ(l_removal.back(), 7);
    EXPECT_LE(l_bars[0].back(), 98);
}

}  // namespace
