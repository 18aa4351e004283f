/*
 * Checks FileCRC and CheckCRCFile against zlib's crc32. FileCRC must return and store either the
 * checksum of the whole file or the all-ones failure value. CheckCRCFile must return 0 only when
 * the CRC key of the file's ".inf" side file names that checksum. Each test writes files onto the
 * medium through HostTest::WriteMedium, computes the expected value in memory with Crc, and
 * compares the two. The large-file test also pulls the medium out through the platform simulation,
 * once before reading and once between two reads through an armed fault, and then makes it present
 * again so that later tests can still read it.
 */
#include "host_fixture.h"

#include <host/file_helpers.h>

#include <zlib.h>

#include <cstdio>
#include <string>

namespace {

// The inner crc32(0L, Z_NULL, 0) gives zlib's initial value, so an empty string yields 0, which
// the empty-file case relies on; the size is cast to uInt, which holds every size used here.
unsigned long Crc(const std::string& bytes) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uInt>(bytes.size()));
}

// The format must take an unsigned long ("%08lx" or "%08lX"); 32 bytes hold any such hex text, and
// snprintf cuts rather than overruns.
std::string Hex(unsigned long value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

TEST_F(HostTest, FileCrcMatchesZlibAndFlagsFailures) {
    // Byte i is i*7+3 cut to a char; because 7 is odd, each run of 256 bytes holds every byte
    // value once, so a part of the file that was skipped or read twice would change the CRC.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    std::string path = WriteMedium("GRUPPO_4_ROOT.DAT", data);

    unsigned long value = 0;
    EXPECT_EQ(FileCRC(path.c_str(), &value), Crc(data));
    EXPECT_EQ(value, Crc(data));

    std::string empty = WriteMedium("empty.bin", "");
    // An empty file is a success with CRC 0, not the failure value.
    EXPECT_EQ(FileCRC(empty.c_str(), &value), 0UL);
    EXPECT_EQ(value, 0UL);

    // Casting -1 gives the largest unsigned long, all bits set, which FileCRC both returns and
    // stores on failure.
    const unsigned long failure = static_cast<unsigned long>(-1);
    value = 0;
    EXPECT_EQ(FileCRC("/bd0/missing.bin", &value), failure);
    EXPECT_EQ(value, failure);
    // A null path, and an empty path with a null output pointer, must both fail rather than crash.
    EXPECT_EQ(FileCRC(nullptr, &value), failure);
    EXPECT_EQ(FileCRC("", nullptr), failure);
}

TEST_F(HostTest, CheckCrcFileComparesWithTheSideFile) {
    const std::string data = "cartography bytes\n";
    const unsigned long crc = Crc(data);
    // A side or file of "-" means that file is not written; the rows show that hex in either case,
    // an optional 0x, blanks around "=" and CRLF are accepted, while a non-hex digit, nine digits,
    // a bare 0x or an empty value are refused.
    struct Case {
        const char* name;
        std::string side;  // content of the side file; "-" for none
        std::string file;  // content of the file; "-" for none
        int result;
    } cases[] = {
        {"lower case", "VER=3\nCRC=" + Hex(crc, "%08lx") + "\n", data, 0},
        {"upper case with 0x", "CRC = 0x" + Hex(crc, "%08lX") + "\r\n", data, 0},
        {"changed file", "CRC=" + Hex(crc, "%08lx") + "\n", data + "!", -1},
        {"missing side file", "-", data, -1},
        {"missing key", "VER=3\n", data, -1},
        {"not hexadecimal", "CRC=12345G78\n", data, -1},
        {"too many digits", "CRC=0" + Hex(crc, "%08lx") + "\n", data, -1},
        {"only 0x", "CRC=0x\n", data, -1},
        {"empty value", "CRC=\n", data, -1},
        {"missing file", "CRC=" + Hex(crc, "%08lx") + "\n", "-", -1},
    };
    // n gives each case its own f<n>.dat and f<n>.dat.inf, so no case reads another's leftovers.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "f" + std::to_string(n++) + ".dat";
        std::string path = "/bd0/" + name;
        if (c.file != "-") WriteMedium(name, c.file);
        if (c.side != "-") WriteMedium(name + ".inf", c.side);
        EXPECT_EQ(CheckCRCFile(path.c_str()), c.result);
    }
    // A null or empty path fails without any side file being looked for.
    EXPECT_EQ(CheckCRCFile(nullptr), -1);
    EXPECT_EQ(CheckCRCFile(""), -1);
}

