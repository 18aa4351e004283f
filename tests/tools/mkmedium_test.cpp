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
    // The source folder the tests write descriptions into and hand to the program.
    std::string Source() const { return (m_root / "source").string(); }

    /* Exit status of the program with these arguments, its output kept in m_root/out.txt. */
    int RunProgram(const std::string& p_arguments) {
        // Standard output and error both go to out.txt, overwritten on each run, so Output only
        // ever holds the last run.
        const std::string l_command = std::string(MKMEDIUM_PROGRAM) + " " + p_arguments + " >" +
                                      (m_root / "out.txt").string() + " 2>&1";
        const int l_status = std::system(l_command.c_str());
        // A program ended by a signal gives -1, which no exit status from 0 to 255 can equal.
        return WIFEXITED(l_status) ? WEXITSTATUS(l_status) : -1;
    }

    std::string Output() const { return temp_unit::ReadHostFile(m_root / "out.txt"); }
};

TEST_F(MkMediumTest, SourceFolderBuildsTheMediumOfItsDescription) {
    medium::Medium l_medium = medium::sampleMedium();
    // A group CID and type other than the sample's, so the round trip below shows both are written
    // and read back.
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

    // The program's medium is then checked against a card built from the in-memory description;
    // verifyCard returning no difference means the program built what the description says.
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
    // --write-sample writes the sample source before building, and --plugin puts the given
    // module's bytes on the medium as UpgPlugin.out.
    ASSERT_EQ(RunProgram("--write-sample " + Source() + " --plugin " + l_module + " -o " +
                         MediumFolder()),
              0)
        << Output();
    EXPECT_EQ(temp_unit::ReadHostFile(OnMedium("UpgPlugin.out")), "module bytes");
    // Without --quiet the program prints its progress, ending at [100%], and a summary naming the
    // country count.
    EXPECT_NE(Output().find("[100%]"), std::string::npos) << Output();
    EXPECT_NE(Output().find("medium of 3 countries written to"), std::string::npos);
}

/* Sum of the sizes of the regular files under p_folder. */
std::uintmax_t BytesUnder(const fs::path& p_folder) {
    // Only regular files count, so folders and their block use are left out.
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
    // One run writes a synthetic source of three countries and 2M, builds the medium from it and
    // writes an older card.
    ASSERT_EQ(RunProgram("-q --write-synthetic " + Source() + " --countries 3 --size 2M -o " +
                         MediumFolder() + " --older-card " + CardFolder()),
              0)
        << Output();
    const medium::Medium l_loaded = medium::loadSource(Source());
    ASSERT_EQ(l_loaded.countries.size(), 3u);
    EXPECT_EQ(l_loaded.countries[2].cid, "003");
    const double l_bytes = static_cast<double>(BytesUnder(m_root / "source"));
    // The source must come to 2 MiB within 1%, that is within about 10486 bytes of 2097152.
    EXPECT_NEAR(l_bytes, 2.0 * 1024 * 1024, 0.01 * 1024 * 1024);
    std::uintmax_t l_archives = 0;
    for (const medium::Country& l_country : l_loaded.countries) {
        EXPECT_GE(l_country.files.size(), 3u) << l_country.cid;
        EXPECT_EQ(l_country.plainFiles.size(), 2u) << l_country.cid;
        l_archives += fs::file_size(OnMedium(medium::archivePath(l_country)));
    }
    // Source bytes over archive bytes, e.g. 2 MiB of source in 0.8 MiB of archives gives 2.5,
    // which passes; 2 or less or 3 or more fails.
    const double l_ratio = l_bytes / static_cast<double>(l_archives);
    EXPECT_GT(l_ratio, 2.0);
    EXPECT_LT(l_ratio, 3.0);

    // A second run with the same arguments into another folder; compareFolders finding no
    // difference shows the synthetic source is the same bytes each time.
    ASSERT_EQ(RunProgram("-q --write-synthetic " + l_again + " --countries 3 --size 2M"), 0)
        << Output();
    for (const medium::Difference& l_difference : medium::compareFolders(Source(), l_again)) {
        ADD_FAILURE() << medium::describe(l_difference);
    }

    // The older card: every country but the first, one version older.
    EXPECT_FALSE(fs::exists(fs::path(CardFolder()) / "MAPPE/001"));
    EXPECT_TRUE(fs::exists(fs::path(CardFolder()) / "MAPPE/002/OBSOLETE.DAT"));
    EXPECT_FALSE(medium::verifyCard(CardFolder(), MediumFolder()).empty());

    // An unknown size suffix and zero countries are usage errors, exit status 2.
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
    // Each case starts from a fresh sample source and damages one thing; a bad source ends with
    // status 1, unlike the usage errors' 2, and the message must name the fault.
    for (const auto& l_case : l_cases) {
        fs::remove_all(Source());
        medium::writeSource(medium::sampleMedium(), Source());
        l_case.damage(Source());
        EXPECT_EQ(RunProgram("-q -s " + Source() + " -o " + MediumFolder()), 1) << l_case.name;
        EXPECT_NE(Output().find(l_case.message), std::string::npos)
            << l_case.name << ": " << Output();
    }
}

