/*
 * Checks the two readers of KEY=VALUE side files, C_BCM_UPGRADE::GetValueInFile and the plain
 * GetInfValue, against one table of contents, so both must parse the same way. Each row is written
 * to "/bd0/side.inf". The output is first filled with junk ("stale" or 'z' bytes), and then both
 * the return and the value are compared, so a failed read must leave the value empty rather than
 * keep the junk. Further tests cover missing and unnamed files, GetInfValue's buffer bound, and
 * how IsExistFile tells files from folders on the FAT medium.
 */
#include "host_fixture.h"

#include <host/C_BCM_UPGRADE.h>
#include <host/file_helpers.h>
#include <host/simulation.h>

#include <cstring>
#include <string>

namespace {

// One row: the file's bytes, the key sought, the expected return (0 found, -1 not found) and the
// value expected afterwards, "" when the key is missing.
struct ReadCase {
    const char* name;
    std::string content;
    const char* key;
    int result;
    const char* value;
};

// A 100000-byte line; the rows expect it to be skipped whole when a line follows it, and to end in
// a missing key when it is the last, unterminated line.
const std::string kLong(100000, 'x');

// The rows set the rules: blanks around key and value are trimmed but inner ones kept, the first
// match wins, keys compare exactly in case, only the first "=" splits, lines without "=" are
// ignored, a leading UTF-8 byte order mark is skipped, and an empty value still counts as found.
// BinaryBytes gives its length, 14, so that the embedded NUL bytes stay in the string.
const ReadCase kReadCases[] = {
    {"Lf", "A=1\nVER=20104\nB=2\n", "VER", 0, "20104"},
    {"Crlf", "A=1\r\nVER=20104\r\nB=2\r\n", "VER", 0, "20104"},
    {"BlanksAroundKeyAndValue", "  VER \t=  2 0 1  \r\n", "VER", 0, "2 0 1"},
    {"FirstMatchWins", "VER=1\nVER=2\n", "VER", 0, "1"},
    {"KeyComparedExactly", "ver=1\nVERSION=3\nVER=2\n", "VER", 0, "2"},
    {"ValueMayHoldEquals", "CD_NAME=a=b\n", "CD_NAME", 0, "a=b"},
    {"LinesWithoutEqualsIgnored", "# comment\nVER\nVER=5\n", "VER", 0, "5"},
    {"NoFinalNewline", "A=1\nVER=7", "VER", 0, "7"},
    {"LeadingByteOrderMark", "\xEF\xBB\xBFVER=8\n", "VER", 0, "8"},
    {"LongLineBeforeKey", "JUNK=" + kLong + "\nVER=9\n", "VER", 0, "9"},
    {"LongLineSkipped", "VER=" + kLong + "\nVER=10\n", "VER", 0, "10"},
    {"LongUnterminatedLine", "A=1\n" + kLong, "VER", -1, ""},
    {"BinaryBytes", std::string("\x01\x02\0\xff=\n\0\0VER=3\n", 14) + "VER=11\n", "VER", 0, "11"},
    {"MissingKey", "A=1\nB=2\n", "VER", -1, ""},
    {"EmptyValueIsRead", "VER=\nVER=3\n", "VER", 0, ""},
    {"BlankValueIsEmpty", "VER = \t\r\n", "VER", 0, ""},
    {"EmptyValueAtEndWithoutNewline", "A=1\nVER=", "VER", 0, ""},
    {"OnlyBlanksAndNewlines", "\n \r\n\t\n", "VER", -1, ""},
    {"EqualsWithoutKey", "=3\n", "VER", -1, ""},
    {"EmptyFile", "", "VER", -1, ""},
};

// Adds the row parameter to HostTest, so each row gets a fresh temporary medium.
class GetValueInFileTest : public HostTest, public ::testing::WithParamInterface<ReadCase> {};

}  // namespace

