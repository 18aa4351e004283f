/*
 * The folders of one run of the fault campaign, in a temporary root of their
 * own: the medium, the card before the upgrade ("old_card"), the card that an
 * upgrade without faults leaves ("new_card", made by such an upgrade with its
 * own unit folder), and the card and unit folders that the run under test may
 * write ("card", "unit"). Nothing else in the root may change while it runs.
 *
 * Three cards to upgrade, each upgraded with the sample medium:
 * - EnoughSpace: the sample's older installation (two of the three countries,
 *   older and smaller), every country chosen, room for old and new together;
 * - LowSpace: the two installed countries, old and new of the same sizes, on
 *   a card whose free space is less than either country, so that the old one
 *   is removed before the new one is copied;
 * - ContinentChange: one country of another continent, so that the whole
 *   cartography is deleted first.
 */
#ifndef TESTS_FAULTS_CAMPAIGN_ROOT_H
#define TESTS_FAULTS_CAMPAIGN_ROOT_H

#include <filesystem>
#include <string>
#include <vector>

#include <medium/medium_builder.h>

#include "card_checks.h"
#include "temp_folder.h"
#include "whole_upgrade.h"

namespace faults {

enum class Scenario { EnoughSpace, LowSpace, ContinentChange };

/* "enough_space", "low_space", "continent_change". */
const char* scenarioName(Scenario p_scenario);

class CampaignRoot {
  public:
    /* The whole root is removed with the object. */
    CampaignRoot() = default;
    CampaignRoot(const CampaignRoot&) = delete;
    CampaignRoot& operator=(const CampaignRoot&) = delete;

    /* Builds every folder and runs the fault-free upgrade; false with error(). */
    bool build(Scenario p_scenario, const std::string& p_module);
    const std::string& error() const { return m_error; }

    /* The upgrade of p_card with p_unit as this scenario runs it. */
    UpgradeSetup setup(const std::filesystem::path& p_card,
                       const std::filesystem::path& p_unit) const;
    /* The run under test: "card" (a copy of "old_card", made here) and "unit". */
    UpgradeSetup runSetup();
    /* Removes "card" and "unit": the next runSetup() starts from the old card again. */
    void forgetRun();

    /* Everything in the root but the card and the unit folders: what a run must not change. */
    TreeSnapshot outside() const;

    /* A country may be missing, neither old nor new nor aside: the old one goes
       first for lack of room, or the whole cartography is deleted. */
    bool oldCountryMayGoFirst() const { return m_scenario != Scenario::EnoughSpace; }

    std::filesystem::path root;
    std::filesystem::path medium;
    std::filesystem::path oldCard;
    std::filesystem::path newCard;
    std::filesystem::path card;
    std::filesystem::path unit;

  private:
    TempFolder m_folder;
    Scenario m_scenario = Scenario::EnoughSpace;
    std::string m_module;
    std::vector<std::string> m_select;
    int64_t m_capacity = -1;
    std::string m_error;
};

}  // namespace faults

#endif  // TESTS_FAULTS_CAMPAIGN_ROOT_H
