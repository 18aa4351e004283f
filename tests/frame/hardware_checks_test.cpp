/*
 * Checks the plugin's hardware checks against the simulated board ids. A parameterized table
 * drives CheckHardwareCompatibility: each row sets the ids, then compares the return value,
 * m_hardware_code and m_hardware_description. The description is the row's label followed by the
 * ids. Separate tests cover the family check, which looks at mother board id 1. They also cover
 * passing on the navigation flag and the symbol lookup with its log lines.
 */
#include "services_fixture.h"

#include <platform/symtab.h>

namespace {

/* Written into m_hardware_code first, to see the rows that leave it alone. */
const int UNCHANGED = -777;

// The fields are ordered mb1, db1, mb2, but host::setBoardIds takes mb1, mb2, db1, and the
// description prints MBId2 before DBId1.
struct HardwareCase {
    int mb1;
    int db1;
    int mb2;
    int result;
    int code;
    const char* label;
};

// Rows with db1 9 leave the code untouched and give an empty label; they return 0 only for mb2 in
// 2, 3, 5, 6, 9 and 10. Rows whose mb1 is not 5 all expect -1, even when they set a code and a
// label. The first row's label ends with a space, so its expected description has two spaces
// before the brace.
const HardwareCase HARDWARE_CASES[] = {
    {5, 4, 5, 0, 101, "AUDIO_BT "},
    {5, 4, 6, 0, 102, "AUDIO_BT"},
    {5, 4, 7, -1, 1, "AUDIO_BT"},
    {5, 4, 9, 0, 104, "NAV"},
    {5, 4, 8, -1, 1, "MB (id2) unsupported"},
    {5, 4, -3, -1, 1, "MB (id2) unsupported"},
    {5, 9, 2, 0, UNCHANGED, ""},
    {5, 9, 3, 0, UNCHANGED, ""},
    {5, 9, 5, 0, UNCHANGED, ""},
    {5, 9, 6, 0, UNCHANGED, ""},
    {5, 9, 9, 0, UNCHANGED, ""},
    {5, 9, 10, 0, UNCHANGED, ""},
    {5, 9, 0, -1, UNCHANGED, ""},
    {5, 9, 4, -1, UNCHANGED, ""},
    {5, 9, 11, -1, UNCHANGED, ""},
    {5, 9, 34, -1, UNCHANGED, ""}, /* past the mask: never shifted in */
    {5, 9, -1, -1, UNCHANGED, ""},
    {5, 1, 9, -1, 1, "DB Unsupported"},
    {3, 1, 1, -1, 1, "Proto B: Unsupported"},
    {3, 2, 1, -1, 2, "AUDIO"},
    {3, 1, 2, -1, 3, "AUDIO_BT"},
    {4, 9, 3, -1, 5, "NAV"},
    {0, 4, 9, -1, 1, "MB (id1) Unsupported"},
};

class HardwareTest : public UnitTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareTest, TableRow) {
    const HardwareCase& l_case = GetParam();
    host::setBoardIds(l_case.mb1, l_case.mb2, l_case.db1);
    // The sentinel is written before each call so that rows expecting UNCHANGED prove the method
    // never wrote the code.
    m_plugin->m_hardware_code = UNCHANGED;

    EXPECT_EQ(m_plugin->CheckHardwareCompatibility(), l_case.result);
    EXPECT_EQ(m_plugin->m_hardware_code, l_case.code);
    char l_ids[128];
    // For the row {5, 4, 9, 0, 104, "NAV"} the expected text is "NAV {MBId1= 5; MBId2= 9; DBId1=
    // 4} ", with a trailing space.
    snprintf(l_ids, sizeof(l_ids), " {MBId1= %d; MBId2= %d; DBId1= %d} ", l_case.mb1, l_case.mb2,
             l_case.db1);
    EXPECT_STREQ(m_plugin->m_hardware_description.GetBuffer(),
                 (std::string(l_case.label) + l_ids).c_str());
}

