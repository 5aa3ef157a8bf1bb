// The kastra-emulator program as a separate process, reached through the
// library's serial channel like a printer on a cable.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "support/EmulatorProcess.h"

namespace {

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

TEST(EmulatorProgramTest, HelpListsEveryFaultWord) {
    EmulatorProcess help({"--help"});
    const std::string text = help.path() + "\n" + help.restOfOutput();
    for (const char* word :
         {"--baud", "--print-line-ms", "--date DD.MM.YY", "pause MS", "silence MS", "drop", "nack",
          "busy COUNT", "hangup", "on HH", "at N"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// The clock follows the system's unless --date stops it; a day that does not
// exist stops the program before it serves.
TEST(EmulatorProgramTest, DateOptionFixesTheClock) {
    {
        EmulatorProcess refused({"--date", "29.02.25"});
        EXPECT_EQ(refused.path(), "");
    }
    CFG::resetToDefaults();
    EmulatorProcess emulator({"--date", "29.02.24", "--baud", "0"});
    ASSERT_EQ(emulator.path().rfind("/dev/pts/", 0), 0u) << "path: " << emulator.path();
    std::strncpy(CFG::SERIAL_PORT, emulator.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    AnswerParts parts;
    ASSERT_EQ(send(engine,
                   L"\x6E"
                   L"3ReadDailyReceiptCounters*&5",
                   parts),
              CommandEngine::kSuccess)
        << engine.getExceptionString();
    ASSERT_FALSE(parts.empty());
    const std::string answer(parts.back().begin(), parts.back().end());
    EXPECT_NE(answer.find("290224 1200"), std::string::npos) << answer;
    engine.disconnectDevice();
    CFG::resetToDefaults();
}

// A signal ignored in this process while it lives, as a job in the background
// of a script has SIGINT ignored; a program started meanwhile inherits that.
class IgnoredSignal {
  public:
    explicit IgnoredSignal(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(signal_, &ignore, &before_);
    }
    ~IgnoredSignal() { ::sigaction(signal_, &before_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

  private:
    int signal_;
    struct sigaction before_ {};
};

// SIGINT ends the program, save when it was ignored at its start: then it stays
// ignored (it would reach the program's signalfd all the same, blocked there).
TEST(EmulatorProgramTest, SigintIgnoredAtTheStartStaysIgnored) {
    for (const bool ignoredAtStart : {false, true}) {
        SCOPED_TRACE(ignoredAtStart ? "SIGINT ignored at the start" : "SIGINT as usual");
        std::unique_ptr<EmulatorProcess> emulator;
        {
            std::unique_ptr<IgnoredSignal> ignored;
            if (ignoredAtStart) {
                ignored = std::make_unique<IgnoredSignal>(SIGINT);
            }
            emulator = std::make_unique<EmulatorProcess>();
        }
        ASSERT_EQ(emulator->path().rfind("/dev/pts/", 0), 0u) << "path: " << emulator->path();
        ASSERT_EQ(::kill(emulator->pid(), SIGINT), 0);
        // A fault line after the signal is answered by a program still
        // serving; one that ended closed its input (no SIGPIPE here, then).
        const IgnoredSignal brokenPipe(SIGPIPE);
        EXPECT_EQ(emulator->tell("clear") == "kastra-emulator: faults cleared", ignoredAtStart);
    }
}

// Faults typed on the program's standard input reach the real serial path.
TEST(EmulatorProgramTest, FaultLinesFromStandardInput) {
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

// Printing takes the print head's time, during which pings are answered busy.
TEST(EmulatorProgramTest, PingsAreBusyWhileAReportPrints) {
    CFG::resetToDefaults();
    // An X report prints 30 lines: 1.5 s at 50 ms a line.
    EmulatorProcess emulator({"--print-line-ms", "50"});
    ASSERT_EQ(emulator.path().rfind("/dev/pts/", 0), 0u) << "path: " << emulator.path();
    std::strncpy(CFG::SERIAL_PORT, emulator.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    AnswerParts parts;
    const auto pingStatus = [&]() -> int {
        return send(engine,
                    L"\x09"
                    L"1Ping*&",
                    parts) == CommandEngine::kSuccess
                   ? parts.at(0).at(0)
                   : -1;
    };
    EXPECT_EQ(pingStatus(), 0x40);
    ASSERT_EQ(send(engine,
                   L"\x7C"
                   L"2PrintX*&X",
                   parts),
              CommandEngine::kSuccess)
        << engine.getExceptionString();
    EXPECT_EQ(pingStatus(), 0x41);
    int status = 0x41;
    for (int i = 0; i < 100 && status == 0x41; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = pingStatus();
    }
    EXPECT_EQ(status, 0x40) << "still busy 5 s after a 1.5 s report";
    engine.disconnectDevice();
    CFG::resetToDefaults();
}

}  // namespace
