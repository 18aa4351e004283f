/*
 * The power cut as the unit's process sees it: a driver process running one
 * whole upgrade is killed with SIGKILL from inside the file call at a boundary
 * (what it wrote stays as the host's page cache holds it), then the unit is
 * started again on the same card and unit folders and the upgrade runs again
 * from step 1. Every country folder must be whole after the kill, the second
 * run must leave the card a faithful upgrade, equal to a run without faults,
 * with the card volume read-only, and neither process may write anything
 * outside the card and the unit folders: not in its working folder, not in
 * its temporary folder.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boundaries.h"
#include "campaign_root.h"
#include "card_checks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using faults::Boundary;

/* Far beyond a run of the driver, which takes well under a second. */
const int k_child_timeout_ms = 120000;

struct ChildRun {
    bool ended = false; /* within the time allowed; otherwise killed */
    int status = 0;     /* as waitpid gives it */
    std::string output;
};

/* Runs the driver in p_working with TMPDIR p_tmp; its standard output comes back. */
ChildRun runDriver(const std::vector<std::string>& p_arguments, const fs::path& p_working,
                   const fs::path& p_tmp) {
    std::vector<std::string> l_strings = {UPGRADE_FAULT_DRIVER};
    l_strings.insert(l_strings.end(), p_arguments.begin(), p_arguments.end());
    std::vector<char*> l_argv;
    for (std::string& l_string : l_strings) l_argv.push_back(&l_string[0]);
    l_argv.push_back(nullptr);
    std::vector<std::string> l_environment = {"TMPDIR=" + p_tmp.string()};
    for (char** l_variable = environ; *l_variable != nullptr; ++l_variable) {
        if (std::string(*l_variable).rfind("TMPDIR=", 0) != 0) l_environment.push_back(*l_variable);
    }
    std::vector<char*> l_envp;
    for (std::string& l_variable : l_environment) l_envp.push_back(&l_variable[0]);
    l_envp.push_back(nullptr);
    const std::string l_working = p_working.string();

    ChildRun l_run;
    int l_pipe[2];
    if (pipe(l_pipe) != 0) return l_run;
    pid_t l_pid = fork();
    if (l_pid == 0) {
        // Only calls that are safe between fork and exec.
        dup2(l_pipe[1], STDOUT_FILENO);
        close(l_pipe[0]);
        close(l_pipe[1]);
        if (chdir(l_working.c_str()) == 0) execve(l_argv[0], l_argv.data(), l_envp.data());
        _exit(127);
    }
    close(l_pipe[1]);
    if (l_pid < 0) {
        close(l_pipe[0]);
        return l_run;
    }
    pollfd l_poll{l_pipe[0], POLLIN, 0};
    char l_buffer[4096];
    for (;;) {
        if (poll(&l_poll, 1, k_child_timeout_ms) <= 0) {
            kill(l_pid, SIGKILL);
            break;
        }
        ssize_t l_read = read(l_pipe[0], l_buffer, sizeof l_buffer);
        if (l_read <= 0) {
            l_run.ended = true;
            break;
        }
        l_run.output.append(l_buffer, static_cast<size_t>(l_read));
    }
    close(l_pipe[0]);
    waitpid(l_pid, &l_run.status, 0);
    return l_run;
}

std::vector<std::string> driverArguments(const faults::UpgradeSetup& p_setup) {
    std::vector<std::string> l_arguments = {"--module", p_setup.module, "--medium", p_setup.medium,
                                            "--card",   p_setup.card,   "--unit",   p_setup.unit};
    if (!p_setup.select.empty()) {
        std::string l_list;
        for (const std::string& l_cid : p_setup.select)
            l_list += (l_list.empty() ? "" : ",") + l_cid;
        l_arguments.insert(l_arguments.end(), {"--select", l_list});
    }
    if (p_setup.card_capacity >= 0) {
        l_arguments.insert(l_arguments.end(),
                           {"--card-capacity", std::to_string(p_setup.card_capacity)});
    }
    return l_arguments;
}

class KilledUpgrade : public ::testing::TestWithParam<Boundary> {};

TEST_P(KilledUpgrade, UnitStartedAgainCompletesTheCard) {
    const Boundary& l_boundary = GetParam();
    faults::CampaignRoot l_root;
    ASSERT_TRUE(l_root.build(l_boundary.scenario, UPGPLUGIN_MODULE_PATH)) << l_root.error();
    const fs::path l_working = l_root.root / "working";
    const fs::path l_tmp = l_root.root / "tmp";
    fs::create_directory(l_working);
    fs::create_directory(l_tmp);
    const faults::UpgradeSetup l_setup = l_root.runSetup();
    // The working and temporary folders are in it, and must stay empty.
    const faults::TreeSnapshot l_outside = l_root.outside();

    std::vector<std::string> l_arguments = driverArguments(l_setup);
    l_arguments.insert(l_arguments.end(), {"--kill-at", faults::opName(l_boundary.op),
                                           l_boundary.prefix, std::to_string(l_boundary.nth)});
    ChildRun l_killed = runDriver(l_arguments, l_working, l_tmp);
    ASSERT_TRUE(l_killed.ended);
    ASSERT_TRUE(WIFSIGNALED(l_killed.status) && WTERMSIG(l_killed.status) == SIGKILL)
        << "the boundary was never reached: " << l_killed.output;
    EXPECT_EQ(faults::asLines(faults::countriesNotWhole(l_root.card, l_root.oldCard, l_root.newCard,
                                                        l_root.oldCountryMayGoFirst())),
              "");
    EXPECT_EQ(
        faults::asLines(faults::sharedFilesNotWhole(l_root.card, l_root.oldCard, l_root.newCard)),
        "");

    ChildRun l_next = runDriver(driverArguments(l_setup), l_working, l_tmp);
    ASSERT_TRUE(l_next.ended);
    EXPECT_TRUE(WIFEXITED(l_next.status) && WEXITSTATUS(l_next.status) == 0) << l_next.status;
    EXPECT_EQ(l_next.output, "result=1 task_ended=1 read_only=1 unloaded=1\n");
    EXPECT_EQ(
        faults::asLines(faults::notTheUpgradedCard(l_root.card, l_root.newCard, l_root.medium)),
        "");
    EXPECT_EQ(faults::asLines(faults::treeChanges(l_outside, l_root.outside())), "");
}

std::vector<Boundary> killedBoundaries() {
    std::vector<Boundary> l_killed;
    for (const Boundary& l_boundary : faults::boundaries()) {
        if (l_boundary.killed) l_killed.push_back(l_boundary);
    }
    return l_killed;
}

INSTANTIATE_TEST_SUITE_P(AtBoundaries, KilledUpgrade, ::testing::ValuesIn(killedBoundaries()),
                         [](const ::testing::TestParamInfo<Boundary>& p_info) {
                             return faults::boundaryName(p_info.param);
                         });

}  // namespace
