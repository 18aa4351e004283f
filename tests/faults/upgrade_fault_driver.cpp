/*
 * One whole upgrade in a process of its own, for the power-cut tests that
 * kill it: with --kill-at, the process sends itself SIGKILL from inside the
 * file call that reaches the boundary, so it dies exactly there, with what it
 * wrote left as the host's page cache holds it.
 *
 *   upgrade_fault_driver --module P --medium M --card C --unit U
 *                        [--select CID,CID] [--card-capacity BYTES]
 *                        [--kill-at OP PREFIX N]
 *
 * Prints one line, "result=<n|none> task_ended=<0|1> read_only=<0|1>
 * unloaded=<0|1>", and exits 0; 2 for a wrong argument; 3 when the run
 * could not reach the upgrade step (the reason on standard error).
 */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include <platform/sim.h>

#include "boundaries.h"
#include "whole_upgrade.h"

namespace {

struct KillPoint {
    platform::FaultOp op = platform::FaultOp::Write;
    std::string prefix;
    uint64_t nth = 0;
};

std::vector<std::string> split(const std::string& p_list) {
    std::vector<std::string> l_items;
    std::stringstream l_in(p_list);
    for (std::string l_item; std::getline(l_in, l_item, ',');) l_items.push_back(l_item);
    return l_items;
}

int usage(const std::string& p_problem) {
    std::cerr << "upgrade_fault_driver: " << p_problem << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    faults::UpgradeSetup l_setup;
    std::optional<KillPoint> l_kill;
    for (int i = 1; i < argc; ++i) {
        const std::string l_option = argv[i];
        const int l_values = l_option == "--kill-at" ? 3 : 1;
        if (i + l_values >= argc) return usage(l_option + " needs a value");
        if (l_option == "--module") {
            l_setup.module = argv[++i];
        } else if (l_option == "--medium") {
            l_setup.medium = argv[++i];
        } else if (l_option == "--card") {
            l_setup.card = argv[++i];
        } else if (l_option == "--unit") {
            l_setup.unit = argv[++i];
        } else if (l_option == "--select") {
            l_setup.select = split(argv[++i]);
        } else if (l_option == "--card-capacity") {
            l_setup.card_capacity = std::atoll(argv[++i]);
        } else if (l_option == "--kill-at") {
            std::optional<platform::FaultOp> l_op = faults::opNamed(argv[++i]);
            if (!l_op) return usage(std::string("no operation named ") + argv[i]);
            l_kill = KillPoint{*l_op, argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10)};
            i += 2;
        } else {
            return usage("unknown option " + l_option);
        }
    }
    if (l_setup.module.empty() || l_setup.medium.empty() || l_setup.card.empty() ||
        l_setup.unit.empty()) {
        return usage("--module, --medium, --card and --unit are needed");
    }

    faults::UpgradeReport l_report = faults::runWholeUpgrade(l_setup, [&](harness::ModuleSession&) {
        if (!l_kill) return;
        platform::armFault(l_kill->op, l_kill->prefix, l_kill->nth,
                           [](const std::string&) { kill(getpid(), SIGKILL); });
    });
    if (!l_report.error.empty()) {
        std::cerr << "upgrade_fault_driver: " << l_report.error << "\n";
        return 3;
    }
    std::cout << "result="
              << (l_report.result ? std::to_string(*l_report.result) : std::string("none"))
              << " task_ended=" << l_report.task_ended << " read_only=" << l_report.read_only
              << " unloaded=" << (l_report.unload_requested && l_report.unloaded) << "\n";
    return 0;
}