// Each table row becomes its own test instance, named after its index in the table.
INSTANTIATE_TEST_SUITE_P(Table, HardwareTest, ::testing::ValuesIn(HARDWARE_CASES));

using ChecksTest = UnitTest;

TEST_F(ChecksTest, NavigationUnitDescription) {
    host::setBoardIds(5, 9, 4);
    EXPECT_EQ(m_plugin->CheckHardwareCompatibility(), 0);
    EXPECT_STREQ(m_plugin->m_hardware_description.GetBuffer(),
                 "NAV {MBId1= 5; MBId2= 9; DBId1= 4} ");
}

TEST_F(ChecksTest, HardwareFamily) {
    // Only mother board id 1 decides the family here: 5 is authorized and 6 is not, whatever the
    // other two ids are. The log text keeps the spelling "familly".
    host::setBoardIds(5, 1, 1);
    EXPECT_EQ(m_plugin->CheckHardwareFamilly(), 0);
    EXPECT_TRUE(host::syslogContains(
        "(CheckHardwareFamilly) Hw familly mother board id '5' is authorized"));

    host::setBoardIds(6, 9, 4);
    EXPECT_EQ(m_plugin->CheckHardwareFamilly(), -1);
    EXPECT_TRUE(host::syslogContains(
        "(CheckHardwareFamilly) Hw familly mother board id '6' is not authorized"));
}

TEST_F(ChecksTest, NavigationFlagIsPassedOn) {
    // The configured value comes back unchanged, so 7 is returned as 7 and not reduced to a
    // true/false value.
    for (int l_value : {0, 1, 7}) {
        host::setConfigValue("SETUP_FLAG_NAV_ACTIVATED", l_value);
        EXPECT_EQ(m_plugin->IsNavigationFlagActivated(), l_value);
        EXPECT_TRUE(host::syslogContains("(IsNavigationFlagActivated) Navigation flag is set to '" +
                                         std::to_string(l_value) + "'"));
    }
}

TEST_F(ChecksTest, SymbolLookups) {
    // A recognizable non-null value shows whether a failing call wrote the out parameter or not.
    void* const l_untouched = reinterpret_cast<void*>(0x1234);
    void* l_address = l_untouched;

    // A null symbol name fails before any lookup and leaves the address as it was.
    EXPECT_EQ(m_plugin->CheckAndGetSymblolAddress("Volume", nullptr, l_address), -1);
    EXPECT_EQ(l_address, l_untouched);
    EXPECT_TRUE(host::syslogContains("\t*** Instance of Volume symbol is NULL! ***"));
    /* A missing display name is logged as an empty one. */
    EXPECT_EQ(m_plugin->CheckAndGetSymblolAddress(nullptr, nullptr, l_address), -1);
    EXPECT_TRUE(host::syslogContains("\t*** Instance of  symbol is NULL! ***"));

    EXPECT_EQ(m_plugin->CheckAndGetSymblolAddress("Volume", "dosFsVolumeReadOnlySet", l_address),
              0);
    char* l_expected = nullptr;
    // The expected address comes straight from the system symbol table, the same table the plugin
    // is expected to search.
    ASSERT_EQ(symFindByName(sysSymTbl, "dosFsVolumeReadOnlySet", &l_expected, nullptr), 0);
    EXPECT_EQ(l_address, static_cast<void*>(l_expected));
    EXPECT_TRUE(host::syslogContains("\tVolume symbol  : OK"));

    // Once the symbol is hidden, the lookup fails and, unlike the null-name case, the address is
    // set to nullptr.
    platform::hideSymbol("dosFsVolumeReadOnlySet");
    EXPECT_EQ(m_plugin->CheckAndGetSymblolAddress("Volume", "dosFsVolumeReadOnlySet", l_address),
              -1);
    EXPECT_EQ(l_address, nullptr);
    EXPECT_TRUE(host::syslogContains(
        "\t*** Instance of Volume symbol 'dosFsVolumeReadOnlySet' is Missing! ***"));
}

}  // namespace
