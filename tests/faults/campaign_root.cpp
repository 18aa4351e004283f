#include "campaign_root.h"

#include <cstdint>

namespace faults {

namespace fs = std::filesystem;

namespace {

/* Free bytes the low-space card keeps: less than the smallest country, more than
   what a country grows by when its old folder is gone. */
const int64_t k_low_space_free = int64_t{100} * 1024;

/* Free bytes of the cards with room for old and new together. A card given no capacity would
   show the free space of the host's disk, which every other process on the machine changes
   while a run reads it. */
const int64_t k_ample_free = int64_t{64} * 1024 * 1024;

/* The same bytes changed, so that old and new differ but take the same room. */
void age(std::vector<medium::FileSpec>& p_files) {
    for (medium::FileSpec& l_file : p_files) {
        for (char& l_byte : l_file.content) l_byte = static_cast<char>(l_byte ^ 0x20);
    }
}

/* The sample's installed countries one version older, each as large as the new one. */
medium::Medium sameSizeOlderInstallation(const medium::Medium& p_medium) {
    medium::Medium l_older = medium::olderInstallation(p_medium);
    l_older.countries.assign(p_medium.countries.begin() + 1, p_medium.countries.end());
    for (medium::Country& l_country : l_older.countries) {
        l_country.version = std::to_string(std::atoi(l_country.version.c_str()) - 1);
        l_country.year = std::to_string(std::atoi(l_country.year.c_str()) - 1);
        for (auto* l_files : {&l_country.files, &l_country.epcFiles, &l_country.phonemesFiles,
                              &l_country.plainFiles}) {
            age(*l_files);
        }
    }
    return l_older;
}

/* One country of another continent than the sample's, older shared files. */
medium::Medium otherContinentInstallation(const medium::Medium& p_medium) {
    medium::Medium l_other = medium::olderInstallation(p_medium);
    medium::Country l_country = l_other.countries.back();
    l_country.cid = "025";
    l_country.name = "FARLAND";
    l_other.countries = {l_country};
    return l_other;
}

int64_t bytesUnder(const fs::path& p_folder) {
    int64_t l_bytes = 0;
    for (const fs::directory_entry& l_entry : fs::recursive_directory_iterator(p_folder)) {
        if (l_entry.is_regular_file()) l_bytes += static_cast<int64_t>(l_entry.file_size());
    }
    return l_bytes;
}

}  // namespace

const char* scenarioName(Scenario p_scenario) {
    switch (p_scenario) {
        case Scenario::EnoughSpace:
            return "enough_space";
        case Scenario::LowSpace:
            return "low_space";
        case Scenario::ContinentChange:
            return "continent_change";
    }
    return "?";
}

bool CampaignRoot::build(Scenario p_scenario, const std::string& p_module) {
    m_scenario = p_scenario;
    m_module = p_module;
    if (!m_folder.Make("upgrade_faults")) {
        m_error = "no temporary folder";
        return false;
    }
    root = m_folder.Path();
    medium = root / "medium";
    oldCard = root / "old_card";
    newCard = root / "new_card";
    card = root / "card";
    unit = root / "unit";

    medium::Medium l_medium = medium::sampleMedium();
    l_medium.pluginModule = p_module;
    medium::buildMedium(l_medium, medium.string());
    switch (p_scenario) {
        case Scenario::EnoughSpace:
            medium::buildCard(medium::olderInstallation(l_medium), oldCard.string());
            m_capacity = bytesUnder(oldCard) + k_ample_free;
            break;
        case Scenario::LowSpace: {
            medium::Medium l_installed = sameSizeOlderInstallation(l_medium);
            medium::buildCard(l_installed, oldCard.string());
            for (const medium::Country& l_country : l_installed.countries) {
                m_select.push_back(l_country.cid);
            }
            m_capacity = bytesUnder(oldCard) + k_low_space_free;
            break;
        }
        case Scenario::ContinentChange:
            medium::buildCard(otherContinentInstallation(l_medium), oldCard.string());
            m_capacity = bytesUnder(oldCard) + k_ample_free;
            break;
    }

    // What a run without faults leaves: the only card a faulted one may end as.
    fs::copy(oldCard, newCard, fs::copy_options::recursive);
    UpgradeReport l_reference = runWholeUpgrade(setup(newCard, root / "reference_unit"));
    if (!l_reference.error.empty() || l_reference.result != 1) {
        m_error = "the upgrade without faults failed: " + l_reference.error + " result " +
                  std::to_string(l_reference.result.value_or(-1));
        return false;
    }
    return true;
}

UpgradeSetup CampaignRoot::setup(const fs::path& p_card, const fs::path& p_unit) const {
    UpgradeSetup l_setup;
    l_setup.module = m_module;
    l_setup.medium = medium.string();
    l_setup.card = p_card.string();
    l_setup.unit = p_unit.string();
    l_setup.select = m_select;
    l_setup.card_capacity = m_capacity;
    return l_setup;
}

TreeSnapshot CampaignRoot::outside() const { return snapshotTree(root, {"card", "unit"}); }

void CampaignRoot::forgetRun() {
    fs::remove_all(card);
    fs::remove_all(unit);
}

UpgradeSetup CampaignRoot::runSetup() {
    if (!fs::exists(card)) fs::copy(oldCard, card, fs::copy_options::recursive);
    return setup(card, unit);
}

}  // namespace faults
