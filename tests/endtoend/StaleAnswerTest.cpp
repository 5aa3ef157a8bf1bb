// A printer that falls silent and comes back answers the pings it kept in
// the meantime all at once. Over a real, paced line those answers trickle in
// after the ready-wait has already seen "ready"; none of them may be taken as
// the answer of the receipt's first command.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "emulator/Fault.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/ReceiptProcessor.h"
#include "support/ReceiptFolder.h"

namespace {

using emulator::Fault;
using namespace receipt_test;

class StaleAnswerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        emulator::installReceiptCommands(printer);
        emulator::installReportCommands(printer);
        server.setBaud(115200);
        server.start();
        std::strncpy(CFG::SERIAL_PORT, server.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    }
    void TearDown() override {
        engine.disconnectDevice();
        server.stop();
        CFG::resetToDefaults();
    }

    // Prints one receipt with the printer silent for pauseMs from the first
    // ping on; true when it printed exactly once.
    bool printThroughAPause(int pauseMs) {
        const std::size_t before = printer.state().receipt.journal.size();
        printer.inject(Fault::pause(pauseMs));
        const char* error = nullptr;
        const char* ascii = nullptr;
        const char* hex = nullptr;
        const char* info = nullptr;
        const bool ok = processor.IRP5(kFiscalReceipt.c_str(), error, ascii, hex, info);
        EXPECT_TRUE(ok) << error;
        return ok && printer.withState([](emulator::PrinterState& state) {
            return state.receipt.journal.size();
        }) == before + 1;
    }

    emulator::PrinterEmulator printer;
    emulator::PtyEmulatorServer server{printer};
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    FiscalDevice device{engine};
    TempFolder temp;
    EventLog log;
    ReceiptProcessor processor{device, EventLog::callback, wide(temp.make("answers")),
                               wide(temp.make("in"))};
};

// The silence scaled down with the ping time-out: the same unanswered pings,
// reopened port and burst of kept answers, in a fraction of the time.
TEST_F(StaleAnswerTest, ReceiptPrintsOnceAfterEachOfTwentySilences) {
    CFG::SERIAL_READ_TIMEOUT_PING = 100;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(printThroughAPause(700)) << "attempt " << attempt;
    }
}

// The case as it happens: seven seconds of silence at the default time-outs.
TEST_F(StaleAnswerTest, ReceiptPrintsOnceAfterSevenSecondsOfSilence) {
    EXPECT_TRUE(printThroughAPause(7000));
}

}  // namespace
