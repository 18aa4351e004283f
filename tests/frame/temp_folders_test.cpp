/*
 * Tests of the plugin's card and archive services on a temporary unit: removal of old TEMP_
 * folders, reading of the partition block size, choice of a size key by block size, and gzip tar
 * extraction with its cancel call. Each test lays out files in the unit, calls one method of the
 * fixture's m_plugin, then checks the unit's folders, the return value and the lines left in the
 * system log or the console capture. AppendTarEntry and WriteGzip build, on the host, the archive
 * that UnCompress reads.
 */
#include "services_fixture.h"

#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <platform/filecmd.h>

namespace {

using TempFoldersTest = UnitTest;

TEST_F(TempFoldersTest, RemovesOnlyTempFoldersWithTheirContents) {
    // Six folders, each with a nested file; only TEMP_012 and TEMP_031 are expected to go, so the
    // other four pin what does not count: no digits after the prefix, no prefix, a second
    // underscore, and a lower-case prefix.
    for (const char* l_name : {"TEMP_012", "TEMP_031", "TEMP", "031", "TEMP_A_B", "temp_031"}) {
        WriteUnitFile(std::string("/sdhc:0/MAPPE/") + l_name + "/sub/DATA.BIN", "x");
    }
    // A second entry in TEMP_031 shows that a folder holding several entries is still removed
    // whole.
    WriteUnitFile("/sdhc:0/MAPPE/TEMP_031/FILE.TXT", "y");
    CMMString l_base("/sdhc:0/");
    CMMString l_folder("MAPPE/");

    // Both base and folder end in "/", so the paths the plugin logs carry a doubled slash,
    // "/sdhc:0/MAPPE//TEMP_012", which the log checks below match as written.
    EXPECT_EQ(m_plugin->ManageOldTempFolders(l_base, l_folder), 0);

    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_012"));
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_031"));
    for (const char* l_name : {"TEMP", "031", "TEMP_A_B", "temp_031"}) {
        EXPECT_TRUE(UnitExists(std::string("/sdhc:0/MAPPE/") + l_name + "/sub/DATA.BIN")) << l_name;
    }
    // The shared prefix "TEMP_0" matches the delete line of both TEMP_012 and TEMP_031, hence a
    // count of 2.
    EXPECT_EQ(SyslogCount("<< ManageOldTempFolders >> Delete the following temp Dir  "
                          "'/sdhc:0/MAPPE//TEMP_0"),
              2u);
    // Entry is logged under the map plugin's tag and exit under the interface's tag, so both
    // classes take part in one call.
    EXPECT_TRUE(host::syslogContains("(C_MAP_UPG_PLUGIN) << ManageOldTempFolders + >>"));
    EXPECT_TRUE(host::syslogContains("(C_PLUGIN_Interface) << ManageOldTempFolders - >>"));
    /* The card is given back read-only. */
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

TEST_F(TempFoldersTest, WildcardNamedFolderIsLeftAloneAndMatchesNothing) {
    for (const char* l_name : {"TEMP_A_B", "temp_031", "TEMP_012"}) {
        WriteUnitFile(std::string("/sdhc:0/MAPPE/") + l_name + "/DATA.BIN", "x");
    }
    /* The card refuses such a name; a folder of the host can still hold one. */
    std::string l_host = platform::hostPath("/sdhc:0/MAPPE") + "/TEMP_*";
    // Made through the host path with mkdir, since the card's own file calls would not create this
    // name.
    ASSERT_EQ(mkdir(l_host.c_str(), 0777), 0);
    CMMString l_base("/sdhc:0/");
    CMMString l_folder("MAPPE/");

    EXPECT_EQ(m_plugin->ManageOldTempFolders(l_base, l_folder), 0);

    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_012"));
    for (const char* l_name : {"TEMP_A_B", "temp_031"}) {
        EXPECT_TRUE(UnitExists(std::string("/sdhc:0/MAPPE/") + l_name + "/DATA.BIN")) << l_name;
    }
    struct stat l_status;
    // A stat result of 0 shows the wildcard folder still exists after the call.
    EXPECT_EQ(stat(l_host.c_str(), &l_status), 0);
    EXPECT_TRUE(
        host::syslogContains("Name holds a wildcard, left in place "
                             "'/sdhc:0/MAPPE//TEMP_*'"));
}

// The base itself contains "TEMP_X", yet "031" below it stays: only the names of the entries
// inside the folder are matched, not the path above them.
TEST_F(TempFoldersTest, UnderscoreOfAnUpperFolderDoesNotCount) {
    WriteUnitFile("/sdhc:0/TEMP_X/MAPPE/031/DATA.BIN", "x");
    CMMString l_base("/sdhc:0/TEMP_X/");
    CMMString l_folder("MAPPE");
    EXPECT_EQ(m_plugin->ManageOldTempFolders(l_base, l_folder), 0);
    EXPECT_TRUE(UnitExists("/sdhc:0/TEMP_X/MAPPE/031/DATA.BIN"));
}

TEST_F(TempFoldersTest, WithoutVolumeFunctionStillRemoves) {
    MakeUnitDir("/sdhc:0/MAPPE/TEMP_012");
    // With the read-only setter hidden, the call returns -1, but the folder is still removed and
    // the card is left writable.
    platform::hideSymbol("dosFsVolumeReadOnlySet");
    CMMString l_base("/sdhc:0/");
    CMMString l_folder("MAPPE/");

    EXPECT_EQ(m_plugin->ManageOldTempFolders(l_base, l_folder), -1);
    EXPECT_FALSE(UnitExists("/sdhc:0/MAPPE/TEMP_012"));
    EXPECT_FALSE(platform::isDeviceReadOnly("/sdhc:0"));
}

// A folder that cannot be opened yields 0, an error line, and the usual exit line.
TEST_F(TempFoldersTest, MissingFolderIsNotAnError) {
    CMMString l_base("/sdhc:0/");
    CMMString l_folder("NOWHERE/");
    EXPECT_EQ(m_plugin->ManageOldTempFolders(l_base, l_folder), 0);
    EXPECT_TRUE(
        host::syslogContains("(C_PLUGIN_Interface) << ManageOldTempFolders >> Not able to open "
                             "folder /sdhc:0/NOWHERE/"));
    EXPECT_TRUE(host::syslogContains("(C_PLUGIN_Interface) << ManageOldTempFolders - >>"));
}

TEST_F(TempFoldersTest, PartitionBlockSize) {
    // The unit's card starts at 4096; after the block size is changed, the next call returns
    // 32768, so each call reads the device anew.
    EXPECT_EQ(m_plugin->GetPartitionBlockSize(CMMString("/sdhc:0")), 4096);
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", 32768));
    EXPECT_EQ(m_plugin->GetPartitionBlockSize(CMMString("/sdhc:0")), 32768);

    // A path that cannot be opened gives -1 and an error line on the console, not in the system
    // log.
    EXPECT_EQ(m_plugin->GetPartitionBlockSize(CMMString("/sdhc:0/missing")), -1);
    EXPECT_TRUE(ConsoleContains("(GetSDBlockSize) ERROR : open ('/sdhc:0/missing')"));
}

// One case: the card's block size, the expected return of GetSize, and the size expected
// afterwards (-1.0 when the call fails and leaves it alone).
struct SizeCase {
    long block_size;
    int result;
    double size;
};

class GetSizeTest : public UnitTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(GetSizeTest, KeyFollowsBlockSize) {
    const SizeCase& l_case = GetParam();
    // Keys are suffixed with the block size in KiB: 4096 selects SIZE_4 (4.5), 32768 selects
    // SIZE_32 (32.25); the bare SIZE=1 is never picked, and 2048 has no key, so the call fails.
    WriteUnitFile("/bd0/DATA/MAPPE/001.inf",
                  "SIZE_4=4.5\nSIZE_8=8\nSIZE_16=16\nSIZE_32=32.25\nSIZE=1\n");
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", l_case.block_size));
    double l_size = -1.0;

    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/DATA/MAPPE/001.inf"), CMMString("SIZE"), l_size),
              l_case.result);
    EXPECT_EQ(l_size, l_case.size);
    // Whatever block size GetSize reads is stored in the plugin, success or not.
    EXPECT_EQ(m_plugin->m_plugin_partition_block_size, l_case.block_size);
    if (l_case.result == -1) {
        EXPECT_TRUE(host::syslogContains("\t*** GetCIDSize : SD Block size (" +
                                         std::to_string(l_case.block_size) + ") not managed! ***"));
    }
}

// For example, SizeCase{2048, -1, -1.0}: 2048 matches no managed size, so GetSize returns -1, logs
// "not managed", and l_size keeps its starting -1.0.
INSTANTIATE_TEST_SUITE_P(BlockSizes, GetSizeTest,
                         ::testing::Values(SizeCase{4096, 0, 4.5}, SizeCase{8192, 0, 8.0},
                                           SizeCase{16384, 0, 16.0}, SizeCase{32768, 0, 32.25},
                                           SizeCase{2048, -1, -1.0}));

TEST_F(TempFoldersTest, GetSizeFailures) {
    WriteUnitFile("/bd0/DATA/MAPPE/001.inf", "SIZE_4=4\n");
    double l_size = -1.0;

    /* A key missing for this block size leaves the size alone. */
    ASSERT_TRUE(platform::setDeviceBlockSize("/sdhc:0", 8192));
    // 8192 selects SIZE_8, which the file lacks: -1 and an untouched size.
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/DATA/MAPPE/001.inf"), CMMString("SIZE"), l_size),
              -1);
    EXPECT_EQ(l_size, -1.0);

