/*
 * Names of the results a step reports, for scripts: "compatible", "intact",
 * "ok" and the others, one word each, beside the numbers the manager gets.
 */
#ifndef MAPUPG_RESULT_NAMES_H
#define MAPUPG_RESULT_NAMES_H

#include <string>

#include <harness/module_session.h>
#include <harness/records.h>
#include <harness/simulated_unit.h>
#include <host/C_BCM_UPGRADE.h>

namespace mapupg {

/* "unknown" for a value the step does not define. */
std::string resultName(harness::Step p_step, int p_value);

/* The value each step reports on success. */
const int k_compatible = UPG_PLUGIN_COMPATIBILITY_OK;
const int k_media_ok = UPG_PLUGIN_MEDIA_OK;
const int k_upgrade_ok = UPG_PLUGIN_UPGRADE_OK;

}  // namespace mapupg

#endif  // MAPUPG_RESULT_NAMES_H
