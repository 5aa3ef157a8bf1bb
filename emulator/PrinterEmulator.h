#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Answer.h"
#include "emulator/CommandFrameReader.h"
#include "emulator/CommandRequest.h"
#include "emulator/Fault.h"
#include "emulator/FaultQueue.h"
#include "emulator/PrinterState.h"
#include "emulator/WireFormat.h"

namespace emulator {

// Bytes the printer sends for one message it received, after delayMs; or,
// with hangUp, the line going down instead.
struct Emission {
    int delayMs = 0;
    Bytes bytes;
    bool hangUp = false;

    static Emission of(Bytes bytes, int delayMs = 0) {
        Emission emission;
        emission.delayMs = delayMs;
        emission.bytes = std::move(bytes);
        return emission;
    }
    static Emission lineDown() {
        Emission emission;
        emission.hangUp = true;
        return emission;
    }
};

// The printer's side of the protocol: takes the bytes the library writes and
// says what the printer sends back. Transports (EmulatorChannel in process,
// PtyEmulatorServer over a pseudo-terminal) only move the bytes.
//
// Every member locks, so a test thread may register handlers, queue faults and
// look at the state while a server thread feeds bytes. Handlers run under that
// lock and must not call back into the emulator.
class PrinterEmulator {
  public:
    using Handler = std::function<Answer(const CommandRequest&, PrinterState&)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Status bytes of the ACK for a well-formed command nobody handles.
    static constexpr unsigned char kUnknownSte1 = 0x30;
    static constexpr unsigned char kUnknownSte2 = 0x31;

    // The handler for every command with this byte, unless a handler keyed by
    // the command's first data field matches too.
    void on(unsigned char command, Handler handler);
    // For a command byte that serves several commands, told apart by the
    // first data field.
    void on(unsigned char command, const std::string& firstField, Handler handler);

    // Where pauses and printing time are measured; the steady clock unless a
    // test steps time itself.
    void setClock(Now now);
    // Time the print head takes per printed line. While it prints, pings are
    // answered busy; zero (the default) prints at once.
    void setLinePrintTime(std::chrono::milliseconds perLine);
    // Stops the printer's clock at a date (ddmmyy) and time (hhmm), so that
    // dated answers are the same on every run; false, and the clock as it
    // was, for no such date or time. Unless fixed it follows the host's.
    bool fixClock(const std::string& date, const std::string& time = "1200");
    // The printing time of every command so far, and the lines printed.
    std::chrono::milliseconds printTime() const;
    int printedLines() const;
    // What is still to print now, and the pings answered busy so far.
    Clock::duration printingLeft() const;
    int busyAnswers() const;

    void inject(const Fault& fault);
    void clearFaults();
    std::size_t pendingFaults() const;

    std::vector<Emission> receive(const unsigned char* bytes, std::size_t count);
    std::vector<Emission> receive(const Bytes& bytes) {
        return receive(bytes.data(), bytes.size());
    }
    bool midFrame() const;
    void dropIncompleteFrame();

    // Every message received, well-formed or not, as its raw bytes.
    std::vector<Bytes> receivedMessages() const;
    // The well-formed framed commands, in order.
    std::vector<CommandRequest> receivedCommands() const;
    std::size_t ignoredBytes() const;
    // What the last handler that threw said; it got no answer.
    std::string handlerError() const;

    template <class Function>
    auto withState(Function&& function) {
        std::lock_guard lock(mutex_);
        return std::forward<Function>(function)(state_);
    }
    // Unlocked access, for tests that use the emulator from one thread only.
    PrinterState& state() { return state_; }

  private:
    std::optional<Emission> answerShort(const CommandRequest& request);
    std::optional<Emission> answerCommand(const CommandRequest& request);
    // Runs the command's handler and encodes its answer with nbl; a handler
    // that throws (or answers what cannot be encoded) leaves no answer.
    std::vector<Bytes> execute(const CommandRequest& request, unsigned char nbl, bool& blob);
    const Handler* findHandler(const CommandRequest& request) const;
    void startPrinting(const CommandRequest& request);

    mutable std::mutex mutex_;
    CommandFrameReader reader_;
    FaultQueue faults_;
    PrinterState state_;
    std::map<unsigned char, Handler> handlers_;
    std::map<std::pair<unsigned char, std::string>, Handler> fieldHandlers_;
    std::vector<Bytes> received_;
    std::vector<CommandRequest> commands_;
    std::string handlerError_;
    Now now_ = [] { return Clock::now(); };
    Clock::time_point pausedUntil_{};
    std::chrono::milliseconds linePrintTime_{0};
    Clock::time_point printingUntil_{};
    std::chrono::milliseconds printTime_{0};
    int printedLines_ = 0;
    int busyAnswers_ = 0;
};

}  // namespace emulator