    /* No card device name: the block size cannot be had. */
    m_plugin->m_plugin_partition_block_size = 0;
    // With the stored block size zeroed and the device name emptied, the call must look the block
    // size up, and that lookup fails.
    host::setPermanentDeviceName(5, "");
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/DATA/MAPPE/001.inf"), CMMString("SIZE"), l_size),
              -1);
    EXPECT_TRUE(host::syslogContains("***\tGetSize : GetPartitionBlockSize () == ERROR ***"));

    /* A card that cannot be opened has no block size: a failure, and the size stays. */
    host::setPermanentDeviceName(5, "/nodevice");
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/DATA/MAPPE/001.inf"), CMMString("SIZE"), l_size),
              -1);
    EXPECT_EQ(l_size, -1.0);
    // A failed lookup is stored as -1 in the plugin, not left at 0.
    EXPECT_EQ(m_plugin->m_plugin_partition_block_size, -1);

    /* Without a manager the key cannot be read: a failure, never a crash. */
    l_size = -1.0;
    // A valid block size is put back so that the missing manager is the only cause of the failure.
    m_plugin->m_plugin_partition_block_size = 4096;
    m_plugin->m_bcm = nullptr;
    EXPECT_EQ(m_plugin->GetSize(CMMString("/bd0/DATA/MAPPE/001.inf"), CMMString("SIZE"), l_size),
              -1);
    EXPECT_EQ(l_size, -1.0);
}

