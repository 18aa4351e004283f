/*
 * mapupg-mkmedium and its source folder: a source written from a description
 * builds the medium of that description, and bad sources are named.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <medium/medium_source.h>

#include "built_medium_fixture.h"

namespace fs = std::filesystem;

namespace {

class MkMediumTest : public BuiltMediumTest {
  protected:
    std::string Source() const { return (m_root / "source").string(); }

    /* Exit status of the program with these arguments, its output kept in m_root/out.txt. */
    int RunProgram(const std::string& p_arguments) {
        const std::string l_command = std::string(MKMEDIUM_PROGRAM) + " " + p_arguments + " >" +
                                      (m_root / "out.txt").string() + " 2>&1";
        const int l_status = std::system(l_command.c_str());
        return WIFEXITED(l_status) ? WEXITSTATUS(l_status) : -1;
    }

    std::string Output() const { return temp_unit::ReadHostFile(m_root / "out.txt"); }
};

TEST_F(MkMediumTest, SourceFolderBuildsTheMediumOfItsDescription) {
    medium::Medium l_medium = medium::sampleMedium();
    l_medium.countries[2].groupCid = "025";
    l_medium.type = medium::UpgradeType::ModuleCountry;
    medium::writeSource(l_medium, Source());
    const medium::Medium l_loaded = medium::loadSource(Source());
    ASSERT_EQ(l_loaded.countries.size(), 3u);
    EXPECT_EQ(l_loaded.type, medium::UpgradeType::ModuleCountry);
    EXPECT_EQ(l_loaded.countries[2].groupCid, "025");
    EXPECT_EQ(l_loaded.countries[1].name, "ITALIA");
    EXPECT_EQ(l_loaded.countries[1].epcFiles.size(), 1u);
    EXPECT_EQ(l_loaded.gruppo.version, "12");

    ASSERT_EQ(RunProgram("--quiet --source " + Source() + " --output " + MediumFolder()), 0)
        << Output();
    // The medium holds what the description says: a card built from the
    // description is a faithful upgrade from it.
    medium::buildCard(l_medium, CardFolder());
    for (const medium::Difference& l_difference :
         medium::verifyCard(CardFolder(), MediumFolder())) {
        ADD_FAILURE() << medium::describe(l_difference);
    }
    EXPECT_TRUE(fs::is_regular_file(OnMedium("DATA/MAPPE/CD_VER.NAV")));
}

TEST_F(MkMediumTest, SampleSourceAndModuleOption) {
    const std::string l_module = (m_root / "module.so").string();
    temp_unit::WriteHostFile(l_module, "module bytes");
    ASSERT_EQ(RunProgram("--write-sample " + Source() + " --plugin " + l_module + " -o " +
                         MediumFolder()),
              0)
        << Output();
    EXPECT_EQ(temp_unit::ReadHostFile(OnMedium("UpgPlugin.out")), "module bytes");
    EXPECT_NE(Output().find("[100%]"), std::string::npos) << Output();
    EXPECT_NE(Output().find("medium of 3 countries written to"), std::string::npos);
}

/* Sum of the sizes of the regular files under p_folder. */
std::uintmax_t BytesUnder(const fs::path& p_folder) {
    std::uintmax_t l_bytes = 0;
    for (const fs::directory_entry& l_entry : fs::recursive_directory_iterator(p_folder)) {
        if (l_entry.is_regular_file()) {
            l_bytes += l_entry.file_size();
        }
    }
    return l_bytes;
}

/* The benchmarks' media: the size and count asked for, contents that compress
   like map data, the same bytes each time, and a card of older data to upgrade. */
