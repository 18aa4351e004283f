/*
 * Runs a program of the build as a user would, its output caught in files.
 */
#ifndef TESTS_TOOLS_PROGRAM_RUNNER_H
#define TESTS_TOOLS_PROGRAM_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace program_runner {

struct Outcome {
    int status = -1; /* exit status; -1 when it did not exit normally */
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& p_path) {
    std::ifstream l_in(p_path, std::ios::binary);
    std::stringstream l_text;
    l_text << l_in.rdbuf();
    return l_text.str();
}

/* Runs p_program with p_arguments in p_folder (which also receives the output files). */
inline Outcome Run(const std::string& p_program, const std::vector<std::string>& p_arguments,
                   const std::filesystem::path& p_folder) {
    std::filesystem::path l_out = p_folder / "stdout.txt";
    std::filesystem::path l_err = p_folder / "stderr.txt";
    std::vector<std::string> l_words = {p_program};
    l_words.insert(l_words.end(), p_arguments.begin(), p_arguments.end());
    std::vector<char*> l_argv;
    for (std::string& l_word : l_words) {
        l_argv.push_back(&l_word[0]);
    }
    l_argv.push_back(nullptr);
    posix_spawn_file_actions_t l_actions;
    posix_spawn_file_actions_init(&l_actions);
    posix_spawn_file_actions_addopen(&l_actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&l_actions, 1, l_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&l_actions, 2, l_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string l_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(p_folder);
    pid_t l_pid = 0;
    int l_spawned =
        posix_spawn(&l_pid, p_program.c_str(), &l_actions, nullptr, l_argv.data(), environ);
    std::filesystem::current_path(l_cwd);
    posix_spawn_file_actions_destroy(&l_actions);
    Outcome l_outcome;
    if (l_spawned != 0) {
        l_outcome.err = "cannot start " + p_program;
        return l_outcome;
    }
    int l_wait = 0;
    waitpid(l_pid, &l_wait, 0);
    l_outcome.status = WIFEXITED(l_wait) ? WEXITSTATUS(l_wait) : -1;
    l_outcome.out = ReadAll(l_out);
    l_outcome.err = ReadAll(l_err);
    return l_outcome;
}

}  // namespace program_runner

#endif /* TESTS_TOOLS_PROGRAM_RUNNER_H */
