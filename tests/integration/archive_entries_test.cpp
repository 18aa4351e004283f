/*
 * Archives of the medium that would write where they do not belong, or write
 * an entry as what it is not, through the loaded module: the country fails,
 * its old folder stays whole and no other country is touched. And a cancel
 * that comes while a country is extracted stops that extraction itself.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>
#include <medium/card_verifier.h>
#include <medium/medium_builder.h>
#include <platform/sim.h>

#include "harness_unit_fixture.h"
#include "tar_writer.h"

namespace {

namespace fs = std::filesystem;

using harness::Step;
using temp_unit::ReadHostFile;

const long k_step_timeout_ms = 60000;

medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                            int p_files = 2) {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    for (int i = 0; i < p_files; i++) {
        l_country.files.push_back(
            {"MAP/F" + std::to_string(i) + ".DAT", tarw::noise(20000, i + 7 * p_version[0]), ""});
    }
    l_country.plainFiles = {{"README.TXT", "plain file of " + p_cid + "\n", ""}};
    return l_country;
}

std::string CrcText(const std::string& p_data) {
    unsigned long l_crc =
        crc32(0L, reinterpret_cast<const Bytef*>(p_data.data()), static_cast<uInt>(p_data.size()));
    char l_text[16];
    std::snprintf(l_text, sizeof(l_text), "%08lX", l_crc);
    return l_text;
}

class ArchiveEntriesTest : public HarnessUnitTest {
  protected:
    /* The medium offers p_offered, the card holds them one version older. */
    void Build(const std::vector<medium::Country>& p_offered,
               const std::vector<medium::Country>& p_installed) {
        m_medium.countries = p_offered;
        medium::buildMedium(m_medium, MediumPath("").string());
        medium::Medium l_installed = medium::olderInstallation(m_medium);
        l_installed.countries = p_installed;
        medium::buildCard(l_installed, CardPath("").string());
    }

    /* An archive of the medium replaced, its checksum kept right so that step 2 passes. */
    void ReplaceArchive(const std::string& p_relative, const std::string& p_bytes) {
        std::ofstream(MediumPath(p_relative), std::ios::binary | std::ios::trunc) << p_bytes;
        medium::setKey(MediumPath(p_relative + ".inf").string(), "CRC", CrcText(p_bytes));
    }

    void StartAndChooseAll() {
        StartSession();
        if (HasFatalFailure()) return;
        m_session.upgradeType();
        ASSERT_EQ(Run(Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        m_session.pushChoice(m_session.readCountries());
        ASSERT_EQ(Run(Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
    }

    int Run(Step p_step) {
        harness::StepOutcome l_outcome = m_session.runStep(p_step, k_step_timeout_ms);
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    /* Files under a folder of the card by relative path, with their content. */
    std::map<std::string, std::string> Tree(const std::string& p_card_folder) {
        std::map<std::string, std::string> l_files;
        const fs::path l_folder = CardPath(p_card_folder);
        if (!fs::exists(l_folder)) return l_files;
        for (const auto& l_entry : fs::recursive_directory_iterator(l_folder)) {
            if (l_entry.is_regular_file()) {
                l_files[fs::relative(l_entry.path(), l_folder).generic_string()] =
                    ReadHostFile(l_entry.path());
            }
        }
        return l_files;
    }

    /* Names directly in the card's "MAPPE/". */
    std::vector<std::string> MappeEntries() {
        std::vector<std::string> l_names;
        for (const auto& l_entry : fs::directory_iterator(CardPath("MAPPE"))) {
            l_names.push_back(l_entry.path().filename().string());
        }
        return l_names;
    }

    bool ConsoleHas(const std::string& p_text) {
        for (const std::string& l_line : m_unit.consoleLines()) {
            if (l_line.find(p_text) != std::string::npos) return true;
        }
        return false;
    }

    /* What medium::verifyCard finds wrong with the given countries ("" when nothing). The
       failed country's partial "TEMP_" folder is left for the next run's step 1. */
    std::string Differences(const std::vector<std::string>& p_countries) {
        medium::VerifyOptions l_options;
        l_options.countries = p_countries;
        std::string l_report;
        for (const medium::Difference& l_difference :
             medium::verifyCard(CardPath("").string(), MediumPath("").string(), l_options)) {
            const std::string l_text = medium::describe(l_difference);
            if (l_text.rfind("MAPPE/TEMP_001:", 0) != 0) l_report += l_text + "\n";
        }
        return l_report;
    }

    medium::Medium m_medium;
};

/* A country archive damaged one way or another; 002 is sound. */
struct DamagedArchiveCase {
    const char* label;
    std::function<std::string()> tar; /* the tar of 001.BIN, gzipped by the test */
    std::string refusal;              /* the console line that names the entry */
    std::vector<std::string> strays;  /* what must not appear in the card's "MAPPE/" */
};

void PrintTo(const DamagedArchiveCase& p_case, std::ostream* p_out) { *p_out << p_case.label; }

std::vector<DamagedArchiveCase> DamagedArchiveCases() {
    return {
        {"WithoutItsCountryFolder",
         [] {
             return tarw::Writer()
                 .file("ROADS.DAT", tarw::noise(3000, 1))
                 .file("001/MAP/F0.DAT", "late")
                 .finish();
         },
         "001.BIN: entry 'ROADS.DAT' is not under '001/', refused",
         {"TEMP_ROADS.DAT"}},
        {"WritingIntoAnotherCountry",
         [] {
             return tarw::Writer()
                 .dir("001/")
                 .file("001/MAP/F0.DAT", "first")
                 .file("002/MAP/F0.DAT", "not 002's")
                 .finish();
         },
         "001.BIN: entry '002/MAP/F0.DAT' is not under '001/', refused",
         {"TEMP_002"}},
        {"SparseEntry",
         [] {
             return tarw::Writer()
                 .dir("001/")
                 .add(tarw::entry("001/MAP/F0.DAT", "holes described, not written", 'S'))
                 .finish();
         },
         "001.BIN: entry '001/MAP/F0.DAT' is a sparse file, not supported, refused",
         {}},
        {"ContinuationOfAnotherVolume",
         [] {
             return tarw::Writer()
                 .dir("001/")
                 .add(tarw::entry("001/MAP/F0.DAT", "second half", 'M'))
                 .finish();
         },
         "001.BIN: entry '001/MAP/F0.DAT' continues a file of another volume",
         {}},
    };
}

class DamagedCountryArchive : public ArchiveEntriesTest,
                              public ::testing::WithParamInterface<DamagedArchiveCase> {};

TEST_P(DamagedCountryArchive, FailsTheCountryAndKeepsItsOldFolder) {
    const DamagedArchiveCase& l_case = GetParam();
    Build({MakeCountry("001", "2"), MakeCountry("002", "2")},
          {MakeCountry("001", "1"), MakeCountry("002", "1")});
    ReplaceArchive(medium::archivePath(m_medium.countries[0]), tarw::gzip(l_case.tar()));
    const auto l_old_001 = Tree("MAPPE/001");
    ASSERT_FALSE(l_old_001.empty());
    StartAndChooseAll();

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    EXPECT_TRUE(ConsoleHas(l_case.refusal)) << l_case.refusal;
    EXPECT_EQ(Tree("MAPPE/001"), l_old_001);
    EXPECT_EQ(Differences({"002"}), "");
    for (const std::string& l_name : MappeEntries()) {
        for (const std::string& l_stray : l_case.strays) EXPECT_NE(l_name, l_stray);
    }
    EXPECT_TRUE(platform::isDeviceReadOnly("/sdhc:0"));
}

INSTANTIATE_TEST_SUITE_P(ArchiveEntries, DamagedCountryArchive,
                         ::testing::ValuesIn(DamagedArchiveCases()),
                         [](const ::testing::TestParamInfo<DamagedArchiveCase>& p_info) {
                             return std::string(p_info.param.label);
                         });

/* The common files' archives are extracted straight into "MAPPE/": one that holds a
   country's files must not rewrite that country, chosen or not. */
TEST_F(ArchiveEntriesTest, CommonArchiveCannotRewriteACountry) {
    medium::Country l_card_003 = MakeCountry("003", "1");
    Build({MakeCountry("001", "2")}, {MakeCountry("001", "1"), l_card_003});
    const std::string l_extra = "DATA/MAPPE/EXTRA.BIN";
    std::ofstream(MediumPath(l_extra), std::ios::binary)
        << tarw::gzip(tarw::Writer()
                          .file("EXTRA.DAT", "a common file")
                          .file("003/MAP/F000.DAT", "not 003's data")
                          .finish());
    std::ofstream(MediumPath(medium::kMainDescriptor), std::ios::binary | std::ios::app)
        << "EXTRA,0,\\DATA\\MAPPE\\EXTRA.BIN,0,0\r\n";
    const auto l_old_001 = Tree("MAPPE/001");
    const auto l_old_003 = Tree("MAPPE/003");
    StartAndChooseAll();

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_KO);
    EXPECT_TRUE(
        ConsoleHas("EXTRA.BIN: entry '003/MAP/F000.DAT' lands in a country or work "
                   "folder, refused"));
    EXPECT_EQ(Tree("MAPPE/003"), l_old_003);
    EXPECT_EQ(Tree("MAPPE/001"), l_old_001);
    EXPECT_EQ(ReadHostFile(CardPath("MAPPE/EXTRA.DAT")), "a common file");
}

/* A cancel while a country's archive is extracted stops that extraction at the next
   block, not only the step after it. */
TEST_F(ArchiveEntriesTest, CancelDuringACountrysExtractionStopsIt) {
    /* 40 files of 20 kB: about 13 blocks of 64 KiB for the extractor. */
    medium::Country l_new = MakeCountry("001", "2", 40);
    Build({l_new}, {MakeCountry("001", "1")});
    const auto l_old_001 = Tree("MAPPE/001");
    StartAndChooseAll();
    platform::armFault(platform::FaultOp::Create, "/sdhc:0/MAPPE/TEMP_001/", 1,
                       [this](const std::string&) { m_session.cancelCurrentAction(); });

    EXPECT_EQ(Run(Step::Upgrade), UPG_PLUGIN_UPGRADE_ABORTED_BY_USER);
    EXPECT_TRUE(ConsoleHas("(DoUnArchive): WARNING: Untar stopped by !"));
    EXPECT_LT(Tree("MAPPE/TEMP_001/MAP").size(), l_new.files.size());
    EXPECT_EQ(Tree("MAPPE/001"), l_old_001);
}

}  // namespace