/* One ustar record: a header and the data padded to 512 bytes. */
void AppendTarEntry(std::string& p_tar, const std::string& p_name, const std::string& p_data,
                    char p_type) {
    // A ustar header: name at 0, mode at 100, uid at 108, gid at 116, size at 124, mtime at 136,
    // type at 156, magic at 257 and version at 263; unused bytes stay zero.
    char l_header[512];
    memset(l_header, 0, sizeof(l_header));
    snprintf(l_header, 100, "%s", p_name.c_str());
    // Directories ('5') get mode 0755, regular files 0644.
    snprintf(l_header + 100, 8, "%07o", p_type == '5' ? 0755 : 0644);
    snprintf(l_header + 108, 8, "%07o", 0);
    snprintf(l_header + 116, 8, "%07o", 0);
    // Eleven octal digits; for a 600-byte entry, 600 = 1*512 + 1*64 + 3*8, written as
    // "00000001130".
    snprintf(l_header + 124, 12, "%011o", static_cast<unsigned>(p_data.size()));
    snprintf(l_header + 136, 12, "%011o", 0);
    l_header[156] = p_type;
    memcpy(l_header + 257, "ustar", 6);
    memcpy(l_header + 263, "00", 2);
    // The checksum is the byte sum of the header with its own 8-byte field counted as spaces, so
    // the field is blanked before summing.
    memset(l_header + 148, ' ', 8);
    unsigned l_sum = 0;
    for (unsigned char l_byte : l_header) l_sum += l_byte;
    // Six octal digits, then the NUL that snprintf writes at 154, then a space at 155.
    snprintf(l_header + 148, 8, "%06o", l_sum);
    l_header[155] = ' ';
    p_tar.append(l_header, sizeof(l_header));
    p_tar += p_data;
    // Data is padded to a 512-byte boundary: 600 bytes take 424 zero bytes (1024 in all), while
    // empty data takes none, because (512 - 0) % 512 is 0.
    p_tar.append((512 - p_data.size() % 512) % 512, '\0');
}

