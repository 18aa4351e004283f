/*
 * Copies of the upgrade: a country's temporary folder, the common files and
 * their tag rules, and the retrying copy and extraction.
 */
#include <string>
#include <vector>

#include <platform/fileio.h>
#include <platform/sim.h>

#include "upgrade_unit_fixture.h"

namespace {

// Each test starts with one country on the medium; CopyCountry passes name ALPHA, year 2009 and
// quarter 2 with the given CID.
class CountryCopyTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        StartWithOneCountry();
    }

    int CopyCountry(const char* p_cid) {
        CMMString l_cid(p_cid), l_name("ALPHA"), l_year("2009"), l_quarter("2");
        return m_tree->CopyCountry(l_cid, l_name, l_year, l_quarter);
    }
};

// Each of the country's files lands in TEMP_001 with its bytes, beside the side file 001.BIN.inf.
TEST_F(CountryCopyTest, CountryIsBuiltInItsTemporaryFolder) {
    ASSERT_EQ(CopyCountry("001"), 0);
    const std::string l_temp = "/sdhc:0/MAPPE/TEMP_001/";
    for (const auto& l_file : m_countries[0].files) {
        EXPECT_EQ(temp_unit::ReadHostFile(HostPath(l_temp + l_file.first)), l_file.second);
    }
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath(l_temp + "001.BIN.inf")), "SIZE=1\n");
}

// A stale file in an old TEMP_001 is gone afterwards, so the folder is made afresh, not added to.
TEST_F(CountryCopyTest, LeftoverTemporaryFolderIsReplacedByAFreshOne) {
    WriteUnitFile("/sdhc:0/MAPPE/TEMP_001/STALE.DAT", "partial copy");
    ASSERT_EQ(CopyCountry("001"), 0);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001/STALE.DAT"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/TEMP_001/001.BIN.inf"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/TEMP_001/ROADS.DAT"));
}

// Country 002's archive is empty and its extraction fails, so the return is ignored; the side file
// copy and the stale file's removal still show the folder was made again.
TEST_F(CountryCopyTest, LeftoverFolderOfACountryWithoutArchiveIsMadeAgain) {
    /* Only plain files: nothing but the copy itself needs the folder. */
    WriteUnitFile("/bd0/DATA/MAPPE/002/002.BIN", "");
    WriteUnitFile("/bd0/DATA/MAPPE/002/DESCRI.DAT",
                  "COUNTRY,x,\\DATA\\MAPPE\\002\\002.BIN.inf,y,z\n"
                  "COUNTRY,x,\\DATA\\MAPPE\\002\\002.BIN,y,z\n");
    WriteUnitFile("/bd0/DATA/MAPPE/002/002.BIN.inf", "SIZE=2\n");
    WriteUnitFile("/sdhc:0/MAPPE/TEMP_002/STALE.DAT", "partial copy");
    CMMString l_cid("002"), l_name("B"), l_year("2009"), l_quarter("2");
    /* The archive is empty, so its extraction fails: only the plain copy is checked here. */
    m_tree->CopyCountry(l_cid, l_name, l_year, l_quarter);
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/TEMP_002/002.BIN.inf")), "SIZE=2\n");
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_002/STALE.DAT"));
}

// An unknown CID fails without creating its temporary folder.
TEST_F(CountryCopyTest, UnknownCountryFailsBeforeAnythingIsWritten) {
    EXPECT_NE(CopyCountry("009"), 0);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_009"));
}

// Without the archive's line the country copy fails and no temporary folder is left.
TEST_F(CountryCopyTest, DescriptorWithoutItsArchiveLineCopiesNothing) {
    /* The side file is still listed and the archive still on the medium. */
    WriteUnitFile("/bd0/DATA/MAPPE/001/DESCRI.DAT",
                  "COUNTRY,x,\\DATA\\MAPPE\\001\\001.BIN.inf,y,z\n");
    EXPECT_EQ(CopyCountry("001"), -1);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
}

// A source that never exists is tried ten times, each logged with its trial number, 1 to 10 and no
// 11th.
TEST_F(CountryCopyTest, CopyThatKeepsFailingIsTriedTenTimes) {
    EXPECT_EQ(m_tree->XtendedCopyBlkWithTriesIfError("/bd0/NO_SUCH", "/sdhc:0/X"), -1);
    EXPECT_EQ(StepLogCount("copy_blk of '/bd0/NO_SUCH' to '/sdhc:0/X' FAILED! Trial:"), 10u);
    EXPECT_EQ(StepLogCount("FAILED! Trial:10"), 1u);
    EXPECT_EQ(StepLogCount("FAILED! Trial:11"), 0u);
}

