#pragma once

// A part of a test run in a child process (as another user, with a limit of
// its own): what it says comes back through a pipe, with its exit status.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace receipt_test {

struct ChildRun {
    int status = -1;  // the child's exit status; -1 when it did not exit
    std::string said;
};

// Runs body in a child: it puts what the child says into its argument, and
// its result is the exit status (0 when true, else 1; body may end the child
// itself with another).
inline ChildRun runInChild(const std::function<bool(std::string& said)>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return {-1, "no pipe"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string said;
        const bool done = body(said);
        const bool told =
            ::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(done && told ? 0 : 1);
    }
    ::close(channel[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t got = 0; child > 0 && (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        run.said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace receipt_test
