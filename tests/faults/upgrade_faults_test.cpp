/*
 * Complete upgrades through the manager harness, each with one fault injected
 * at a boundary of the upgrade step: the medium pulled out, a user cancel, the
 * card full, or the power cut (the card's unsynced bytes lost). Each run must
 * report the result the fault calls for and leave every country folder whole:
 * the complete old country or the complete new one (or none where the old one
 * goes first for lack of space). A second complete run must then leave the
 * card a faithful upgrade, equal to a run without faults.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <harness/manager_harness.h>
#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <platform/sim.h>

namespace {

namespace fs = std::filesystem;

const long k_step_ms = 60000;

/* Where in the upgrade the fault strikes: the first call of an operation on the card's maps. */
struct Boundary {
    const char* name;
    platform::FaultOp op;
    const char* prefix;
};

const Boundary k_boundaries[] = {
    {"extraction block", platform::FaultOp::Write, "/sdhc:0/MAPPE/"},
    {"country copy", platform::FaultOp::Copy, "/sdhc:0/"},
    {"sync", platform::FaultOp::Sync, "/sdhc:0/"},
    {"rename", platform::FaultOp::Rename, "/sdhc:0/MAPPE/"},
    {"deletion", platform::FaultOp::Delete, "/sdhc:0/MAPPE/"},
};

enum class Fault { MediumPulledOut, Cancel, CardFull, PowerCut };

const char* faultName(Fault p_fault) {
    switch (p_fault) {
        case Fault::MediumPulledOut:
            return "medium pulled out";
        case Fault::Cancel:
            return "cancel";
        case Fault::CardFull:
            return "card full";
        case Fault::PowerCut:
            return "power cut";
    }
    return "?";
}

/* The upgrade's results: aborted by the user 2, by the extraction 3, KO 4. */
std::optional<int> resultOf(Fault p_fault) {
    switch (p_fault) {
        case Fault::MediumPulledOut:
            return 3;
        case Fault::Cancel:
            return 2;
        case Fault::CardFull:
            return 4;
        case Fault::PowerCut:
            return std::nullopt;  // the unit is dead: whatever the plugin still says is lost
    }
    return std::nullopt;
}

void PrintTo(const Boundary& p_boundary, std::ostream* p_out) { *p_out << p_boundary.name; }
void PrintTo(Fault p_fault, std::ostream* p_out) { *p_out << faultName(p_fault); }