// A missing medium stops the copy before any trial is logged; a user cancel stops the extraction
// before TEMP_001 exists; a null source gives -1.
TEST_F(CountryCopyTest, CopyStopsAtOnceWhenTheMediumIsGoneOrTheUserCancelled) {
    platform::setDevicePresent("/bd0", false);
    EXPECT_EQ(
        m_tree->XtendedCopyBlkWithTriesIfError("/bd0/DATA/MAPPE/001/001.BIN.inf", "/sdhc:0/X"), -1);
    EXPECT_EQ(StepLogCount("ERROR Occured so LEAVE cause upgarde Media has been removed!"), 1u);
    EXPECT_EQ(StepLogCount("FAILED! Trial:"), 0u);
    platform::setDevicePresent("/bd0", true);

    m_plugin->m_user_cancel = true;
    EXPECT_EQ(m_tree->UncompressWithTriesIfError(CMMString("/bd0/DATA/MAPPE/001/001.BIN"),
                                                 CMMString("/sdhc:0/MAPPE/TEMP_")),
              -1);
    EXPECT_TRUE(StepLog().find("User cancel action or upg key removed") != std::string::npos);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_001"));
    EXPECT_EQ(m_tree->XtendedCopyBlkWithTriesIfError(nullptr, "/sdhc:0/X"), -1);
}

// Run twice with the two flags swapped, each on a wiped card and a restarted plugin:
// GRUPPO_4_ROOT.DAT and db_dwnl_gl.out, each with its side file, are copied only when their flag
// is set. CD_VER.NAV and OTHER.DAT go to the card root, CD_VER.LA nowhere, the ICON_BRANDS file
// into MAPPE beside an ICON_BRANDS folder, and a line with no backslash does not fail the copy.
TEST_F(CountryCopyTest, CommonFilesFollowTheirTags) {
    WriteUnitFile("/bd0/DATA/MAPPE/CD_VER.LA", "la");
    WriteUnitFile("/bd0/DATA/MAPPE/CD_VER.NAV", "nav");
    WriteUnitFile("/bd0/DATA/MAPPE/ICON_BRANDS/logo.png", "png");
    WriteUnitFile("/bd0/DATA/MAPPE/OTHER.DAT", "other");
    AddMainLine("CD_VER,x,\\DATA\\MAPPE\\CD_VER.LA,y,z\n");
    AddMainLine("CD_VER,x,\\DATA\\MAPPE\\CD_VER.NAV,y,z\n");
    AddMainLine("ICON_BRANDS,x,\\DATA\\MAPPE\\ICON_BRANDS\\logo.png,y,z\n");
    AddMainLine("OTHER,x,\\DATA\\MAPPE\\OTHER.DAT,y,z\n");
    AddMainLine("NOPATH,x,NOSLASH,y,z\n");
    struct Case {
        bool gruppo_new, db_new;
    };
    for (Case l_case : {Case{false, true}, Case{true, false}}) {
        RemoveUnitPath("/sdhc:0");
        MakeUnitDir("/sdhc:0/MAPPE");
        DestroyPlugin();
        ASSERT_NE(StartPlugin(), nullptr);
        host::clearSyslog();
        m_tree->SetIsGruppoNew(l_case.gruppo_new);
        m_tree->SetIsDbDwnlNew(l_case.db_new);
        ASSERT_EQ(m_tree->CopyComonfiles(CMMString("/sdhc:0/"), CMMString("ALPHA")), 0);
        EXPECT_EQ(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT"), l_case.gruppo_new);
        EXPECT_EQ(UnitExists("/sdhc:0/GRUPPO_4_ROOT.DAT.inf"), l_case.gruppo_new);
        EXPECT_EQ(UnitExists("/sdhc:0/db_dwnl_gl.out"), l_case.db_new);
        EXPECT_EQ(UnitExists("/sdhc:0/db_dwnl_gl.out.inf"), l_case.db_new);
        EXPECT_EQ(SyslogContains("Do not copy this file '/sdhc:0/GRUPPO_4_ROOT.DAT'"),
                  !l_case.gruppo_new);
        EXPECT_FALSE(UnitExists("/sdhc:0/CURR_VERS_NAVI.TXT"));
        EXPECT_FALSE(UnitExists("/sdhc:0/DVD_VER.NAV"));
        EXPECT_FALSE(UnitExists("/sdhc:0/CD_VER.LA"));
        EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), "nav");
        EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/logo.png")), "png");
        EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/ICON_BRANDS"));
        EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/OTHER.DAT")), "other");
    }
}