TEST_F(MkMediumTest, SyntheticSourceOfTheAskedSizeAndAnOlderCard) {
    const std::string l_again = (m_root / "again").string();
    ASSERT_EQ(RunProgram("-q --write-synthetic " + Source() + " --countries 3 --size 2M -o " +
                         MediumFolder() + " --older-card " + CardFolder()),
              0)
        << Output();
    const medium::Medium l_loaded = medium::loadSource(Source());
    ASSERT_EQ(l_loaded.countries.size(), 3u);
    EXPECT_EQ(l_loaded.countries[2].cid, "003");
    const double l_bytes = static_cast<double>(BytesUnder(m_root / "source"));
    EXPECT_NEAR(l_bytes, 2.0 * 1024 * 1024, 0.01 * 1024 * 1024);
    std::uintmax_t l_archives = 0;
    for (const medium::Country& l_country : l_loaded.countries) {
        EXPECT_GE(l_country.files.size(), 3u) << l_country.cid;
        EXPECT_EQ(l_country.plainFiles.size(), 2u) << l_country.cid;
        l_archives += fs::file_size(OnMedium(medium::archivePath(l_country)));
    }
    const double l_ratio = l_bytes / static_cast<double>(l_archives);
    EXPECT_GT(l_ratio, 2.0);
    EXPECT_LT(l_ratio, 3.0);

    ASSERT_EQ(RunProgram("-q --write-synthetic " + l_again + " --countries 3 --size 2M"), 0)
        << Output();
    for (const medium::Difference& l_difference : medium::compareFolders(Source(), l_again)) {
        ADD_FAILURE() << medium::describe(l_difference);
    }

    // The older card: every country but the first, one version older.
    EXPECT_FALSE(fs::exists(fs::path(CardFolder()) / "MAPPE/001"));
    EXPECT_TRUE(fs::exists(fs::path(CardFolder()) / "MAPPE/002/OBSOLETE.DAT"));
    EXPECT_FALSE(medium::verifyCard(CardFolder(), MediumFolder()).empty());

    EXPECT_EQ(RunProgram("--write-synthetic " + l_again + " --size 2X"), 2);
    EXPECT_EQ(RunProgram("--write-synthetic " + l_again + " --countries 0"), 2);
}

TEST_F(MkMediumTest, BadSourcesAreNamed) {
    const struct {
        const char* name;
        void (*damage)(const std::string& p_source);
        const char* message;
    } l_cases[] = {
        {"no medium.json",
         [](const std::string& p_source) { fs::remove(p_source + "/medium.json"); },
         "medium.json is missing"},
        {"country without a version",
         [](const std::string& p_source) {
             temp_unit::WriteHostFile(p_source + "/countries/001/country.json",
                                      "{\"cid\": \"001\", \"name\": \"FRANCE\"}");
         },
         "\"version\" is missing"},
        {"not JSON",
         [](const std::string& p_source) {
             temp_unit::WriteHostFile(p_source + "/countries/002/country.json", "cid=002");
         },
         "countries/002/country.json"},
        {"unknown type",
         [](const std::string& p_source) {
             temp_unit::WriteHostFile(p_source + "/medium.json",
                                      "{\"type\": \"DISC\", \"gruppo_version\": 1, "
                                      "\"db_download_version\": 1}");
         },
         "LIST_COUNTRY or MODULE_COUNTRY"},
        {"no group file",
         [](const std::string& p_source) { fs::remove(p_source + "/shared/GRUPPO_4_ROOT.DAT"); },
         "GRUPPO_4_ROOT.DAT is missing"},
    };
    for (const auto& l_case : l_cases) {
        fs::remove_all(Source());
        medium::writeSource(medium::sampleMedium(), Source());
        l_case.damage(Source());
        EXPECT_EQ(RunProgram("-q -s " + Source() + " -o " + MediumFolder()), 1) << l_case.name;
        EXPECT_NE(Output().find(l_case.message), std::string::npos)
            << l_case.name << ": " << Output();
    }
}

TEST_F(MkMediumTest, UsageErrors) {
    EXPECT_EQ(RunProgram("--help"), 0);
    EXPECT_NE(Output().find("--source"), std::string::npos);
    EXPECT_EQ(RunProgram("--output " + MediumFolder()), 2);
    EXPECT_EQ(RunProgram("--source /nonexistent --output " + MediumFolder()), 2);
    EXPECT_NE(Output().find("--source"), std::string::npos) << Output();
    EXPECT_EQ(RunProgram("--source " + Source() + " --unknown"), 2);
}

}  // namespace
