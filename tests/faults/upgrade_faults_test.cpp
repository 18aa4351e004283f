/*
 * Complete upgrades through the manager harness, each with one fault injected
 * at a boundary of the upgrade step: the medium pulled out, a user cancel, the
 * card full, or the power cut (the card's unsynced bytes lost). Each run must
 * report the result the fault calls for, leave the card volume read-only and
 * every country folder whole (the complete old country or the complete new
 * one, or none where the old one goes first), and write nothing outside the
 * card and the unit. A second complete run must then leave the card a
 * faithful upgrade, equal to a run without faults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <platform/sim.h>

#include "boundaries.h"
#include "campaign_root.h"
#include "card_checks.h"
#include "whole_upgrade.h"

namespace {

namespace fs = std::filesystem;
using faults::Boundary;
using faults::Fault;

/* Takes the fault's action: what the driver, the key or the card does at that instant. */
void strike(Fault p_fault, harness::ModuleSession& p_session) {
    switch (p_fault) {
        case Fault::MediumPulledOut:
            platform::setDevicePresent("/bd0", false);
            break;
        case Fault::Cancel:
            p_session.cancelCurrentAction();
            break;
        case Fault::CardFull:
            platform::setDeviceCapacity("/sdhc:0", 0);
            break;
        case Fault::PowerCut:
            platform::cutPower("/sdhc:0");
            break;
    }
}

/* What the working folder holds, names only: a run must add nothing there. */
faults::TreeSnapshot workingFolder() {
    faults::TreeSnapshot l_names;
    for (const fs::directory_entry& l_entry : fs::directory_iterator(fs::current_path())) {
        l_names[l_entry.path().filename().string()] = "";
    }
    return l_names;
}

const Fault k_faults[] = {Fault::MediumPulledOut, Fault::Cancel, Fault::CardFull, Fault::PowerCut};

/*
 * One boundary, the four faults in turn, each on a fresh copy of the old card
 * with a fresh unit folder; the medium and the card a run without faults
 * leaves are made once for the four.
 */
class UpgradeFaults : public ::testing::TestWithParam<Boundary> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.build(GetParam().scenario, UPGPLUGIN_MODULE_PATH)) << m_root.error();
        m_outside = m_root.outside();
        m_working = workingFolder();
    }

    void faultedRunThenCompleteRun(Fault p_fault);

    faults::CampaignRoot m_root;
    /* Before the first run: no run may change them. */
    faults::TreeSnapshot m_outside;
    faults::TreeSnapshot m_working;
};

void UpgradeFaults::faultedRunThenCompleteRun(Fault p_fault) {
    const Boundary& l_boundary = GetParam();
    m_root.forgetRun();
    faults::UpgradeSetup l_setup = m_root.runSetup();
    l_setup.write_cache = true;

    bool l_fired = false;
    faults::UpgradeReport l_faulted =
        faults::runWholeUpgrade(l_setup, [&](harness::ModuleSession& p_session) {
            faults::arm(l_boundary, [&](const std::string&) {
                l_fired = true;
                strike(p_fault, p_session);
            });
        });
    ASSERT_EQ(l_faulted.error, "");
    ASSERT_TRUE(l_fired) << "the boundary was never reached";
    EXPECT_TRUE(l_faulted.task_ended);
    // After a power cut nothing the unit says or holds counts any more.
    if (p_fault != Fault::PowerCut) {
        EXPECT_EQ(l_faulted.result, faults::expectedResult(l_boundary, p_fault));
        EXPECT_TRUE(l_faulted.read_only) << "the card left writable";
    }
    EXPECT_TRUE(l_faulted.unload_requested && l_faulted.unloaded);
    EXPECT_EQ(faults::asLines(faults::countriesNotWhole(
                  m_root.card, m_root.oldCard, m_root.newCard,
                  m_root.oldCountryMayGoFirst() || p_fault == Fault::CardFull)),
              "");
    EXPECT_EQ(
        faults::asLines(faults::sharedFilesNotWhole(m_root.card, m_root.oldCard, m_root.newCard)),
        "");

    faults::UpgradeReport l_next = faults::runWholeUpgrade(m_root.runSetup());
    ASSERT_EQ(l_next.error, "");
    EXPECT_EQ(l_next.result, 1);
    EXPECT_TRUE(l_next.read_only) << "the card left writable";
    EXPECT_EQ(
        faults::asLines(faults::notTheUpgradedCard(m_root.card, m_root.newCard, m_root.medium)),
        "");

    EXPECT_EQ(faults::asLines(faults::treeChanges(m_outside, m_root.outside())), "");
    EXPECT_EQ(faults::asLines(faults::treeChanges(m_working, workingFolder())), "");
}

TEST_P(UpgradeFaults, CardStaysWholeAndTheNextRunCompletesIt) {
    for (Fault l_fault : k_faults) {
        SCOPED_TRACE(faults::boundaryName(GetParam()) + "_" + faults::faultName(l_fault));
        faultedRunThenCompleteRun(l_fault);
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachBoundary, UpgradeFaults, ::testing::ValuesIn(faults::boundaries()),
                         [](const ::testing::TestParamInfo<Boundary>& p_info) {
                             return faults::boundaryName(p_info.param);
                         });

}  // namespace
