// The kastra-emulator program as a separate process, reached through the
// library's serial channel like a printer on a cable.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"

extern char** environ;

namespace {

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
        std::vector<char*> argv;
        for (std::string& option : options) {
            argv.push_back(option.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, KASTRA_EMULATOR_PATH, &actions, nullptr, argv.data(), environ) !=
            0) {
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

int send(CommandEngine& engine, const std::wstring& command, AnswerParts& parts) {
    const wchar_t* raw = command.c_str();
    return engine.sendCommandToDevice(raw, parts);
}

TEST(EmulatorProgramTest, AnswersThroughARealSerialLine) {
    if (std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr) {
        GTEST_SKIP() << "a program started from under qemu-user would run outside it";
    }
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

TEST(EmulatorProgramTest, HelpListsEveryFaultWord) {
    if (std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr) {
        GTEST_SKIP() << "a program started from under qemu-user would run outside it";
    }
    EmulatorProcess help({"--help"});
    const std::string text = help.path() + "\n" + help.restOfOutput();
    for (const char* word : {"--baud", "--print-line-ms", "pause MS", "silence MS", "drop", "nack",
                             "busy COUNT", "hangup", "on HH", "at N"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// Faults typed on the program's standard input reach the real serial path.
TEST(EmulatorProgramTest, FaultLinesFromStandardInput) {
    if (std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr) {
        GTEST_SKIP() << "a program started from under qemu-user would run outside it";
    }
    CFG::resetToDefaults();
    EmulatorProcess emulator({"--baud", "115200", "--print-line-ms", "0"});
    ASSERT_EQ(emulator.path().rfind("/dev/pts/", 0), 0u) << "path: " << emulator.path();
    std::strncpy(CFG::SERIAL_PORT, emulator.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    CFG::SERIAL_READ_TIMEOUT_PING = 300;
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    AnswerParts parts;
    const std::wstring ping =
        L"\x09"
        L"1Ping*&";
    const std::wstring text =
        L"\x37"
        L"2PrintText*&x";
    const auto pingStatus = [&]() -> int {
        return send(engine, ping, parts) == CommandEngine::kSuccess ? parts.at(0).at(0) : -1;
    };

    EXPECT_EQ(emulator.tell("bogus 1"),
              "kastra-emulator: not taken: bogus 1: no fault called 'bogus'");
    EXPECT_EQ(emulator.tell("busy 2"), "kastra-emulator: took: busy 2");
    EXPECT_EQ(pingStatus(), 0x41);
    EXPECT_EQ(pingStatus(), 0x41);
    EXPECT_EQ(pingStatus(), 0x40);

    EXPECT_EQ(emulator.tell("nack"), "kastra-emulator: took: nack");
    EXPECT_EQ(send(engine, text, parts), CommandEngine::kPrinterStatus);
    EXPECT_EQ(engine.detail(), "Received NACK or RETRY!");

    EXPECT_EQ(emulator.tell("drop on 37 at 2"), "kastra-emulator: took: drop on 37 at 2");
    EXPECT_NE(send(engine, text, parts), CommandEngine::kReadFailed);
    EXPECT_EQ(send(engine, text, parts), CommandEngine::kReadFailed);
    EXPECT_NE(send(engine, text, parts), CommandEngine::kReadFailed);

    // Silent for longer than the ping time-out, then answering again.
    EXPECT_EQ(emulator.tell("silence 1000"), "kastra-emulator: took: pause 1000");
    EXPECT_EQ(pingStatus(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    engine.disconnectDevice();
    EXPECT_EQ(pingStatus(), 0x40);

    EXPECT_EQ(emulator.tell("hangup on 09"), "kastra-emulator: took: hangup on 09");
    EXPECT_EQ(pingStatus(), -1);
    engine.disconnectDevice();
    CFG::resetToDefaults();
}

}  // namespace
