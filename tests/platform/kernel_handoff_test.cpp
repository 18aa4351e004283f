// When waiters without a limit spin before they sleep: idle workers from the
// gaps before their past jobs, every waiter not on a processor that another
// thread wants.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "kernel_handoff.h"

namespace {

using namespace std::chrono_literals;
using kernel_internal::JobRhythm;
using kernel_internal::SpinEnd;
using kernel_internal::SpinPause;

const int kIdle = 0;

// A word already set: a policy that spins finds it at once, one that does not
// spin returns false without looking.
bool spins(JobRhythm& p_rhythm) {
    std::atomic<int> l_word{1};
    return p_rhythm.spin(l_word, kIdle);
}

struct GapCase {
    const char* what;
    std::vector<std::chrono::microseconds> gaps;  // repeated 100 times
    bool spins;
};

TEST(JobRhythm, SpinsOnlyWhileNearlyEveryRecentGapWasShortEnoughToCatch) {
    if (!kernel_internal::severalProcessors()) GTEST_SKIP() << "one processor: nothing spins";
    const GapCase l_cases[] = {
        {"no job yet", {}, false},
        {"every gap short", {20us}, true},
        {"nine short gaps in ten",
         {20us, 20us, 20us, 20us, 20us, 20us, 20us, 20us, 20us, 1ms},
         true},
        {"one short gap in two", {20us, 1ms}, false},
        {"every gap just over the spin", {80us}, false},
    };
    for (const GapCase& l_case : l_cases) {
        SCOPED_TRACE(l_case.what);
        JobRhythm l_rhythm;
        for (int l_round = 0; l_round < 100; ++l_round) {
            for (auto l_gap : l_case.gaps) l_rhythm.jobCame(l_gap);
        }
        EXPECT_EQ(l_case.spins, spins(l_rhythm));
    }
}

TEST(JobRhythm, StopsSpinningWhenJobsSlowDownAndStartsAgainWhenTheyQuicken) {
    if (!kernel_internal::severalProcessors()) GTEST_SKIP() << "one processor: nothing spins";
    JobRhythm l_rhythm;
    for (int l_i = 0; l_i < 100; ++l_i) l_rhythm.jobCame(30us);
    EXPECT_TRUE(spins(l_rhythm));
    for (int l_i = 0; l_i < 20; ++l_i) l_rhythm.jobCame(2ms);
    EXPECT_FALSE(spins(l_rhythm));
    for (int l_i = 0; l_i < 40; ++l_i) l_rhythm.jobCame(30us);
    EXPECT_TRUE(spins(l_rhythm));
}

// Counts the waits paused from now until spinning may start again.
int pausedWaits(SpinPause& p_pause) {
    int l_count = 0;
    while (p_pause.paused() && l_count < 100000) ++l_count;
    return l_count;
}

TEST(SpinPause, PausesLongerAfterEachContendedSpinUntilASpinCatchesItsWord) {
    SpinPause l_pause;
    EXPECT_EQ(0, pausedWaits(l_pause));
    l_pause.spun(SpinEnd::TimeUp);
    l_pause.spun(SpinEnd::Interrupted);
    EXPECT_EQ(0, pausedWaits(l_pause)) << "only a contended spin pauses";
    l_pause.spun(SpinEnd::Contended);
    EXPECT_EQ(256, pausedWaits(l_pause));
    l_pause.spun(SpinEnd::Contended);
    EXPECT_EQ(512, pausedWaits(l_pause));
    for (int l_i = 0; l_i < 8; ++l_i) l_pause.spun(SpinEnd::Contended);
    EXPECT_EQ(4096, pausedWaits(l_pause)) << "the longest pause";
    l_pause.spun(SpinEnd::Set);
    l_pause.spun(SpinEnd::Contended);
    EXPECT_EQ(256, pausedWaits(l_pause));
}

}  // namespace
