// The kastra-emulator program as a separate process, reached through the
// library's serial channel like a printer on a cable.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"

extern char** environ;

namespace {

// Starts the program with pipes on its standard input and output; closing
// its input stops it.
class EmulatorProcess {
  public:
    EmulatorProcess() {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        // A 32-bit program runs only when handed to its emulator (qemu-i386):
        // the kernel may have no binfmt registration for it.
        const std::string runner = KASTRA_PROGRAM_RUNNER;
        std::vector<char*> argv;
        if (!runner.empty()) {
            argv.push_back(const_cast<char*>(runner.c_str()));
        }
        argv.push_back(const_cast<char*>(KASTRA_EMULATOR_PATH));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdin_ = input[1];
        stdout_ = output[0];
        // The first line is the device path it serves.
        char c = 0;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') {
            path_.push_back(c);
        }
    }
    ~EmulatorProcess() {
        ::close(stdin_);
        ::close(stdout_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& path() const { return path_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string path_;
};

int send(CommandEngine& engine, const std::wstring& command, AnswerParts& parts) {
    const wchar_t* raw = command.c_str();
    return engine.sendCommandToDevice(raw, parts);
}

TEST(EmulatorProgramTest, AnswersThroughARealSerialLine) {
    CFG::resetToDefaults();
    EmulatorProcess emulator;
    ASSERT_EQ(emulator.path().rfind("/dev/pts/", 0), 0u) << "path: " << emulator.path();
    std::strncpy(CFG::SERIAL_PORT, emulator.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    CFG::SERIAL_PORT_SPEED = 9600;

    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    AnswerParts parts;
    ASSERT_EQ(send(engine,
                   L"\x09"
                   L"1Ping*&",
                   parts),
              CommandEngine::kSuccess)
        << engine.getExceptionString();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0][0], 0x40);

    // The program knows the receipt commands: a sale with no receipt open is
    // refused with the printer's status bytes, not ignored.
    EXPECT_EQ(send(engine,
                   L"\x31"
                   L"2SellPLUwithSpecifiedVAT*&Paine\tA2.50",
                   parts),
              CommandEngine::kPrinterStatus);
    EXPECT_NE(engine.lastSTE2(), 0x31) << "the program answered as if it knew no such command";
    engine.disconnectDevice();
    CFG::resetToDefaults();
}

}  // namespace