// A common archive that will not extract fails the copy and is logged, and country 002 already on
// the card keeps its files.
TEST_F(CountryCopyTest, FailedCommonArchiveLeavesTheInstalledCountries) {
    WriteUnitFile("/bd0/DATA/MAPPE/COMMON.BIN", "not an archive");
    AddMainLine("OTHER,x,\\DATA\\MAPPE\\COMMON.BIN,y,z\n");
    DestroyPlugin();
    ASSERT_NE(StartPlugin(), nullptr);
    AddCardCountry("002");
    EXPECT_EQ(m_tree->CopyComonfiles(CMMString("/sdhc:0/"), CMMString("ALPHA")), -1);
    EXPECT_TRUE(
        SyslogContains("Uncompression of '/bd0/DATA/MAPPE/COMMON.BIN' to "
                       "'/sdhc:0/MAPPE/' failed!"));
    EXPECT_TRUE(UnitExists("/sdhc:0/MAPPE/002/OLD.DAT"));
}

/* The card's shared files replaced by the common-files copy: old on the card, new on the medium. */
class SharedFileReplacementTest : public CountryCopyTest {
  protected:
    const std::string m_group = "/sdhc:0/GRUPPO_4_ROOT.DAT";
    std::string m_old = "group v11";
    /* Longer than one piece of the block copy, so that a copy can be cut. */
    const std::string m_new = tarw::noise(size_t{3} * 1024 * 1024, 12);

    // The medium holds version 12 of the group file and the card version 11; only the group file
    // is marked new.
    void SetUp() override {
        CountryCopyTest::SetUp();
        SetMediumSharedFile("GRUPPO_4_ROOT.DAT", m_new, 12);
        SetCardSharedFile("GRUPPO_4_ROOT.DAT", m_old, 11);
        m_tree->SetIsGruppoNew(true);
        m_tree->SetIsDbDwnlNew(false);
    }

    int CopyComonfiles() {
        return m_tree->CopyComonfiles(CMMString("/sdhc:0/"), CMMString("ALPHA"));
    }

    // Reads a card file, or "(none)" when it is missing.
    std::string Card(const std::string& p_path) {
        return UnitExists(p_path) ? temp_unit::ReadHostFile(HostPath(p_path)) : "(none)";
    }

    /* "" when the card holds the old pair, the new pair, or the file (old, new or none)
       without its side file. */
    std::string NotAWholePair() {
        // Old file with old side file, or new with new, is whole; a file of either version, or
        // none, with no side file is whole too; anything else, such as the new file beside the old
        // side file, is reported.
        const std::string l_file = Card(m_group);
        const std::string l_side = Card(m_group + ".inf");
        if (l_file == m_old && l_side == SideFile(m_old, 11)) return "";
        if (l_file == m_new && l_side == SideFile(m_new, 12)) return "";
        if (l_side == "(none)" && (l_file == m_old || l_file == m_new || l_file == "(none)")) {
            return "";
        }
        return "file of " + std::to_string(l_file.size()) + " bytes, side file '" + l_side + "'";
    }
};

// The medium is pulled during a piece of the group file's copy: the copy fails and the old pair
// stays. With the medium back, a second copy writes the new pair and leaves no .TMP file.
TEST_F(SharedFileReplacementTest, MediumPulledOutDuringTheCopyLeavesTheOldPair) {
    bool l_pulled = false;
    file_call_hooks::OnCopyPiece("GRUPPO_4_ROOT.DAT", [&] {
        l_pulled = true;
        platform::setDevicePresent("/bd0", false);
    });
    EXPECT_EQ(CopyComonfiles(), -1);
    ASSERT_TRUE(l_pulled) << "the copy was never cut";
    EXPECT_EQ(Card(m_group), m_old);
    EXPECT_EQ(Card(m_group + ".inf"), SideFile(m_old, 11));

    // The next copy writes over what the cut one left.
    platform::setDevicePresent("/bd0", true);
    ASSERT_EQ(CopyComonfiles(), 0);
    EXPECT_TRUE(Card(m_group) == m_new) << Card(m_group).size() << " bytes";
    EXPECT_EQ(Card(m_group + ".inf"), SideFile(m_new, 12));
    EXPECT_FALSE(UnitExists(m_group + ".TMP"));
}

