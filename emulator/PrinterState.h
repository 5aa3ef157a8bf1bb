#pragma once

#include <map>
#include <string>

#include "emulator/ReceiptState.h"
#include "emulator/ReportState.h"
#include "emulator/WireFormat.h"

namespace emulator {

// What the emulated printer remembers between commands. Handlers read and
// change it; later work adds the receipt, register and journal state here.
struct PrinterState {
    // The answer to a ping while no fault says otherwise.
    unsigned char pingStatus = WireFormat::kReady;
    // Commands that reached a handler and took effect.
    unsigned long long commandsExecuted = 0;
    // Free store for handlers until a command's state earns a field of its own.
    std::map<std::string, std::string> values;
    // Receipts, their totals, the cash drawer and the journal.
    ReceiptState receipt;
    // Registers, identity, Z reports and printed reports.
    ReportState reports;
};

}  // namespace emulator
