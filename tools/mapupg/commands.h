/*
 * The subcommands of the bench program; each returns the exit status.
 */
#ifndef MAPUPG_COMMANDS_H
#define MAPUPG_COMMANDS_H

#include <string>

#include "run_options.h"

namespace mapupg {

/* run, list and check: the upgrade as far as p_options ask, output and report. */
int runCommand(const RunOptions& p_options);

/* The card against the medium. */
int verifyCommand(const std::string& p_medium, const std::string& p_card, bool p_json);

struct DemoOptions {
    std::string keep;   /* folder to build in and keep; "" : a new temporary folder */
    std::string plugin; /* "" : the built module */
    long tick_us = 2000;
    bool json = false;
};

/* A sample medium and an older card built, the whole upgrade run, verified and reported. */
int demoCommand(const DemoOptions& p_options);

}  // namespace mapupg

#endif  // MAPUPG_COMMANDS_H