/* Without --plugin the medium carries the module built beside the program, not a stand-in. */
TEST_F(MkMediumTest, TheBuiltModuleGoesOnTheMedium) {
    ASSERT_EQ(RunProgram("-q --write-sample " + Source() + " -o " + MediumFolder()), 0) << Output();
    // With no --plugin the medium's module has the same bytes as the module built with the
    // program.
    EXPECT_EQ(temp_unit::ReadHostFile(OnMedium("UpgPlugin.out")),
              temp_unit::ReadHostFile(UPGPLUGIN_MODULE_PATH));
    EXPECT_EQ(RunProgram("--version"), 0);
    EXPECT_NE(Output().find("mapupg-mkmedium "), std::string::npos) << Output();
    // The module is asked its version as the unit's manager asks it.
    EXPECT_NE(Output().find(fs::path(UPGPLUGIN_MODULE_PATH).filename().string() +
                            " (plugin version 100, interface 6)"),
              std::string::npos)
        << Output();
}

/* A module given inside the output folder, rebuilt with --force, is not emptied by its own copy. */
TEST_F(MkMediumTest, ForceWritesIntoAFolderThatIsNotEmpty) {
    medium::writeSource(medium::sampleMedium(), Source());
    const std::string l_module = OnMedium("UpgPlugin.out");
    temp_unit::WriteHostFile(l_module, "module bytes");
    // The module already in the output folder makes it non-empty, so without --force the run stops
    // with status 2 before DATA is written.
    EXPECT_EQ(RunProgram("-q -s " + Source() + " -o " + MediumFolder() + " -p " + l_module), 2);
    EXPECT_NE(Output().find("--output: '" + MediumFolder() + "' is not an empty folder"),
              std::string::npos)
        << Output();
    EXPECT_FALSE(fs::exists(OnMedium("DATA")));
    // With --force the build goes ahead, and the module given from inside the output folder keeps
    // its bytes.
    ASSERT_EQ(
        RunProgram("-q -s " + Source() + " -o " + MediumFolder() + " -p " + l_module + " --force"),
        0)
        << Output();
    EXPECT_EQ(temp_unit::ReadHostFile(l_module), "module bytes");
    EXPECT_TRUE(fs::is_regular_file(OnMedium("DATA/MAPPE/DESCRI.DAT")));
}

/* Source, output and older card apart, however they are written; nothing is written otherwise. */
TEST_F(MkMediumTest, FoldersThatOverlapAreRefused) {
    medium::writeSource(medium::sampleMedium(), Source());
    // link points at the source folder, so "-o link" names the same folder by another path.
    fs::create_symlink(Source(), m_root / "link");
    const std::string l_out = (m_root / "out").string();
    const struct {
        const char* arguments;
        const char* message;
    } l_cases[] = {
        {"-s source -o source/medium", "--output 'source/medium' lies inside --source 'source'"},
        {"-s source/ -o link", "are the same folder"},
        {"-s source -o link/medium/", "--output 'link/medium/' lies inside --source 'source'"},
        {"-s source -o out/ --older-card out/card",
         "--older-card 'out/card' lies inside --output 'out/'"},
        {"--write-sample out/sample -o out", "--write-sample 'out/sample' lies inside --output"},
        {"-s source -o out/../source/medium", "--output 'out/../source/medium' lies inside"},
    };
    for (const auto& l_case : l_cases) {
        // Run from m_root with relative paths, so the messages quote each path as it was given.
        const std::string l_command = "cd " + m_root.string() + " && " + MKMEDIUM_PROGRAM + " -q " +
                                      l_case.arguments + " >out.txt 2>&1";
        const int l_status = std::system(l_command.c_str());
        EXPECT_EQ(WIFEXITED(l_status) ? WEXITSTATUS(l_status) : -1, 2) << l_case.arguments;
        EXPECT_NE(Output().find(l_case.message), std::string::npos)
            << l_case.arguments << ": " << Output();
        // Neither the output folder nor a medium inside the source may appear for any refused
        // case.
        EXPECT_FALSE(fs::exists(l_out)) << l_case.arguments;
        EXPECT_FALSE(fs::exists(m_root / "source/medium")) << l_case.arguments;
    }
}