class UpgradeFaults : public ::testing::TestWithParam<std::tuple<Boundary, Fault>> {
  protected:
    void SetUp() override {
        std::string l_template = (fs::temp_directory_path() / "upgrade_faults_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&l_template[0]));
        m_root = l_template;
        m_medium = medium::sampleMedium();
        m_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        medium::buildMedium(m_medium, (m_root / "medium").string());
        medium::buildCard(medium::olderInstallation(m_medium), (m_root / "old_card").string());
        // What a run without faults leaves: the only card a faulted one may end as.
        fs::copy(m_root / "old_card", m_root / "new_card", fs::copy_options::recursive);
        ASSERT_EQ(runUpgrade(m_root / "new_card", nullptr), 1);
        ASSERT_TRUE(medium::verifyCard((m_root / "new_card").string(), (m_root / "medium").string())
                        .empty());
    }
    void TearDown() override {
        platform::clearFaults();
        std::error_code l_error;
        fs::remove_all(m_root, l_error);
    }

    /* One upgrade of every offered country onto p_card, p_arm called before step 3. */
    std::optional<int> runUpgrade(const fs::path& p_card, const std::function<void()>& p_arm) {
        harness::UnitOptions l_options;
        l_options.medium = (m_root / "medium").string();
        l_options.card = p_card.string();
        l_options.unit = (m_root / "unit").string();
        l_options.tick_micros = 10;
        harness::SimulatedUnit l_unit;
        harness::ModuleSession l_session;
        if (!l_unit.start(l_options) || !l_session.load(UPGPLUGIN_MODULE_PATH)) {
            ADD_FAILURE() << l_unit.error() << l_session.error();
            return std::nullopt;
        }
        platform::setDeviceWriteCache("/sdhc:0", true);
        l_session.callInit();
        EXPECT_TRUE(l_session.getInstance("/bd0/"));
        // The manager's queries before step 1: the upgrade type prepares the plugin for it.
        l_session.versionOfInterface();
        l_session.versionOfPlugin();
        l_session.upgradeType();
        EXPECT_EQ(l_session.runStep(harness::Step::CheckCompatibility, k_step_ms).result, 5);
        l_session.pushChoice(l_session.readCountries());
        EXPECT_EQ(l_session.runStep(harness::Step::CheckMedia, k_step_ms).result, 1);
        if (p_arm) p_arm();
        m_session = &l_session;
        harness::StepOutcome l_upgrade = l_session.runStep(harness::Step::Upgrade, k_step_ms);
        m_session = nullptr;
        platform::clearFaults();
        EXPECT_TRUE(l_upgrade.task_ended);
        l_session.runStep(harness::Step::EndOfUpgrade, k_step_ms);
        EXPECT_TRUE(l_session.waitForUnloadRequest(k_step_ms));
        EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0") || m_cut) << "the card left writable";
        l_session.callFinit();
        EXPECT_TRUE(l_session.unload());
        l_unit.stop();
        return l_upgrade.result;
    }

    /*
     * Each country folder is the complete old one or the complete new one. A
     * country may be missing under its own name only while its old copy is set
     * aside whole as "OLD_" or its new one waits whole as "TEMP_" (the order of
     * both strategies: old folder aside, then removed, then the new one renamed
     * in), or once a card too full for two copies removed the old one first.
     */
    void expectCountriesWhole(const fs::path& p_card, bool p_card_filled) {
        auto l_same = [](const fs::path& p_expected, const fs::path& p_actual) {
            return fs::exists(p_actual) &&
                   medium::compareFolders(p_expected.string(), p_actual.string()).empty();
        };
        const fs::path l_maps = p_card / "MAPPE";
        for (const medium::Country& l_country : m_medium.countries) {
            const std::string& l_cid = l_country.cid;
            const fs::path l_old = m_root / "old_card" / "MAPPE" / l_cid;
            const fs::path l_new = m_root / "new_card" / "MAPPE" / l_cid;
            if (fs::exists(l_maps / l_cid)) {
                EXPECT_TRUE((fs::exists(l_old) && l_same(l_old, l_maps / l_cid)) ||
                            l_same(l_new, l_maps / l_cid))
                    << l_cid << " partly upgraded";
            } else if (fs::exists(l_old) && !p_card_filled) {
                EXPECT_TRUE(l_same(l_old, l_maps / ("OLD_" + l_cid)) ||
                            l_same(l_new, l_maps / ("TEMP_" + l_cid)))
                    << l_cid << " lost without a whole copy aside";
            }
        }
    }

    fs::path m_root;
    medium::Medium m_medium;
    harness::ModuleSession* m_session = nullptr;
    bool m_cut = false;
};

TEST_P(UpgradeFaults, CardStaysWholeAndTheNextRunCompletesIt) {
    const Boundary& l_boundary = std::get<0>(GetParam());
    const Fault l_fault = std::get<1>(GetParam());
    const fs::path l_card = m_root / "card";
    fs::copy(m_root / "old_card", l_card, fs::copy_options::recursive);
    bool l_fired = false;
    std::optional<int> l_result = runUpgrade(l_card, [&] {
        platform::armFault(l_boundary.op, l_boundary.prefix, 1, [&](const std::string&) {
            l_fired = true;
            switch (l_fault) {
                case Fault::MediumPulledOut:
                    platform::setDevicePresent("/bd0", false);
                    break;
                case Fault::Cancel:
                    m_session->cancelCurrentAction();
                    break;
                case Fault::CardFull:
                    platform::setDeviceCapacity("/sdhc:0", 0);
                    break;
                case Fault::PowerCut:
                    m_cut = true;
                    platform::cutPower("/sdhc:0");
                    break;
            }
        });
    });
    ASSERT_TRUE(l_fired) << l_boundary.name << " never reached";
    if (resultOf(l_fault)) {
        EXPECT_EQ(l_result, resultOf(l_fault));
    }
    expectCountriesWhole(l_card, l_fault == Fault::CardFull);

    m_cut = false;
    EXPECT_EQ(runUpgrade(l_card, nullptr), 1);
    EXPECT_TRUE(medium::verifyCard(l_card.string(), (m_root / "medium").string()).empty());
    EXPECT_TRUE(medium::compareFolders((m_root / "new_card").string(), l_card.string()).empty());
}

INSTANTIATE_TEST_SUITE_P(AtEachBoundary, UpgradeFaults,
                         ::testing::Combine(::testing::ValuesIn(k_boundaries),
                                            ::testing::Values(Fault::MediumPulledOut, Fault::Cancel,
                                                              Fault::CardFull, Fault::PowerCut)),
                         [](const ::testing::TestParamInfo<UpgradeFaults::ParamType>& p_info) {
                             std::string l_name = std::string(std::get<0>(p_info.param).name) +
                                                  "_" + faultName(std::get<1>(p_info.param));
                             for (char& l_c : l_name) {
                                 if (!isalnum(static_cast<unsigned char>(l_c))) l_c = '_';
                             }
                             return l_name;
                         });

}  // namespace
