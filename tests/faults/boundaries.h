/*
 * Where the campaign strikes: the nth call (counted from the launch of the
 * upgrade step) of a file operation on the card whose path begins with a
 * prefix, in one of the campaign's scenarios. The sample medium installs its
 * countries in the order 001, 003, 002; 001 is new to the enough-space card.
 */
#ifndef TESTS_FAULTS_BOUNDARIES_H
#define TESTS_FAULTS_BOUNDARIES_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <platform/sim.h>

#include "campaign_root.h"

namespace faults {

enum class Fault { MediumPulledOut, Cancel, CardFull, PowerCut };

/* "medium_pulled_out", "cancel", "card_full", "power_cut". */
const char* faultName(Fault p_fault);

struct Boundary {
    Scenario scenario;
    const char* name;
    platform::FaultOp op;
    const char* prefix;
    uint64_t nth;
    /* Nothing the fault affects comes after it: the last country is already
       past its last continuation check, or its last write. */
    bool pastLastCheck = false;
    bool pastLastWrite = false;
    /* Also a point where the process is killed. */
    bool killed = false;
};

/* Every boundary of the campaign. */
const std::vector<Boundary>& boundaries();

/* The result step 3 must report (none for a power cut: the unit is dead): aborted
   by the user 2, by the extraction 3, KO 4, or OK 1 when the fault comes too late
   to stop anything. */
std::optional<int> expectedResult(const Boundary& p_boundary, Fault p_fault);

/* "create", "mkdir", "write", "rename", "remove", "delete", "copy", "sync"; and back. */
const char* opName(platform::FaultOp p_op);
std::optional<platform::FaultOp> opNamed(const std::string& p_name);

/* "<scenario>_<name>_<nth>". */
std::string boundaryName(const Boundary& p_boundary);

/* Arms the point; the action runs once in the task that makes the call. */
int arm(const Boundary& p_boundary, std::function<void(const std::string&)> p_action);

void PrintTo(const Boundary& p_boundary, std::ostream* p_out);

}  // namespace faults

#endif  // TESTS_FAULTS_BOUNDARIES_H