TEST_P(GetValueInFileTest, ReadsKeyOrFailsCleanly) {
    const ReadCase& c = GetParam();
    // The fixture starts without a manager; createManager is needed before C_BCM_UPGRADE::Instance
    // returns one.
    host::createManager();
    C_BCM_UPGRADE* bcm = C_BCM_UPGRADE::Instance();
    ASSERT_NE(bcm, nullptr);
    std::string path = WriteMedium("side.inf", c.content);

    // Starting from "stale" shows whether a failed read clears the output or leaves the old text.
    CMMString value("stale");
    EXPECT_EQ(bcm->GetValueInFile(CMMString(path.c_str()), CMMString(c.key), value), c.result);
    EXPECT_STREQ(value.GetBuffer(), c.value);

    // Filled with 'z' so that text left behind by a missing or misplaced terminator would show in
    // the comparison.
    char buffer[GETINFVALUE_BUFFER_SIZE];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetInfValue(path.c_str(), c.key, buffer), c.result);
    EXPECT_STREQ(buffer, c.value);
}

// The row's name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Formats, GetValueInFileTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HostTest, GetValueInFileFailsOnMissingOrUnnamedFiles) {
    host::createManager();
    C_BCM_UPGRADE* bcm = C_BCM_UPGRADE::Instance();
    CMMString value("stale");
    // A missing file empties the value as well as failing.
    EXPECT_EQ(bcm->GetValueInFile(CMMString("/bd0/none.inf"), CMMString("VER"), value), -1);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(bcm->GetValueInFile(CMMString(""), CMMString("VER"), value), -1);
    // A path on a device that does not exist fails like a missing file.
    EXPECT_EQ(bcm->GetValueInFile(CMMString("/nodevice/x.inf"), CMMString("VER"), value), -1);
    WriteMedium("a.inf", "VER=1\n");
    // An empty key is refused even though the file exists and holds VER.
    EXPECT_EQ(bcm->GetValueInFile(CMMString("/bd0/a.inf"), CMMString(""), value), -1);
    // The medium is a FAT volume: the name is found in any case.
    EXPECT_EQ(bcm->GetValueInFile(CMMString("/bd0/A.INF"), CMMString("VER"), value), 0);
    EXPECT_STREQ(value.GetBuffer(), "1");
}

// The three-argument form bounds itself by GETINFVALUE_BUFFER_SIZE: the 150-character value comes
// back cut to 100 'v', and the 8 guard bytes from that size on stay 'z'.
TEST_F(HostTest, GetInfValueHonoursTheBufferSize) {
    std::string longValue(150, 'v');
    std::string path = WriteMedium("UpgPlugin.out.inf", "SUBVER=" + longValue + "\n");

    char buffer[GETINFVALUE_BUFFER_SIZE + 8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetInfValue(path.c_str(), "SUBVER", buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(100, 'v'));
    for (size_t i = GETINFVALUE_BUFFER_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z');

    // The four-argument form takes the size: 4 bytes hold "vvv" and the terminator.
    char small[4];
    EXPECT_EQ(GetInfValue(path.c_str(), "SUBVER", small, sizeof small), 0);
    EXPECT_STREQ(small, "vvv");

    // A null buffer or a zero size fails; a null path fails too but still leaves the buffer as an
    // empty string.
    EXPECT_EQ(GetInfValue(path.c_str(), "SUBVER", nullptr), -1);
    EXPECT_EQ(GetInfValue(path.c_str(), "SUBVER", small, 0), -1);
    EXPECT_EQ(GetInfValue(nullptr, "SUBVER", small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(GetInfValue(path.c_str(), nullptr, small), -1);
    EXPECT_EQ(GetInfValue("", "SUBVER", small), -1);
}

// IsExistFile returns 1 for a regular file under any case of its name, and 0 for a missing name, a
// folder or an empty path.
TEST_F(HostTest, IsExistFileSeesFilesOnly) {
    host::createManager();
    C_BCM_UPGRADE* bcm = C_BCM_UPGRADE::Instance();
    WriteMedium("UpgPlugin.out", "x");
    EXPECT_EQ(bcm->IsExistFile(CMMString("/bd0/UpgPlugin.out")), 1);
    EXPECT_EQ(bcm->IsExistFile(CMMString("/bd0/upgplugin.OUT")), 1);
    EXPECT_EQ(bcm->IsExistFile(CMMString("/bd0/missing")), 0);
    EXPECT_EQ(bcm->IsExistFile(CMMString("/bd0")), 0);
    EXPECT_EQ(bcm->IsExistFile(CMMString("")), 0);
}
