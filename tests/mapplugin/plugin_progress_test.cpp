/*
 * Progress of the upgrade: the formula of the values, the monitors' phases
 * measured on a controlled free space, and the deletion monitor.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <platform/sim.h>

#include "progress_formula.h"
#include "upgrade_unit_fixture.h"

namespace {

const long long MB = 1024LL * 1024LL;

TEST(ProgressFormula, ValuesStayInTheRangeOfTheProgressArgument) {
    struct Case {
        const char* name;
        int start;
        double numerator, divisor, scale;
        int expected;
    };
    const Case l_cases[] = {
        {"55 of 110 MB copied", 0, 55.0 * MB, 110.0 * MB, 95.0, 47},
        {"removal of most of the old country", 0, 49.0 * MB, 100.0 * MB + 2, 8.0, 3},
        {"low-space copy from 8", 8, 100.0, 100.0, 90.0, 98},
        {"truncated toward zero when negative", 0, -1.0, 2.0, 95.0, -47},
        {"size read as 0", 0, 1000.0, 0.0, 95.0, 127},
        {"beyond the range", 92, 1000.0, 2.0, 8.0, 127},
        {"below the range", 0, -1e12, 1.0, 95.0, -128},
        {"nothing over nothing", 8, 0.0, 0.0, 90.0, 8},
    };
    for (const Case& l_case : l_cases) {
        EXPECT_EQ(ProgressPercent(l_case.start, l_case.numerator, l_case.divisor, l_case.scale),
                  l_case.expected)
            << l_case.name;
        EXPECT_EQ(ProgressPercentSingle(l_case.start, (float)l_case.numerator,
                                        (float)l_case.divisor, (float)l_case.scale),
                  l_case.expected)
            << l_case.name;
    }
    /* Single precision cannot tell OLD + 2 from OLD: half of 100 MB gives 4, not 3. */
    EXPECT_EQ(ProgressPercent(0, 50.0 * MB, 100.0 * MB + 2, 8.0), 3);
    EXPECT_EQ(ProgressPercentSingle(0, 50.0f * MB, 100.0f * MB + 2, 8.0f), 4);
}

TEST(ProgressFormula, ShownValueStaysWithinItsPhaseAndNeverGoesBack) {
    struct Case {
        const char* name;
        int shown, value, floor, ceiling;
        int expected;
    };
    const Case l_cases[] = {
        {"higher, within the limits", 10, 47, 0, 92, 47},
        {"lower than the value shown", 50, 40, 0, 92, 50},
        {"copy beyond its size", 0, 127, 0, 92, 92},
        {"removal freeing twice the old country", 92, 108, 92, 99, 99},
        {"low-space removal freeing more than the old country", 0, 104, 0, 7, 7},
        {"deletion of more than the card held", 0, 127, 0, 95, 95},
        {"below the floor", 92, -5, 92, 99, 92},
        {"negative while nothing is shown yet", 0, -47, 0, 92, 0},
    };
    for (const Case& l_case : l_cases) {
        EXPECT_EQ(ProgressShown(l_case.shown, l_case.value, l_case.floor, l_case.ceiling),
                  l_case.expected)
            << l_case.name;
    }
}

class ProgressTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        ASSERT_NE(StartPlugin(), nullptr);
        m_free = 500 * MB;
        host::setFreeSpaceSource([this](const std::string&, long long& p_bytes) {
            p_bytes = m_free.load();
            return 0;
        });
        host::clearCalls();
    }

    /* Reports after the monitor's 0 % start, waited for one by one. */
    int NextReport() {
        host::Call l_call;
        EXPECT_TRUE(host::waitForCall(host::Op::ProgressBar, 10000, &l_call, ++m_reports));
        return static_cast<int>(l_call.a);
    }

    /* Lets the monitor report until it shows p_value; false if it never does. */
    bool ReportsReach(int p_value) {
        for (int i = 0; i < 50; i++) {
            if (NextReport() == p_value) return true;
        }
        return false;
    }

    /* Sets the free space; the value of the first report measured after it. */
    int MeasuredWithFree(long long p_free) {
        m_free = p_free;
        m_reports = host::countOf(host::Op::ProgressBar);
        NextReport(); /* its measure may have come before */
        return NextReport();
    }

    /* Every value reported so far lies in 0..100, and the position's bar never goes back. */
    static void ExpectOneBarWithin0To100() {
        std::vector<std::pair<int, int>> l_values = host::progress();
        for (size_t i = 0; i < l_values.size(); i++) {
            EXPECT_GE(l_values[i].first, 0) << i;
            EXPECT_LE(l_values[i].first, 100) << i;
            if (i > 0) {
                EXPECT_GE(l_values[i].first, l_values[i - 1].first) << i;
            }
        }
    }

    std::atomic<long long> m_free{0};
    size_t m_reports = 0;
};

