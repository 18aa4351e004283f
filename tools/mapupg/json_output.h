/*
 * Output for a program: one JSON object with the keys that scripts rely on
 * (upgrade_type, compatibility, media, upgrade, countries, selected,
 * progress, notifications, reboot_requested, rebooted, unload_requested,
 * log_dir), extra keys after them. An absent value is null.
 */
#ifndef MAPUPG_JSON_OUTPUT_H
#define MAPUPG_JSON_OUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

#include "run_summary.h"

namespace mapupg {

using Json = nlohmann::ordered_json;

/* p_indent -1: on one line. */
std::string runJson(const RunSummary& p_summary, int p_indent = 2);
/* p_error "": none. */
std::string verifyJson(const VerifyResult& p_result, int p_exit_status,
                       const std::string& p_error = "");
/* The object of a verify that could not run. */
std::string verifyErrorJson(int p_exit_status, const std::string& p_error);

/* Pieces that the streamed events share with the final object. */
Json countryJson(const harness::CountryInfo& p_country);
Json outcomeJson(const CountryOutcome& p_outcome);
Json textOrNull(const std::string& p_text);
Json resultJson(harness::Step p_step, const std::optional<int>& p_value);

}  // namespace mapupg

#endif  // MAPUPG_JSON_OUTPUT_H
