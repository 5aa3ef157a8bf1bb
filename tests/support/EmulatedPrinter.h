#pragma once

#include <memory>
#include <vector>

#include "commands/FiscalDevice.h"
#include "device/CommandEngine.h"
#include "emulator/EmulatorChannel.h"
#include "emulator/PrinterEmulator.h"

// The printer object wired to an in-process emulator: the whole library path
// from member to wire bytes, without a serial line. The ready-wait's sleeps
// are recorded instead of slept, unless a test hooks them.
struct EmulatedPrinter {
    explicit EmulatedPrinter(emulator::ChannelTimeouts timeouts = {})
        : engine(communicatorFor(printer, timeouts, channel)), device(engine, [this](int ms) {
              sleeps.push_back(ms);
              if (onSleep) {
                  onSleep(ms);
              }
          }) {
        // Dated answers (Z reports, the journal, ANAF files) stay the same on
        // every run.
        printer.fixClock("150125", "1200");
    }

    // The frames and short messages the library wrote, in order.
    const std::vector<emulator::Bytes>& writes() const { return channel->writes(); }
    int pings() const {
        int count = 0;
        for (const auto& w : writes()) {
            count += w.size() == 1 && w[0] == 0x09;
        }
        return count;
    }

    emulator::PrinterEmulator printer;
    emulator::EmulatorChannel* channel = nullptr;  // owned by the engine
    CommandEngine engine;
    std::vector<int> sleeps;
    std::function<void(int)> onSleep;
    FiscalDevice device;

  private:
    static DeviceCommunicator communicatorFor(emulator::PrinterEmulator& printer,
                                              emulator::ChannelTimeouts timeouts,
                                              emulator::EmulatorChannel*& channel) {
        auto owned = std::make_unique<emulator::EmulatorChannel>(printer, timeouts);
        channel = owned.get();
        return DeviceCommunicator(std::move(owned));
    }
};
