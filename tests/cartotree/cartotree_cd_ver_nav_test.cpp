/*
 * The card's version file "CD_VER.NAV": its six lines, in the cartography
 * directory and in the country's temporary folder, and its failures.
 */
#include <string>

#include <platform/sim.h>

#include "upgrade_unit_fixture.h"

namespace {

// Each test starts with one country, and Update calls UpdateCdVerNavFile on the card root /sdhc:0/
// for country 001.
class CdVerNavTest : public UpgradeUnitTest {
  protected:
    void SetUp() override {
        UpgradeUnitTest::SetUp();
        StartWithOneCountry();
    }

    int Update(const char* p_name) {
        return m_tree->UpdateCdVerNavFile(CMMString("/sdhc:0/"), CMMString(p_name),
                                          CMMString("001"));
    }
};

// The file goes to the card root and, as a copy, into TEMP_001, which the test must make first.
TEST_F(CdVerNavTest, SixLinesInTheCardAndInTheTemporaryFolder) {
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_001");
    ASSERT_EQ(Update("N"), 0);
    const std::string l_expected = CdVerNav("001", "N");
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), l_expected);
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/TEMP_001/CD_VER.NAV")), l_expected);
    /* No earlier file: the failed removal is logged and the file written all the same. */
    EXPECT_TRUE(SyslogContains("UpdateCdVerNavFile() : suppression failed! '/sdhc:0/CD_VER.NAV'"));
    EXPECT_TRUE(SyslogContains("UpdateCdVerNavFile() : CD_NAME = ALPHA"));
}

// With this one version line the written file is 65 bytes.
TEST_F(CdVerNavTest, ExampleFileIsSixtyFiveBytes) {
    m_version_lines = "CID:040,a,b,2,2009,\"D\",\"N\",\"P\"\n";
    WriteUnitFile("/bd0/DATA/MAPPE/CURR_VERS_NAVI.TXT", m_version_lines);
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_040");
    ASSERT_EQ(m_tree->UpdateCdVerNavFile(CMMString("/sdhc:0/"), CMMString("N"), CMMString("040")),
              0);
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")).size(), 65u);
}

// A country the version file does not list fails before the card file is written.
TEST_F(CdVerNavTest, CountryMissingFromTheVersionFileWritesNothing) {
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_003");
    EXPECT_EQ(m_tree->UpdateCdVerNavFile(CMMString("/sdhc:0/"), CMMString("N"), CMMString("003")),
              -1);
    EXPECT_FALSE(UnitExists("/sdhc:0/CD_VER.NAV"));
    EXPECT_TRUE(SyslogContains("UpdateCdVerNavFile() : GetCIDValuesFromDVD failed!"));
}

// A 200-byte file whose removal fails is written over whole: the result equals the fresh file,
// with no tail of the old bytes.
TEST_F(CdVerNavTest, FileThatCouldNotBeRemovedKeepsNoStaleBytes) {
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_001");
    WriteUnitFile("/sdhc:0/CD_VER.NAV", std::string(200, 'x'));
    file_call_hooks::FailRemoval("/CD_VER.NAV");
    ASSERT_EQ(Update("N"), 0);
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")),
              temp_unit::ReadHostFile(HostPath("/sdhc:0/MAPPE/TEMP_001/CD_VER.NAV")));
    EXPECT_EQ(temp_unit::ReadHostFile(HostPath("/sdhc:0/CD_VER.NAV")), CdVerNav("001", "N"));
}

// Without TEMP_001 the copy fails, and the update returns -1.
TEST_F(CdVerNavTest, MissingCopyInTheTemporaryFolderFailsTheFile) {
    /* No temporary folder: the copy cannot be made. */
    EXPECT_EQ(Update("N"), -1);
    EXPECT_TRUE(
        SyslogContains("UpdateCdVerNavFile() : copy  /sdhc:0/CD_VER.NAV in "
                       "'/sdhc:0/MAPPE/TEMP_001/CD_VER.NAV' FAILED"));
}

// The card had free space before; with capacity 0, the 74 bytes to write come back as -1 written
// and the update fails.
TEST_F(CdVerNavTest, ShortWriteFailsTheFile) {
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_001");
    int64_t l_used = platform::freeBytes("/sdhc:0/");
    ASSERT_GT(l_used, 0);
    /* A full card: the six lines cannot be written. */
    platform::setDeviceCapacity("/sdhc:0", 0);
    EXPECT_EQ(Update("N"), -1);
    EXPECT_TRUE(SyslogContains("FAILED *** [74] to write and [-1] written"));
}

}  // namespace
