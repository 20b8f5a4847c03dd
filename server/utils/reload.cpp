/*
 * Sends the hang-up signal to the server's own process through the external kill command, then
 * waits for that child and turns a failed start, wait or exit into text.
 */
#include "utils/reload.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace utils {

std::optional<std::string> Reload() {
    std::string pid = std::to_string(::getpid());
    char arg0[] = "kill";
    char arg1[] = "-1";
    // posix_spawnp takes pointers to writable char and finds the end of the list by the null
    // pointer.
    char* argv[] = {arg0, arg1, pid.data(), nullptr};

    pid_t child = 0;
    int rc = ::posix_spawnp(&child, "kill", nullptr, nullptr, argv, environ);
    if (rc == ENOENT) return std::string("exec: \"kill\": executable file not found in $PATH");
    if (rc != 0) return std::string("exec: \"kill\": ") + std::strerror(rc);

    int status = 0;
    for (;;) {
        // A signal handled here can interrupt the wait with EINTR; waiting again still collects
        // the child.
        if (::waitpid(child, &status, 0) >= 0) break;
        if (errno != EINTR) return std::string("wait for kill: ") + std::strerror(errno);
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::nullopt;
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
    return std::string("kill ended abnormally");
}

}  // namespace utils