TEST_F(ProgressTest, EachPhaseStopsAtItsCeiling) {
    /* Free space set, then the value the bar reaches; one more report follows each but the last. */
    struct Stage {
        long long free;
        int reaches;
    };
    struct Case {
        const char* name;
        long long free_before;
        int new_mb, old_mb;
        std::vector<Stage> stages;
    };
    const Case l_cases[] = {
        /* Copy ends at a raw 94; then 100 MB freed of an old country of 50: 92 + 16 */
        {"removal frees twice the old country",
         500 * MB,
         100,
         50,
         {{500 * MB - 109 * MB, 92}, {500 * MB - 9 * MB, 99}}},
        /* 130 MB freed of an old country of 10: 104 in the seed */
        {"low-space removal frees 13 times the old country",
         10 * MB,
         100,
         10,
         {{140 * MB, 7}, {140 * MB, 8}}},
        /* The copy takes more than the new size and the icons: 8 + 114 */
        {"low-space copy takes more than the new size",
         10 * MB,
         100,
         10,
         {{140 * MB, 7}, {140 * MB, 8}, {0, 98}}},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        host::clearCalls();
        m_reports = 0;
        m_free = l_case.free_before;
        m_plugin->m_free_space_before_upgrade = l_case.free_before;
        m_plugin->m_icon_brands_size = 10 * MB;
        m_plugin->SetMonitorSpaceContinue(true);
        ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(l_case.new_mb, l_case.old_mb), 0);
        EXPECT_EQ(NextReport(), 0);
        /* The first phase has read its start once it reports. */
        EXPECT_EQ(NextReport(), 0);
        for (size_t i = 0; i < l_case.stages.size(); i++) {
            m_free = l_case.stages[i].free;
            EXPECT_TRUE(ReportsReach(l_case.stages[i].reaches)) << l_case.stages[i].reaches;
            /* The next phase, if this one ended, has read its start. */
            if (i + 1 < l_case.stages.size()) NextReport();
        }
        m_plugin->WaitSpaceMonitorEnd();
        ExpectOneBarWithin0To100();
    }
}

TEST_F(ProgressTest, CopyPhaseGoesOnAfterARawValueOf95) {
    m_plugin->m_free_space_before_upgrade = 500 * MB;
    m_plugin->m_icon_brands_size = 0;
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(100, 100), 0);
    EXPECT_EQ(NextReport(), 0);
    /* 100.5 of 100 MB written: raw 95, shown 92. */
    m_free = 400 * MB - MB / 2;
    EXPECT_TRUE(ReportsReach(92));
    /* Had the phase ended, the removal phase would have read its start by now. */
    EXPECT_EQ(NextReport(), 92);
    /* 50 MB freed: a removal phase would show 92 + 4; the copy phase shows 92 still. */
    EXPECT_EQ(MeasuredWithFree(450 * MB), 92);
    /* A raw value of 94 ends it; the removal phase then counts from the space it finds. */
    EXPECT_EQ(MeasuredWithFree(400 * MB + MB / 2), 92);
    NextReport();
    EXPECT_EQ(MeasuredWithFree(450 * MB + MB / 2), 95);
    m_plugin->WaitSpaceMonitorEnd();
    ExpectOneBarWithin0To100();
}

