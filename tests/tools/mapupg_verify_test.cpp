/*
 * mapupg's check of the card agrees with the unit on media that the plugin
 * upgrades correctly though they are not written as mapupg-mkmedium writes
 * them, and mapupg refuses folders that overlap before it writes anything.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tar_writer.h"
#include "temp_folder.h"

#include <medium/medium_builder.h>

namespace {

namespace fs = std::filesystem;
using program_runner::Outcome;

std::string CrcText(const std::string& p_bytes) {
    char l_text[16];
    std::snprintf(l_text, sizeof l_text, "%08lX",
                  crc32(0L, reinterpret_cast<const Bytef*>(p_bytes.data()),
                        static_cast<uInt>(p_bytes.size())));
    return l_text;
}

void WriteFile(const fs::path& p_path, const std::string& p_bytes) {
    fs::create_directories(p_path.parent_path());
    std::FILE* l_file = std::fopen(p_path.c_str(), "wb");
    ASSERT_NE(nullptr, l_file) << p_path;
    std::fwrite(p_bytes.data(), 1, p_bytes.size(), l_file);
    std::fclose(l_file);
}

/* The sample medium with the module, and a card of older data, in a folder of the test's own. */
class MapupgVerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.Make("mapupg_verify"));
        m_root = m_temp.Path();
        m_medium = medium::sampleMedium();
        m_medium.pluginModule = UPGPLUGIN_MODULE_PATH;
        medium::buildMedium(m_medium, Path("medium"));
        fs::create_directories(m_root / "card");
        medium::buildCard(medium::olderInstallation(m_medium), Path("card"));
    }

    Outcome Mapupg(const std::vector<std::string>& p_arguments) {
        return program_runner::Run(MAPUPG_PATH, p_arguments, m_root);
    }

    Outcome RunUpgrade() {
        return Mapupg(
            {"run", "--medium", Path("medium"), "--card", Path("card"), "--tick-us", "20"});
    }

    Outcome Verify() {
        return Mapupg({"verify", "--medium", Path("medium"), "--card", Path("card")});
    }

    std::string Path(const std::string& p_relative) const { return (m_root / p_relative).string(); }

    TempFolder m_temp;
    fs::path m_root;
    medium::Medium m_medium;
};

/* Country 002's archive written with backslashes and without folder entries, and side files
   named in other cases than the descriptors give them: the unit installs it all. */
TEST_F(MapupgVerifyTest, AcceptsAnUpgradeOfBackslashNamesAndMixedCaseSideFiles) {
    tarw::Writer l_archive;
    for (const medium::FileSpec& l_file : m_medium.countries[1].files) {
        std::string l_name = "002/" + l_file.name;
        for (char& l_c : l_name) {
            l_c = l_c == '/' ? '\\' : l_c;
        }
        l_archive.file(l_name, l_file.content);
    }
    const std::string l_bytes = tarw::gzip(l_archive.finish());
    const fs::path l_folder = m_root / "medium/DATA/MAPPE/002";
    WriteFile(l_folder / "002.BIN", l_bytes);
    medium::setKey((l_folder / "002.BIN.inf").string(), "CRC", CrcText(l_bytes));
    fs::rename(l_folder / "002.BIN.inf", l_folder / "002.bin.INF");
    fs::rename(l_folder / "CD_VER.NAV.INF", l_folder / "Cd_Ver.Nav.Inf");
    fs::rename(m_root / "medium/DATA/MAPPE/GRUPPO_4_ROOT.DAT.inf",
               m_root / "medium/DATA/MAPPE/gruppo_4_root.dat.INF");

    Outcome l_run = RunUpgrade();
    EXPECT_EQ(0, l_run.status) << l_run.out << l_run.err;
    EXPECT_TRUE(fs::is_regular_file(m_root / "card/MAPPE/002/INDEX/NAMES.IDX"));
    Outcome l_verify = Verify();
    EXPECT_EQ(0, l_verify.status) << l_verify.out << l_verify.err;
}

/* The card's group file of the medium's version, other bytes that pass its own checksum: the
   unit keeps it, and so does the check. */
TEST_F(MapupgVerifyTest, AcceptsASharedFileOfTheSameVersionThatTheUnitKeeps) {
    const std::string l_own = "GRUPPO 4 ROOT, release 12, as the card has it\n";
    WriteFile(m_root / "card/GRUPPO_4_ROOT.DAT", l_own);
    medium::setKey(Path("card/GRUPPO_4_ROOT.DAT.inf"), "VER", m_medium.gruppo.version);
    medium::setKey(Path("card/GRUPPO_4_ROOT.DAT.inf"), "CRC", CrcText(l_own));

    Outcome l_run = RunUpgrade();
    EXPECT_EQ(0, l_run.status) << l_run.out << l_run.err;
    EXPECT_EQ(l_own, program_runner::ReadAll(m_root / "card/GRUPPO_4_ROOT.DAT"));
    Outcome l_verify = Verify();
    EXPECT_EQ(0, l_verify.status) << l_verify.out << l_verify.err;
}

/* Folders that overlap, however written: exit status 2, the two named, nothing written. */
TEST_F(MapupgVerifyTest, FoldersThatOverlapAreRefusedBeforeAnythingIsWritten) {
    fs::create_directories(m_root / "medium/card");
    fs::create_symlink(m_root / "medium", m_root / "medium_link");
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } l_cases[] = {
        {{"run", "--medium", "medium", "--card", "medium_link/card/"},
         "--card 'medium_link/card/' lies inside --medium 'medium'"},
        {{"run", "--medium", "medium/", "--card", "medium_link"}, "are the same folder"},
        {{"run", "--medium", "card/..", "--card", "card"},
         "--card 'card' lies inside --medium 'card/..'"},
        {{"check", "--medium", "medium", "--card", "card", "--unit", "card/"},
         "--card 'card' and --unit 'card/' are the same folder"},
        {{"run", "--medium", "medium", "--card", "card", "--unit", "medium/unit"},
         "--unit 'medium/unit' lies inside --medium 'medium'"},
        {{"verify", "--medium", "medium", "--card", "medium/card"},
         "--card 'medium/card' lies inside --medium 'medium'"},
        {{"demo", "--keep", "."}, "is not an empty folder"},
    };
    for (const auto& l_case : l_cases) {
        Outcome l_outcome = Mapupg(l_case.arguments);
        EXPECT_EQ(2, l_outcome.status) << l_case.arguments[3] << l_outcome.out << l_outcome.err;
        EXPECT_NE(std::string::npos, l_outcome.err.find(l_case.message))
            << l_case.message << ": " << l_outcome.err;
    }
    EXPECT_TRUE(fs::is_empty(m_root / "medium/card"));
    EXPECT_FALSE(fs::exists(m_root / "medium/card.unit"));
    EXPECT_FALSE(fs::exists(m_root / "medium/unit"));
    EXPECT_FALSE(fs::exists(m_root / "card.unit"));
}

}  // namespace
