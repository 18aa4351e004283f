/*
 * Whether the medium's copy of a shared file (group file, download
 * database) replaces the card's: the decision table and its failures.
 */
#include <string>

#include "upgrade_unit_fixture.h"

namespace {

// Every test here gets a started plugin in m_plugin, because SetUp stops the test unless
// StartPlugin returns non-null.
class SharedFileDecisionTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        ASSERT_NE(StartPlugin(), nullptr);
    }
};

// Each case writes the medium's file and its side file, writes the card's pair only when
// card_version is not -1, and then asks IsGruppoOrDbnlUpgradable. For example, "medium newer" has
// medium 12 and card 11, so it expects result 0, the flag set and one "from version 11 to version
// 12" log line.
TEST_F(SharedFileDecisionTest, DecisionTable) {
    struct Case {
        const char* name;
        const char* file;
        int medium_version;
        bool medium_crc_ok;
        int card_version; /* -1: no side file on the card */
        bool card_crc_ok;
        // 0 means a decision was reached, in either direction. -1 is the result for a damaged
        // medium copy and for a file that is neither of the two shared files.
        int result;
        bool must_update;
        const char* message;
    };
    const Case l_cases[] = {
        {"card side file missing", "GRUPPO_4_ROOT.DAT", 12, true, -1, true, 0, true, nullptr},
        {"medium newer", "GRUPPO_4_ROOT.DAT", 12, true, 11, true, 0, true,
         "Update 'GRUPPO_4_ROOT.DAT' from version 11 to version 12"},
        {"equal, card damaged", "db_dwnl_gl.out", 12, true, 12, false, 0, true,
         "CheckCRCFile (/sdhc:0/db_dwnl_gl.out) == ERROR => Must be upgraded"},
        {"equal, card sound", "db_dwnl_gl.out", 12, true, 12, true, 0, false,
         "Versions are the same and CRC on product is OK"},
        {"card newer", "GRUPPO_4_ROOT.DAT", 11, true, 12, true, 0, false,
         "Version on product is newer! no need to upgrade /sdhc:0/GRUPPO_4_ROOT.DAT.inf"},
        {"medium damaged, no card copy", "GRUPPO_4_ROOT.DAT", 12, false, -1, true, -1, false,
         "CheckCRCFile (/bd0/DATA/MAPPE/GRUPPO_4_ROOT.DAT) == ERROR !!!!"},
        {"neither shared file", "CD_VER.NAV", 12, true, 12, true, -1, false, nullptr},
    };
    for (const Case& l_case : l_cases) {
        const std::string l_file = l_case.file;
        // Both card files are removed first so that a case without a card copy does not see what
        // the previous case wrote.
        RemoveUnitPath("/sdhc:0/" + l_file);
        RemoveUnitPath("/sdhc:0/" + l_file + ".inf");
        WriteUnitFile("/bd0/DATA/MAPPE/" + l_file, "medium copy");
        WriteUnitFile(
            "/bd0/DATA/MAPPE/" + l_file + ".inf",
            SideFile(l_case.medium_crc_ok ? "medium copy" : "other", l_case.medium_version));
        if (l_case.card_version >= 0) {
            WriteUnitFile("/sdhc:0/" + l_file, "card copy");
            WriteUnitFile(
                "/sdhc:0/" + l_file + ".inf",
                SideFile(l_case.card_crc_ok ? "card copy" : "other", l_case.card_version));
        }
        // The step log keeps lines from earlier cases, so the count is taken before the call and
        // the check below wants exactly one more.
        size_t l_before = l_case.message != nullptr ? StepLogCount(l_case.message) : 0;
        // The flag starts as the opposite of the expected value, so a call that never writes it
        // fails the check on the next lines.
        bool l_must_update = !l_case.must_update;
        EXPECT_EQ(m_plugin->IsGruppoOrDbnlUpgradable(CMMString(l_case.file), l_must_update),
                  l_case.result)
            << l_case.name;
        EXPECT_EQ(l_must_update, l_case.must_update) << l_case.name;
        if (l_case.message != nullptr) {
            EXPECT_EQ(StepLogCount(l_case.message), l_before + 1) << l_case.name;
        }
    }
}

// The medium has a side file holding only a CRC, with no VER key and no data file. The call must
// then give -1, clear the flag and log the failed VER lookup once.
TEST_F(SharedFileDecisionTest, NoDecisionWithoutTheMediumsCopyOrItsVersion) {
    bool l_must_update = true;
    WriteUnitFile("/bd0/DATA/MAPPE/db_dwnl_gl.out.inf", "CRC=" + Crc("download v12") + "\n");
    EXPECT_EQ(m_plugin->IsGruppoOrDbnlUpgradable(CMMString("db_dwnl_gl.out"), l_must_update), -1);
    EXPECT_FALSE(l_must_update);
    EXPECT_EQ(StepLogCount("GetValueInFile ('/bd0/DATA/MAPPE/db_dwnl_gl.out.inf', 'VER') == ERROR"),
              1u);
    // The plugin is rebuilt against a main descriptor with no lines. The group file must then get
    // no positive decision, since any non-zero result passes.
    m_main_lines.clear();
    WriteMainDescriptor();
    DestroyPlugin();
    ASSERT_NE(StartPlugin(), nullptr);
    EXPECT_NE(m_plugin->IsGruppoOrDbnlUpgradable(CMMString("GRUPPO_4_ROOT.DAT"), l_must_update), 0);
}

}  // namespace