TEST_F(ProgressTest, RemovalPhaseEndsAtARawValueOf99) {
    m_plugin->m_free_space_before_upgrade = 500 * MB;
    m_plugin->m_icon_brands_size = 0;
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(100, 100), 0);
    EXPECT_EQ(NextReport(), 0);
    m_free = 400 * MB + MB / 2; /* raw 94: the copy ends */
    EXPECT_TRUE(ReportsReach(92));
    NextReport();
    /* 80 of 100 MB freed: raw 98, the removal goes on. */
    EXPECT_EQ(MeasuredWithFree(480 * MB + MB / 2), 98);
    NextReport();
    EXPECT_FALSE(SyslogContains("<< InstallUpgMonitorSpaceTask - >>"));
    /* 90 MB freed: raw 99 ends the phase and the monitor, the flag still set. */
    m_free = 490 * MB + MB / 2;
    EXPECT_TRUE(host::waitForSyslog("<< InstallUpgMonitorSpaceTask - >>", 10000));
    EXPECT_TRUE(m_plugin->m_monitor_space_continue);
    std::vector<std::pair<int, int>> l_values = host::progress();
    ASSERT_FALSE(l_values.empty());
    EXPECT_EQ(l_values.back().first, 99);
    m_plugin->WaitSpaceMonitorEnd();
    ExpectOneBarWithin0To100();
}

TEST_F(ProgressTest, FreeSpaceAboveTheNewSizeChoosesTheNormalBar) {
    struct Case {
        int new_mb;
        long long free;
        bool normal;
        const char* new_size;
    };
    const Case l_cases[] = {
        {100, 100 * MB + 1, true, "New_size = 104857600.000000"},
        {100, 100 * MB, false, "New_size = 104857600.000000"},
        /* 3000 MB does not fit in 32 bits */
        {3000, 3000 * MB + 1, true, "New_size = 3145728000.000000"},
        {3000, 3000 * MB, false, "New_size = 3145728000.000000"},
    };
    for (const Case& l_case : l_cases) {
        size_t l_sizes = StepLogCount(l_case.new_size);
        size_t l_normal = StepLogCount("UpgCopyProgress() NORMAL MODE");
        m_plugin->m_free_space_before_upgrade = l_case.free;
        m_plugin->SetMonitorSpaceContinue(true);
        ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(l_case.new_mb, 0), 0);
        m_plugin->WaitSpaceMonitorEnd();
        EXPECT_EQ(StepLogCount(l_case.new_size), l_sizes + 1) << l_case.new_mb;
        EXPECT_EQ(StepLogCount("UpgCopyProgress() NORMAL MODE"), l_normal + (l_case.normal ? 1 : 0))
            << l_case.new_mb << " " << l_case.free;
    }
}

TEST_F(ProgressTest, EnoughSpaceCopyThenRemoval) {
    m_plugin->m_free_space_before_upgrade = 500 * MB;
    m_plugin->m_icon_brands_size = 10 * MB;
    m_plugin->SetStepUpgradeInRun(3);
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(100, 50), 0);
    EXPECT_EQ(NextReport(), 0);
    m_free = 500 * MB - 55 * MB;
    EXPECT_TRUE(ReportsReach(47));
    /* Raw value 94, held at 92: the copy phase ends there. */
    m_free = 500 * MB - 109 * MB;
    EXPECT_TRUE(ReportsReach(92));
    /* The removal phase has read its start once it reports; 25 of 50 MB freed: 92 + 3. */
    EXPECT_EQ(NextReport(), 92);
    m_free = 500 * MB - 109 * MB + 25 * MB;
    EXPECT_TRUE(ReportsReach(95));
    m_plugin->WaitSpaceMonitorEnd();
    std::vector<std::pair<int, int>> l_values = host::progress();
    for (size_t i = 1; i < l_values.size(); i++) {
        EXPECT_GE(l_values[i].first, l_values[i - 1].first);
        EXPECT_EQ(l_values[i].second, 3);
    }
}

TEST_F(ProgressTest, LowSpaceRemovalThenCopy) {
    m_plugin->m_free_space_before_upgrade = 10 * MB;
    m_plugin->m_icon_brands_size = 0;
    m_free = 10 * MB;
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(100, 100), 0);
    EXPECT_EQ(NextReport(), 0);
    /* The removal phase has read its start once it reports. */
    EXPECT_EQ(NextReport(), 0);
    m_free = 59 * MB; /* 49 of the old country's 100 MB freed */
    EXPECT_TRUE(ReportsReach(3));
    m_free = 110 * MB; /* all of it: raw value 8 ends the removal */
    EXPECT_TRUE(ReportsReach(8));
    /* The copy phase starts at 8 from the space freed, then counts 90 over the new size. */
    EXPECT_EQ(NextReport(), 8);
    m_free = 110 * MB - 50 * MB;
    EXPECT_TRUE(ReportsReach(53));
    m_free = 0;
    EXPECT_TRUE(ReportsReach(98));
    m_plugin->WaitSpaceMonitorEnd();
}

