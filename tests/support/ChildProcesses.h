// Runs body(i) in count forked child processes at once and waits for all of
// them: true when every child's body returned true. For tests of what
// several processes sharing a file do.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace testsupport {

inline bool InChildProcesses(int count, const std::function<bool(int)>& body) {
    std::vector<pid_t> children;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(body(i) ? 0 : 1);
        if (pid < 0) ok = false;
        else children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

}  // namespace testsupport