void WriteGzip(const std::string& p_host_path, const std::string& p_content) {
    // gzwrite returns the count of uncompressed bytes taken, so it must equal the content size;
    // the ASSERTs stop this helper early on failure.
    gzFile l_file = gzopen(p_host_path.c_str(), "wb");
    ASSERT_NE(l_file, nullptr);
    ASSERT_EQ(gzwrite(l_file, p_content.data(), static_cast<unsigned>(p_content.size())),
              static_cast<int>(p_content.size()));
    gzclose(l_file);
}

TEST_F(TempFoldersTest, UnCompressExtractsIntoThePrefix) {
    std::string l_tar;
    AppendTarEntry(l_tar, "040/", "", '5');
    AppendTarEntry(l_tar, "040/A.DAT", std::string(600, 'a'), '0');
    AppendTarEntry(l_tar, "040/B.DAT", "", '0');
    // Two zero blocks end the archive.
    l_tar.append(1024, '\0');
    MakeUnitDir("/bd0/DATA/MAPPE");
    MakeUnitDir("/sdhc:0/MAPPE");
    WriteGzip(HostPath("/bd0/DATA/MAPPE/040.BIN"), l_tar);

    // Entry names are appended to the prefix: "/sdhc:0/MAPPE/TEMP_" plus "040/A.DAT" gives the
    // TEMP_040/A.DAT checked below.
    EXPECT_EQ(m_plugin->UnCompress(CMMString("/bd0/DATA/MAPPE/040.BIN"),
                                   CMMString("/sdhc:0/MAPPE/TEMP_")),
              0);
    EXPECT_EQ(std::filesystem::file_size(HostPath("/sdhc:0/MAPPE/TEMP_040/A.DAT")), 600u);
    // A zero-length entry still produces a file.
    EXPECT_EQ(std::filesystem::file_size(HostPath("/sdhc:0/MAPPE/TEMP_040/B.DAT")), 0u);
    EXPECT_TRUE(ConsoleContains("(UnCompress ('/bd0/DATA/MAPPE/040.BIN', '/sdhc:0/MAPPE/TEMP_')"));
    EXPECT_TRUE(ConsoleContains("(UnCompress '/bd0/DATA/MAPPE/040.BIN'): Done."));
}

TEST_F(TempFoldersTest, UnCompressReportsAFailure) {
    // The archive 041.BIN was never written, so extraction fails with -1 and an ERROR line.
    EXPECT_EQ(m_plugin->UnCompress(CMMString("/bd0/DATA/MAPPE/041.BIN"),
                                   CMMString("/sdhc:0/MAPPE/TEMP_")),
              -1);
    EXPECT_TRUE(ConsoleContains("(UnCompress '/bd0/DATA/MAPPE/041.BIN'): ERROR."));
}

TEST_F(TempFoldersTest, CancelWithoutExtraction) {
    // Static call; with no extraction running it still returns 0 and logs both lines.
    EXPECT_EQ(C_UPG_PLUGIN_Interface::CancelUnCompress(), 0);
    EXPECT_TRUE(ConsoleContains("(CancelUnCompress ()"));
    EXPECT_TRUE(ConsoleContains("(CancelUnCompress): Done."));
}

}  // namespace