TEST_F(ProgressTest, SizeOfZeroNeitherDividesByZeroNorWraps) {
    /* A country under one megabyte and no icon brands: the copy's divisor is 0. */
    m_plugin->m_free_space_before_upgrade = 500 * MB;
    m_plugin->m_icon_brands_size = 0;
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(0, 0), 0);
    EXPECT_EQ(NextReport(), 0);
    m_free = 500 * MB - 4096;
    EXPECT_TRUE(ReportsReach(92));
    m_plugin->WaitSpaceMonitorEnd();
    for (const std::pair<int, int>& l_value : host::progress()) {
        EXPECT_GE(l_value.first, 0);
        EXPECT_LE(l_value.first, 127);
    }
}

TEST_F(ProgressTest, WithoutManagerTheMonitorStillEnds) {
    host::destroyManager();
    m_plugin->m_bcm = nullptr;
    m_plugin->SetMonitorSpaceContinue(true);
    ASSERT_EQ(m_plugin->LaunchInstallTaskOfProgression4GUI(10, 10), 0);
    m_plugin->WaitSpaceMonitorEnd();
    EXPECT_TRUE(SyslogContains("<< InstallUpgMonitorSpaceTask - >>"));
    EXPECT_EQ(host::countOf(host::Op::ProgressBar), 0u);
}

TEST_F(ProgressTest, DeletionMonitorFollowsTheUsedBlocks) {
    platform::setDeviceBlockSize("/sdhc:0", 1);
    WriteUnitFile("/sdhc:0/MAPPE/001/BIG.DAT", std::string(1000000, 'x'));
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 4000000));
    m_plugin->m_used_blocks_before_upgrade = 1000000;
    m_plugin->m_monitor_space_continue = true;
    m_plugin->m_deleting_mappe = true;
    std::thread l_monitor([this] { m_plugin->UpgMonitorDeleteMappeSpaceTask(); });
    EXPECT_EQ(NextReport(), 5);
    m_plugin->m_deleting_mappe = false;
    l_monitor.join();
    for (const host::Call& l_call : host::calls(host::Op::ProgressBar)) {
        EXPECT_EQ(l_call.b, 0);
    }
}

TEST_F(ProgressTest, DeletionWithoutUsedBlocksBeforeStaysInRange) {
    m_plugin->m_used_blocks_before_upgrade = 0;
    m_plugin->m_monitor_space_continue = true;
    m_plugin->m_deleting_mappe = true;
    std::thread l_monitor([this] { m_plugin->UpgMonitorDeleteMappeSpaceTask(); });
    int l_value = NextReport();
    m_plugin->m_monitor_space_continue = false;
    l_monitor.join();
    EXPECT_GE(l_value, 0);
    EXPECT_LE(l_value, 95);
}

TEST_F(ProgressTest, DeletionBarStaysWithin0To95AndNeverGoesBack) {
    platform::setDeviceBlockSize("/sdhc:0", 1);
    WriteUnitFile("/sdhc:0/MAPPE/001/BIG.DAT", std::string(1000000, 'x'));
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 4000000));
    m_plugin->m_used_blocks_before_upgrade = 1000000;
    m_plugin->m_monitor_space_continue = true;
    m_plugin->m_deleting_mappe = true;
    std::thread l_monitor([this] { m_plugin->UpgMonitorDeleteMappeSpaceTask(); });
    EXPECT_EQ(NextReport(), 5);
    /* Fewer than 60000 blocks left: (1 000 000 + 60000) / 1 000 000 x 95 is above 100. */
    RemoveUnitPath("/sdhc:0/MAPPE/001/BIG.DAT");
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 4000000));
    EXPECT_TRUE(ReportsReach(95));
    /* The card fills again: the bar stays where it was. */
    WriteUnitFile("/sdhc:0/MAPPE/001/BIG.DAT", std::string(1000000, 'x'));
    ASSERT_TRUE(platform::setDeviceCapacity("/sdhc:0", 4000000));
    NextReport();
    EXPECT_EQ(NextReport(), 95);
    m_plugin->m_deleting_mappe = false;
    l_monitor.join();
    ExpectOneBarWithin0To100();
}

}  // namespace
