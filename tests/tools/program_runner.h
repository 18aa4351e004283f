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

/* A program started and not yet waited for; its output goes to files of p_folder. */
struct Started {
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
};

/* Starts p_program with p_arguments in p_folder (which also receives the output files), with
   p_environment ("NAME=value") added to this process's. */
inline Started Start(const std::string& p_program, const std::vector<std::string>& p_arguments,
                     const std::filesystem::path& p_folder,
                     const std::vector<std::string>& p_environment = {}) {
    Started l_started;
    l_started.out = p_folder / "stdout.txt";
    l_started.err = p_folder / "stderr.txt";
    std::vector<std::string> l_words = {p_program};
    l_words.insert(l_words.end(), p_arguments.begin(), p_arguments.end());
    std::vector<char*> l_argv;
    for (std::string& l_word : l_words) {
        l_argv.push_back(&l_word[0]);
    }
    l_argv.push_back(nullptr);
    std::vector<std::string> l_variables = p_environment;
    for (char** l_variable = environ; *l_variable != nullptr; ++l_variable) {
        l_variables.push_back(*l_variable);
    }
    std::vector<char*> l_envp;
    for (std::string& l_variable : l_variables) {
        l_envp.push_back(&l_variable[0]);
    }
    l_envp.push_back(nullptr);
    posix_spawn_file_actions_t l_actions;
    posix_spawn_file_actions_init(&l_actions);
    posix_spawn_file_actions_addopen(&l_actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&l_actions, 1, l_started.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&l_actions, 2, l_started.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string l_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(p_folder);
    pid_t l_pid = 0;
    if (posix_spawn(&l_pid, p_program.c_str(), &l_actions, nullptr, l_argv.data(), l_envp.data()) ==
        0) {
        l_started.pid = l_pid;
    }
    std::filesystem::current_path(l_cwd);
    posix_spawn_file_actions_destroy(&l_actions);
    return l_started;
}

/* Waits for the program to exit and reads what it wrote. */
inline Outcome Finish(const Started& p_started) {
    Outcome l_outcome;
    if (p_started.pid < 0) {
        l_outcome.err = "the program did not start";
        return l_outcome;
    }
    int l_wait = 0;
    waitpid(p_started.pid, &l_wait, 0);
    l_outcome.status = WIFEXITED(l_wait) ? WEXITSTATUS(l_wait) : -1;
    l_outcome.out = ReadAll(p_started.out);
    l_outcome.err = ReadAll(p_started.err);
    return l_outcome;
}

/* Runs p_program with p_arguments in p_folder (which also receives the output files). */
inline Outcome Run(const std::string& p_program, const std::vector<std::string>& p_arguments,
                   const std::filesystem::path& p_folder) {
    return Finish(Start(p_program, p_arguments, p_folder));
}

}  // namespace program_runner

#endif /* TESTS_TOOLS_PROGRAM_RUNNER_H */
