/*
 * An upgrade driven through the loaded module: a medium and an older card
 * built from countries of generated data, steps 1 and 2 passed with every
 * country chosen, each step run to its end with the progress it reports.
 */
#ifndef TESTS_INTEGRATION_UPGRADE_FIXTURE_H
#define TESTS_INTEGRATION_UPGRADE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <harness/module_session.h>
#include <host/C_BCM_UPGRADE.h>
#include <medium/medium_builder.h>

#include "harness_unit_fixture.h"

/* Whether a made country has a file outside its archive. */
enum class PlainFile { Present, Absent };

/* A country whose data differs from one version to the next. */
inline medium::Country MakeCountry(const std::string& p_cid, const std::string& p_version,
                                   size_t p_bytes = 20000,
                                   PlainFile p_plain_file = PlainFile::Present) {
    medium::Country l_country;
    l_country.cid = p_cid;
    l_country.name = "COUNTRY " + p_cid;
    l_country.version = p_version;
    std::string l_data;
    for (size_t i = 0; i < p_bytes; i++)
        l_data.push_back(static_cast<char>((i * 7919 + p_version[0]) % 251));
    l_country.files = {{"ROADS.DAT", l_data, ""}, {"NAMES/N.DAT", "names " + p_cid + "\n", ""}};
    if (p_plain_file == PlainFile::Present)
        l_country.plainFiles = {{"README.TXT", "plain file of " + p_cid + "\n", ""}};
    return l_country;
}

class UpgradeFixture : public HarnessUnitTest {
  protected:
    static constexpr long k_step_timeout_ms = 60000;

    /* The medium offers p_offered; the card, when p_installed is not empty, holds those. */
    void Build(const std::vector<medium::Country>& p_offered,
               const std::vector<medium::Country>& p_installed) {
        m_medium.countries = p_offered;
        medium::buildMedium(m_medium, (m_root / "medium").string());
        medium::Medium l_installed = medium::olderInstallation(m_medium);
        l_installed.countries = p_installed;
        if (!p_installed.empty()) medium::buildCard(l_installed, (m_root / "card").string());
    }

    /* Unit started, module loaded, plugin created, steps 1 and 2 passed, every country chosen;
       the progress kept is then that of the steps to come. */
    void StartAndChooseAll() {
        StartSession();
        if (HasFatalFailure()) return;
        m_session.upgradeType();
        ASSERT_EQ(Run(harness::Step::CheckCompatibility), UPG_PLUGIN_COMPATIBILITY_OK);
        m_offered = m_session.readCountries();
        m_session.pushChoice(m_offered);
        ASSERT_EQ(Run(harness::Step::CheckMedia), UPG_PLUGIN_MEDIA_OK);
        m_progress.clear();
    }

    /* The step run to the end of its task; its result, -1 for none. */
    int Run(harness::Step p_step, const harness::Fault& p_fault = harness::Fault()) {
        harness::StepOutcome l_outcome = m_session.runStep(
            p_step, k_step_timeout_ms, p_fault,
            [this](const harness::ProgressReport& p_report) { m_progress.push_back(p_report); });
        EXPECT_EQ(l_outcome.launch, 0) << harness::stepName(p_step);
        EXPECT_TRUE(l_outcome.task_ended) << harness::stepName(p_step);
        return l_outcome.result ? *l_outcome.result : -1;
    }

    /* Files under a folder by relative path, with their content; none when it is missing. */
    static std::map<std::string, std::string> Tree(const std::filesystem::path& p_folder) {
        std::map<std::string, std::string> l_files;
        if (!std::filesystem::exists(p_folder)) return l_files;
        for (const auto& l_entry : std::filesystem::recursive_directory_iterator(p_folder)) {
            if (l_entry.is_regular_file()) {
                l_files[std::filesystem::relative(l_entry.path(), p_folder).generic_string()] =
                    temp_unit::ReadHostFile(l_entry.path());
            }
        }
        return l_files;
    }

    bool StepLogHas(const std::string& p_text) {
        return temp_unit::ReadHostFile(m_unit.stepLogPath()).find(p_text) != std::string::npos;
    }

    medium::Medium m_medium;
    std::vector<harness::CountryInfo> m_offered;
    std::vector<harness::ProgressReport> m_progress;
};

#endif
