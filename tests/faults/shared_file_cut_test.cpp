/*
 * The medium pulled out in the middle of the copy of a shared file, as a
 * user pulls the key at 100 %: with shared files larger than one piece of
 * the block copy, the copy is cut after its first piece. The card must keep
 * each shared file whole beside its own side file, the step must report the
 * removal, and the next complete run must leave a card that verifies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <platform/sim.h>

#include "card_checks.h"
#include "file_call_hooks.h"
#include "temp_folder.h"
#include "whole_upgrade.h"

namespace {

namespace fs = std::filesystem;

/* Three pieces of the block copy. */
std::string sharedBytes(char p_fill) { return std::string(size_t{3} * 1024 * 1024, p_fill); }

class SharedFileCut : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.Make("shared_file_cut"));
        m_root = m_temp.Path();
        medium::Medium l_medium = medium::sampleMedium();
        l_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        l_medium.gruppo.content = sharedBytes('g');
        l_medium.dbDownload.content = sharedBytes('d');
        medium::buildMedium(l_medium, (m_root / "medium").string());
        medium::buildCard(medium::olderInstallation(l_medium), (m_root / "old_card").string());
        fs::copy(m_root / "old_card", m_root / "card", fs::copy_options::recursive);
    }

    void TearDown() override { file_call_hooks::Reset(); }

    faults::UpgradeSetup setup() const {
        faults::UpgradeSetup l_setup;
        l_setup.module = UPGPLUGIN_MODULE_PATH;
        l_setup.medium = (m_root / "medium").string();
        l_setup.card = (m_root / "card").string();
        l_setup.unit = (m_root / "unit").string();
        return l_setup;
    }

    TempFolder m_temp;
    fs::path m_root;
};

TEST_P(SharedFileCut, CardKeepsWholePairsAndTheNextRunCompletesIt) {
    bool l_pulled = false;
    faults::UpgradeReport l_cut = faults::runWholeUpgrade(setup(), [&](harness::ModuleSession&) {
        file_call_hooks::OnCopyPiece(GetParam(), [&] {
            l_pulled = true;
            platform::setDevicePresent("/bd0", false);
        });
    });
    ASSERT_EQ(l_cut.error, "");
    ASSERT_TRUE(l_pulled) << "the copy was never cut";
    EXPECT_EQ(l_cut.result, 3);
    // The medium's own copies are the new pairs.
    EXPECT_EQ(faults::asLines(faults::sharedFilesNotWhole(m_root / "card", m_root / "old_card",
                                                          m_root / "medium" / "DATA" / "MAPPE")),
              "");

    faults::UpgradeReport l_next = faults::runWholeUpgrade(setup());
    ASSERT_EQ(l_next.error, "");
    EXPECT_EQ(l_next.result, 1);
    std::string l_differences;
    for (const medium::Difference& l_difference :
         medium::verifyCard((m_root / "card").string(), (m_root / "medium").string())) {
        l_differences += "\n  " + medium::describe(l_difference);
    }
    EXPECT_EQ(l_differences, "");
}

INSTANTIATE_TEST_SUITE_P(EachSharedFile, SharedFileCut,
                         ::testing::Values("GRUPPO_4_ROOT.DAT", "db_dwnl_gl.out"),
                         [](const ::testing::TestParamInfo<const char*>& p_info) {
                             return std::string(p_info.param[0] == 'G' ? "group_file"
                                                                       : "download_database");
                         });

}  // namespace
