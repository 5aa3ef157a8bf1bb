#pragma once

// The kastra-emulator program as a separate process, for tests that reach it
// through the library's serial channel like a printer on a cable.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Starts the program with pipes on its standard input, output and error;
// closing its input stops it.
class EmulatorProcess {
  public:
    explicit EmulatorProcess(std::vector<std::string> options = {}) {
        int input[2];
        int output[2];
        int error[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0 || ::pipe(error) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        posix_spawn_file_actions_addclose(&actions, error[0]);
        options.insert(options.begin(), KASTRA_EMULATOR_PATH);
        // A 32-bit program runs only when handed to its emulator (qemu-i386):
        // the kernel may have no binfmt registration for it.
        const std::string runner = KASTRA_PROGRAM_RUNNER;
        if (!runner.empty()) {
            options.insert(options.begin(), runner);
        }
        std::vector<char*> argv;
        for (std::string& option : options) {
            argv.push_back(option.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        ::close(error[1]);
        stdin_ = input[1];
        stdout_ = output[0];
        stderr_ = error[0];
        // The first line is the device path it serves.
        path_ = readLine(stdout_);
    }
    ~EmulatorProcess() {
        ::close(stdin_);
        ::close(stdout_);
        ::close(stderr_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }
    // Writes one fault line and returns what the program said about it.
    std::string tell(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return {};
        }
        return readLine(stderr_);
    }
    // Everything on standard output up to its end (the program has exited).
    std::string restOfOutput() {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(stdout_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

  private:
    static std::string readLine(int fd) {
        std::string line;
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string path_;
};