/* What builds but is likely a mistake is told on standard error; the medium is still built. */
TEST_F(MkMediumTest, LikelyMistakesOfTheSourceAreWarned) {
    const struct {
        const char* name;
        // describe changes the description before the source is written, edit rewrites one of its
        // files after; either may be null.
        void (*describe)(medium::Medium& p_medium); /* before the source is written */
        void (*edit)(const std::string& p_source);  /* after */
        const char* warning;
    } l_cases[] = {
        {"unknown key of medium.json", nullptr,
         [](const std::string& p_source) {
             // The key plugin_versoin is misspelled on purpose: a key the reader does not know
             // must only be warned about.
             temp_unit::WriteHostFile(p_source + "/medium.json",
                                      "{\"gruppo_version\": 12, \"db_download_version\": 7, "
                                      "\"plugin_versoin\": 101}");
         },
         "medium.json: unknown key \"plugin_versoin\" is not used"},
        {"unknown key of country.json", nullptr,
         [](const std::string& p_source) {
             temp_unit::WriteHostFile(
                 p_source + "/countries/002/country.json",
                 "{\"cid\": \"002\", \"name\": \"ITALIA\", \"version\": 2, \"release\": 0, "
                 "\"quarter\": 1, \"year\": 2026, \"date\": \"01/2026\", \"provider\": \"P\", "
                 "\"groupcid\": \"002\"}");
         },
         "countries/002/country.json: unknown key \"groupcid\" is not used"},
        {"group_cid of another country",
         [](medium::Medium& p_medium) { p_medium.countries[2].groupCid = "025"; }, nullptr,
         "\"group_cid\" 025 differs from the CID 003"},
        {"countries of two continents",
         [](medium::Medium& p_medium) {
             medium::Country l_other = p_medium.countries[0];
             l_other.cid = "025";
             l_other.name = "BRASIL";
             p_medium.countries.push_back(l_other);
         },
         nullptr, "the CIDs 001 (continent 1) and 025 (continent 2) are of different continents"},
    };
    for (const auto& l_case : l_cases) {
        fs::remove_all(Source());
        ClearFolders();
        medium::Medium l_medium = medium::sampleMedium();
        if (l_case.describe != nullptr) {
            l_case.describe(l_medium);
        }
        medium::writeSource(l_medium, Source());
        if (l_case.edit != nullptr) {
            l_case.edit(Source());
        }
        // A warning still ends with status 0: the medium is built.
        EXPECT_EQ(RunProgram("-q -s " + Source() + " -o " + MediumFolder()), 0)
            << l_case.name << ": " << Output();
        EXPECT_NE(Output().find("warning: "), std::string::npos) << l_case.name;
        EXPECT_NE(Output().find(l_case.warning), std::string::npos)
            << l_case.name << ": " << Output();
    }
    // The sample itself gives none.
    fs::remove_all(Source());
    ClearFolders();
    medium::writeSource(medium::sampleMedium(), Source());
    EXPECT_EQ(RunProgram("-q -s " + Source() + " -o " + MediumFolder()), 0) << Output();
    EXPECT_EQ(Output().find("warning"), std::string::npos) << Output();
}

TEST_F(MkMediumTest, UsageErrors) {
    EXPECT_EQ(RunProgram("--help"), 0);
    EXPECT_NE(Output().find("--source"), std::string::npos);
    // A missing or nonexistent source and an unknown option are usage errors, status 2.
    EXPECT_EQ(RunProgram("--output " + MediumFolder()), 2);
    EXPECT_EQ(RunProgram("--source /nonexistent --output " + MediumFolder()), 2);
    EXPECT_NE(Output().find("--source"), std::string::npos) << Output();
    EXPECT_EQ(RunProgram("--source " + Source() + " --unknown"), 2);
    // Sizes the program cannot hold, refused before anything is written.
    for (const char* l_size : {"-1", "0", "99999999999999999999", "2P"}) {
        EXPECT_EQ(RunProgram("--write-synthetic " + Source() + " --size " + l_size), 2) << l_size;
        EXPECT_NE(Output().find("--size"), std::string::npos) << l_size << ": " << Output();
        EXPECT_FALSE(fs::exists(Source())) << l_size;
    }
}

}  // namespace