// armFault hooks are set on the first four Copy, Sync, Remove and Rename calls on the group path,
// and each only checks the card. Eight such calls are seen, and before each the card must hold a
// whole pair.
TEST_F(SharedFileReplacementTest, BeforeEachFileCallTheCardHoldsAWholePair) {
    std::vector<std::string> l_problems;
    int l_seen = 0;
    for (platform::FaultOp l_op : {platform::FaultOp::Copy, platform::FaultOp::Sync,
                                   platform::FaultOp::Remove, platform::FaultOp::Rename}) {
        for (uint64_t l_nth = 1; l_nth <= 4; l_nth++) {
            platform::armFault(l_op, m_group, l_nth, [&](const std::string& p_path) {
                l_seen++;
                const std::string l_problem = NotAWholePair();
                if (!l_problem.empty())
                    l_problems.push_back("before a call on " + p_path + ": " + l_problem);
            });
        }
    }
    ASSERT_EQ(CopyComonfiles(), 0);
    platform::clearFaults();
    // The file: written, synced, the old side file and the old file removed, renamed; then its
    // side file written, synced, renamed.
    EXPECT_EQ(l_seen, 8);
    EXPECT_EQ(l_problems, std::vector<std::string>{});
    EXPECT_EQ(Card(m_group + ".inf"), SideFile(m_new, 12));
    EXPECT_TRUE(Card(m_group) == m_new);
}

TEST_F(SharedFileReplacementTest, CardWithoutRoomForTwoCopiesLetsTheOldOneGoFirst) {
    const int64_t l_size = (int64_t)m_new.size();
    struct Case {
        const char* what;
        int64_t old_size;
        int64_t room; /* free bytes beside the old copy */
        int result;
        bool replaced;
    };
    // m_new is 3145728 bytes. In the second case 1572864 free plus the 3145728 freed by the old
    // copy is enough. In the third, 786432 old and 1572864 free make 2359296, less than needed, so
    // the copy fails and the old pair stays.
    for (Case l_case : {Case{"room for both", l_size, 2 * l_size, 0, true},
                        Case{"room once the old is gone", l_size, l_size / 2, 0, true},
                        Case{"no room even then", l_size / 4, l_size / 2, -1, false}}) {
        SCOPED_TRACE(l_case.what);
        m_old = tarw::noise((size_t)l_case.old_size, 11);
        SetCardSharedFile("GRUPPO_4_ROOT.DAT", m_old, 11);
        RemoveUnitPath(m_group + ".TMP");
        // What the card holds, as its own accounting counts it.
        platform::setDeviceCapacity("/sdhc:0", int64_t{1} << 30);
        struct unit_statfs l_card;
        ASSERT_EQ(fsStatfs("/sdhc:0/", &l_card), 0);
        // Used bytes are the blocks in use times the block size.
        const int64_t l_used = (int64_t)(l_card.f_blocks - l_card.f_bfree) * l_card.f_bsize;
        // The side file's copy needs its few bytes too.
        platform::setDeviceCapacity("/sdhc:0", l_used + l_case.room + 4096);
        EXPECT_EQ(CopyComonfiles(), l_case.result);
        platform::setDeviceCapacity("/sdhc:0", -1);
        EXPECT_TRUE(Card(m_group) == (l_case.replaced ? m_new : m_old));
        EXPECT_EQ(Card(m_group + ".inf"),
                  l_case.replaced ? SideFile(m_new, 12) : SideFile(m_old, 11));
    }
}

// Leftover .TMP files of the group file and its side file go whether the group file is copied or
// not, and the card then holds the new pair or the old one.
TEST_F(SharedFileReplacementTest, LeftoverOfAnInterruptedReplacementGoes) {
    for (bool l_gruppo_new : {true, false}) {
        SCOPED_TRACE(l_gruppo_new ? "copied" : "not copied");
        SetCardSharedFile("GRUPPO_4_ROOT.DAT", m_old, 11);
        WriteUnitFile(m_group + ".TMP", "cut");
        WriteUnitFile(m_group + ".inf.TMP", "VER=");
        m_tree->SetIsGruppoNew(l_gruppo_new);
        ASSERT_EQ(CopyComonfiles(), 0);
        EXPECT_FALSE(UnitExists(m_group + ".TMP"));
        EXPECT_FALSE(UnitExists(m_group + ".inf.TMP"));
        EXPECT_TRUE(Card(m_group) == (l_gruppo_new ? m_new : m_old));
        EXPECT_EQ(Card(m_group + ".inf"), l_gruppo_new ? SideFile(m_new, 12) : SideFile(m_old, 11));
    }
}

}  // namespace
