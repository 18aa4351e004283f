/*
 * Sizes read from side files under the key of the card's block size.
 */
#include <string>

#include "map_unit_fixture.h"

namespace {

// The syslog is cleared after creation so that messages from plugin start-up cannot satisfy the
// message checks.
class SizesTest : public MapUnitTest {
  protected:
    void SetUp() override {
        MapUnitTest::SetUp();
        m_plugin = CreatePlugin();
        ASSERT_NE(m_plugin, nullptr);
        host::clearSyslog();
    }

    /* A fresh lookup: the block size is found again on the next read. */
    void UseBlockSize(long p_block_size) {
        ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", p_block_size));
        // 0 is the field's value before any lookup, and GetCIDSize sets it again from the device
        // (see the check on m_plugin_partition_block_size). Without this reset, a case would keep
        // the previous case's block size.
        m_plugin->m_plugin_partition_block_size = 0;
    }

    C_MAP_UPG_PLUGIN* m_plugin = nullptr;
};

// A result of 0 means a size key was found. -1 means no usable key, which leaves the value empty.
// message is checked only when it is not null.
struct SizeCase {
    const char* name;
    long block_size;
    const char* content;
    int result;
    const char* value;
    const char* message;
};

// The key follows the block size: CID_SIZE_4 at 4096, CID_SIZE_16 at 16384 and CID_SIZE_32 at
// 32768. Without the block size's key, 32768 falls back to CID_SIZE. 2048 is not managed and reads
// CID_SIZE, giving 300, with a message. A file with no CID_SIZE key at all gives -1.
TEST_F(SizesTest, CountrySizeKeyByBlockSize) {
    const SizeCase l_cases[] = {
        {"4096", 4096, "CID_SIZE_4=100\nCID_SIZE=200\n", 0, "100",
         "GetCIDSize :  of '/bd0/CD_VER.NAV.INF' PartitionBlockSize = 4096, CID_size = '100'"},
        {"32768 with its key", 32768, "CID_SIZE=2000\nCID_SIZE_32=1000\n", 0, "1000", nullptr},
        {"32768 without its key", 32768, "CID_SIZE=2000\n", 0, "2000", nullptr},
        {"16384", 16384, "CID_SIZE_16=7\r\n", 0, "7", nullptr},
        {"2048 not managed", 2048, "CID_SIZE_4=100\nCID_SIZE=300\n", 0, "300",
         "GetCIDSize : SD Block size (2048) not managed!"},
        {"no key", 8192, "VERSION=5\n", -1, "",
         "GetCIDSize : CID_SIZE not present in file (/bd0/CD_VER.NAV.INF)!"},
    };
    for (const SizeCase& l_case : l_cases) {
        WriteUnitFile("/bd0/CD_VER.NAV.INF", l_case.content);
        UseBlockSize(l_case.block_size);
        host::clearSyslog();
        CMMString l_value;
        EXPECT_EQ(m_plugin->GetCIDSize(CMMString("/bd0/CD_VER.NAV.INF"), l_value), l_case.result)
            << l_case.name;
        EXPECT_EQ(Text(l_value), l_case.value) << l_case.name;
        // After a successful lookup the field holds the device's block size, so later reads use it
        // without asking the device again.
        EXPECT_EQ(m_plugin->m_plugin_partition_block_size, l_case.block_size);
        if (l_case.message != nullptr) {
            EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        }
    }
}

// Here the keys are SIZE_nn and SIZE: at 16384, SIZE_16=300 wins over SIZE=1. The missing-key
// message still names CID_SIZE.
TEST_F(SizesTest, OtherFileSizeKeyByBlockSize) {
    const SizeCase l_cases[] = {
        {"16384", 16384, "SIZE=1\nSIZE_16=300\n", 0, "300",
         "GetSize :  of '/bd0/X.inf' PartitionBlockSize = 16384, Size = '300'"},
        {"32768 without its key", 32768, "SIZE=2000\n", 0, "2000", nullptr},
        {"2048 generic key", 2048, "SIZE=5\n", 0, "5",
         "GetSize : SD Block size (2048) not managed!"},
        {"no key", 4096, "OTHER=1\n", -1, "",
         "GetSize : CID_SIZE not present in file (/bd0/X.inf)!"},
    };
    for (const SizeCase& l_case : l_cases) {
        WriteUnitFile("/bd0/X.inf", l_case.content);
        UseBlockSize(l_case.block_size);
        host::clearSyslog();
        CMMString l_value;
        EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/X.inf"), l_value), l_case.result)
            << l_case.name;
        EXPECT_EQ(Text(l_value), l_case.value) << l_case.name;
        if (l_case.message != nullptr) {
            EXPECT_TRUE(SyslogContains(l_case.message)) << l_case.name;
        }
    }
}

TEST_F(SizesTest, BlockSizeUnavailable) {
    WriteUnitFile("/bd0/CD_VER.NAV.INF", "CID_SIZE=1\n");
    // With an empty name for device 5 the lookup fails, the field stays 0 and the read returns -1.
    host::setPermanentDeviceName(5, "");
    CMMString l_value;
    EXPECT_EQ(m_plugin->GetCIDSize(CMMString("/bd0/CD_VER.NAV.INF"), l_value), -1);
    EXPECT_TRUE(SyslogContains("GetCIDSize : GetPartitionBlockSize () == ERROR"));
    EXPECT_TRUE(SyslogContains("GetCIDSize :  m_plugin_partition_block_size == 0!!!"));
    EXPECT_EQ(m_plugin->m_plugin_partition_block_size, 0);

    /* A device that cannot be opened gives -1, which stays. */
    host::setPermanentDeviceName(5, "/nodevice");
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/CD_VER.NAV.INF"), l_value), -1);
    // The unopenable device stores -1. Because only 0 triggers a new lookup, restoring the real
    // device name below still gives -1 with the "== -1" message.
    EXPECT_EQ(m_plugin->m_plugin_partition_block_size, -1);
    host::setPermanentDeviceName(5, "/sdhc:0");
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/CD_VER.NAV.INF"), l_value), -1);
    EXPECT_TRUE(SyslogContains("GetSize :  m_plugin_partition_block_size == -1!!!"));
}

// Side file names are formed by appending _EPC.BIN.inf and _PHONEMES.BIN.inf to the base path.
// When both are missing, the result is 0, two "Missing file name" lines are logged and all three
// outputs are emptied, including the third.
TEST_F(SizesTest, OtherFilesOfACountry) {
    UseBlockSize(16384);
    CMMString l_base("/bd0/DATA/MAPPE/024/024");
    CMMString l_epc("old"), l_phonemes("old"), l_third("old");

    /* Both side files missing: size 0, no error. */
    EXPECT_EQ(m_plugin->GetOtherSize(l_base, l_epc, l_phonemes, l_third), 0);
    EXPECT_EQ(Text(l_epc), "");
    EXPECT_EQ(Text(l_phonemes), "");
    EXPECT_EQ(Text(l_third), "");
    EXPECT_EQ(SyslogCount("Missing file name '/bd0/DATA/MAPPE/024/024_"), 2u);
    long long l_total = -1;
    // Empty size texts count as 0, and the total is assigned rather than added to: it goes from -1
    // to 0.
    m_plugin->ComputeOtherSize(l_total, l_epc, l_phonemes, l_third);
    EXPECT_EQ(l_total, 0);

    WriteUnitFile("/bd0/DATA/MAPPE/024/024_EPC.BIN.inf", "SIZE_16=300\n");
    WriteUnitFile("/bd0/DATA/MAPPE/024/024_PHONEMES.BIN.inf", "SIZE_16=200\n");
    EXPECT_EQ(m_plugin->GetOtherSize(l_base, l_epc, l_phonemes, l_third), 0);
    // The third text is not added: 300 + 200 gives 500 even with "999" passed.
    m_plugin->ComputeOtherSize(l_total, l_epc, l_phonemes, CMMString("999"));
    EXPECT_EQ(l_total, 500);
    EXPECT_TRUE(SyslogContains("(C_MAP_UPG_PLUGIN) ComputeOtherSize() : epc_size=300 "));

    /* Both present without a size key: both lookups fail. */
    WriteUnitFile("/bd0/DATA/MAPPE/024/024_EPC.BIN.inf", "OTHER=1\n");
    WriteUnitFile("/bd0/DATA/MAPPE/024/024_PHONEMES.BIN.inf", "OTHER=1\n");
    // When both side files exist but lack the block size's key, the result is 1 and not -1. Only
    // an empty base path gives -1.
    EXPECT_EQ(m_plugin->GetOtherSize(l_base, l_epc, l_phonemes, l_third), 1);

    CMMString l_empty;
    EXPECT_EQ(m_plugin->GetOtherSize(l_empty, l_epc, l_phonemes, l_third), -1);
    EXPECT_TRUE(
        SyslogContains("[ERROR] - (C_MAP_UPG_PLUGIN) GetOtherSize() : Empty relative path"));
}

// Each text is capped at 4294967295: both "99999999999999999999" and "4294967296" become that
// value. Leading digits are kept ("12abc" gives 12), text with no leading digit gives 0, and each
// call replaces the total.
TEST_F(SizesTest, SizeTextsSaturateAt32Bits) {
    long long l_total = 0;
    m_plugin->ComputeOtherSize(l_total, CMMString("99999999999999999999"), CMMString("4294967296"),
                               CMMString());
    EXPECT_EQ(l_total, 2LL * 4294967295LL);
    m_plugin->ComputeOtherSize(l_total, CMMString("4294967295"), CMMString("12abc"), CMMString());
    EXPECT_EQ(l_total, 4294967295LL + 12);
    m_plugin->ComputeOtherSize(l_total, CMMString("abc"), CMMString(""), CMMString());
    EXPECT_EQ(l_total, 0);
}

// Unlike GetCIDSize, there is no fallback to CID_SIZE here. At block size 0 and at 8192 the size
// becomes 0 and not 1, and the earlier 77 is overwritten.
TEST_F(SizesTest, IconBrandsSize) {
    WriteUnitFile("/bd0/DATA/MAPPE/ICON_BRANDS/ICON_BRANDS", "CID_SIZE_4=4096\nCID_SIZE=1\n");
    /* Before any country size was read the block size is still 0. */
    m_plugin->m_icon_brands_size = 77;
    m_plugin->GetIconBrandsSize();
    EXPECT_EQ(m_plugin->m_icon_brands_size, 0);
    EXPECT_TRUE(SyslogContains("GetIconBrandsSize : SD Block size (0) not managed!"));

    m_plugin->m_plugin_partition_block_size = 4096;
    m_plugin->GetIconBrandsSize();
    EXPECT_EQ(m_plugin->m_icon_brands_size, 4096);

    /* No key of the block size: the value stays empty, so 0, without a message. */
    m_plugin->m_plugin_partition_block_size = 8192;
    host::clearSyslog();
    m_plugin->GetIconBrandsSize();
    EXPECT_EQ(m_plugin->m_icon_brands_size, 0);
    EXPECT_FALSE(SyslogContains("not managed"));
}

}  // namespace
