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

    // Paces the bytes both ways as a serial line at this speed would (10 bits
    // a byte: start, 8 data, stop), so that wire time is real. Zero, the
    // default, moves bytes at once. Set before start().
    void setBaud(int baud);
    // Bytes the printer received and sent since start, whole ones only.
    unsigned long long bytesReceived() const { return bytesIn_; }
    unsigned long long bytesSent() const { return bytesOut_; }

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
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        Clock::time_point due;
        Bytes bytes;
        bool hangUp;
    };
    struct Incoming {
        Clock::time_point arrives;
        unsigned char byte;
    };

    void serve();
    bool readInput();
    void receiveArrived();
    bool writeDue();
    // When the next byte of the front answer has gone over the wire.
    Clock::time_point nextByteSent() const;
    Clock::time_point nextEvent() const;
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
    std::deque<Incoming> incoming_;
    Clock::time_point lastInput_;
    Clock::duration byteTime_{0};
    Clock::time_point lineInFreeAt_;
    Clock::time_point lineOutFreeAt_;
    std::atomic<unsigned long long> bytesIn_{0};
    std::atomic<unsigned long long> bytesOut_{0};
};

}  // namespace emulator
