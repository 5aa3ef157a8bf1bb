#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "emulator/PrinterEmulator.h"
#include "emulator/WireFormat.h"

namespace emulator {

// Serves a PrinterEmulator on a pseudo-terminal, so that the library's real
// serial channel can open the slave path like a COM port. Runs on a thread of
// its own; the kastra-emulator program is a thin main around it.
class PtyEmulatorServer {
  public:
    // A frame that stops arriving for this long is dropped, as the printer's
    // receiver does after an inter-byte time-out.
    static constexpr std::chrono::milliseconds kIncompleteFrameTimeout{1000};

    explicit PtyEmulatorServer(
        PrinterEmulator& printer,
        std::chrono::milliseconds incompleteFrameTimeout = kIncompleteFrameTimeout);
    ~PtyEmulatorServer();
    PtyEmulatorServer(const PtyEmulatorServer&) = delete;
    PtyEmulatorServer& operator=(const PtyEmulatorServer&) = delete;

    // Opens the pseudo-terminal and starts serving; throws std::system_error.
    void start();
    // Stops serving and closes the line; safe to call more than once.
    void stop();
    // The slave device path that a client opens.
    const std::string& path() const { return path_; }
    // False once stopped or after a hang-up fault closed the line.
    bool isServing() const { return serving_; }
    bool isHungUp() const { return hungUp_; }

  private:
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
        bool hangUp;
    };

    void serve();
    bool readInput();
    bool writeDue();
    int pollTimeoutMs() const;
    void closeLine();

    PrinterEmulator& printer_;
    std::chrono::milliseconds incompleteFrameTimeout_;
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> serving_{false};
    std::atomic<bool> hungUp_{false};
    std::deque<Outgoing> outgoing_;
    std::chrono::steady_clock::time_point lastInput_;
};

}  // namespace emulator
