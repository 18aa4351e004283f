/*
 * Output for a program: one JSON object with the keys that scripts rely on
 * (upgrade_type, compatibility, media, upgrade, countries, selected,
 * progress, notifications, reboot_requested, rebooted, unload_requested,
 * log_dir), extra keys after them.
 */
#ifndef MAPUPG_JSON_OUTPUT_H
#define MAPUPG_JSON_OUTPUT_H

#include <string>

#include "run_summary.h"

namespace mapupg {

std::string runJson(const RunSummary& p_summary);
std::string verifyJson(const VerifyResult& p_result);

}  // namespace mapupg

#endif  // MAPUPG_JSON_OUTPUT_H
