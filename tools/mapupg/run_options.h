/*
 * What a run of the bench program is asked to do, and the errors that end it
 * before the plugin can report anything.
 */
#ifndef MAPUPG_RUN_OPTIONS_H
#define MAPUPG_RUN_OPTIONS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mapupg {

/* The last step a run launches. */
enum class Until { Compatibility, Media, Upgrade };

struct RunOptions {
    std::string medium;
    std::string card;
    std::string unit;                /* "" : beside the card */
    std::string plugin;              /* "" : the medium's "UpgPlugin.out" */
    std::string report;              /* HTML page to write; "" : none */
    std::vector<std::string> select; /* CIDs; empty: every offered country */
    Until until = Until::Upgrade;
    bool dry_run = false;     /* list and check: the card is never written */
    bool skip_verify = false; /* run: no check of the card after the upgrade (benchmarks) */
    bool json = false;
    bool json_lines = false; /* one JSON object per event while the run goes on */
    long tick_us = 2000;
    int64_t card_capacity = -1;
    std::optional<int> cancel_at_percent;
    std::optional<int> remove_medium_at_percent;
    std::vector<std::string> hidden_symbols;
    long step_timeout_s = 900;
};

/* A wrong argument: exit status 2. */
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/* The module cannot be used, or a step never reports: exit status 3. */
class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace mapupg

#endif  // MAPUPG_RUN_OPTIONS_H