// The data file is written in lower case and its side file in upper case, ".INF" included; on the
// FAT medium the lookup of the name plus ".inf" must still find it.
TEST_F(HostTest, CheckCrcFileFindsAnUpperCaseSideFileOnFat) {
    const std::string data = "db";
    WriteMedium("db_dwnl_gl.out", data);
    WriteMedium("DB_DWNL_GL.OUT.INF", "CRC=" + Hex(Crc(data), "%08lX") + "\n");
    EXPECT_EQ(CheckCRCFile("/bd0/db_dwnl_gl.out"), 0);
}

// Large files are read in pieces of 1 MiB: sizes around and across the pieces
// give the CRC of the whole file at once; a cut file or a pulled-out medium
// does not pass.
TEST_F(HostTest, CrcOfFilesLargerThanOneReadIsTheWholeFilesCrc) {
    const size_t mib = 1024 * 1024;
    int n = 0;
    // Sizes just below, at and above one 1 MiB read, and one spanning four reads with a 517-byte
    // remainder, cover both piece boundaries and a short last piece.
    for (size_t size : {mib - 1, mib, mib + 1, 3 * mib + 517}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        // Hashing the index keeps the bytes varied within and across pieces, so a piece that was
        // skipped or repeated alters the CRC.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::string name = "big" + std::to_string(n++) + ".bin";
        std::string path = WriteMedium(name, data);
        WriteMedium(name + ".inf", "CRC=" + Hex(Crc(data), "%08lX") + "\n");
        unsigned long value = 0;
        EXPECT_EQ(FileCRC(path.c_str(), &value), Crc(data));
        EXPECT_EQ(value, Crc(data));
        EXPECT_EQ(CheckCRCFile(path.c_str()), 0);

        // The same side file with the file cut by one byte.
        WriteMedium(name, data.substr(0, size - 1));
        // One byte fewer changes the CRC, so the side file written for the full data no longer
        // matches.
        EXPECT_EQ(CheckCRCFile(path.c_str()), -1);
    }

    // 2 MiB + 3 bytes takes three 1 MiB reads, so a fault on the second read falls in the middle
    // of the file.
    std::string data(2 * mib + 3, 'm');
    std::string path = WriteMedium("GRUPPO_4_ROOT.DAT", data);
    WriteMedium("GRUPPO_4_ROOT.DAT.inf", "CRC=" + Hex(Crc(data), "%08lX") + "\n");
    ASSERT_EQ(CheckCRCFile(path.c_str()), 0);
    // With the medium marked absent, FileCRC must both return and store the failure value, and
    // CheckCRCFile fails.
    ASSERT_TRUE(platform::setDevicePresent("/bd0", false));
    unsigned long value = 0;
    EXPECT_EQ(FileCRC(path.c_str(), &value), static_cast<unsigned long>(-1));
    EXPECT_EQ(value, static_cast<unsigned long>(-1));
    EXPECT_EQ(CheckCRCFile(path.c_str()), -1);
    ASSERT_TRUE(platform::setDevicePresent("/bd0", true));

    // Pulled out between two reads of the file: what was read is no checksum.
    int point = platform::armFault(platform::FaultOp::Read, "/bd0/", 2, [](const std::string&) {
        platform::setDevicePresent("/bd0", false);
    });
    EXPECT_EQ(FileCRC(path.c_str(), &value), static_cast<unsigned long>(-1));
    // faultCalls counts the reads that reached the fault point; two shows that the fault fired on
    // the second read, in the middle of the file.
    EXPECT_EQ(platform::faultCalls(point), 2u);
    // Clearing the fault and restoring the medium keeps both from leaking into later tests of the
    // fixture.
    platform::clearFaults();
    ASSERT_TRUE(platform::setDevicePresent("/bd0", true));
}
