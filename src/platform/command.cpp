#include "platform/command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace keldrun {

int runShellCommand(const std::string& command, const std::vector<std::string>& arguments) {
    std::string script = command;
    for (std::size_t i = 1; i <= arguments.size(); ++i)
        script += " \"$" + std::to_string(i) + "\"";

    // $0 of the script: what the shell names in its own error messages.
    std::string shellName = "keldrun";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("sh"));
    argv.push_back(const_cast<char*>("-c"));
    argv.push_back(script.data());
    argv.push_back(shellName.data());
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Our own lines written so far come before whatever the command prints.
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return 127;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace keldrun
