#pragma once

#include "emulator/PrinterEmulator.h"
#include "emulator/ProgrammingCommands.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"

// A whole emulated printer of a test's own, served on a pseudo-terminal that
// the real library opens like a serial port.
struct PtyPrinter {
    PtyPrinter() {
        emulator::installReceiptCommands(printer);
        emulator::installReportCommands(printer);
        emulator::installProgrammingCommands(printer);
        server.start();
    }

    emulator::PrinterEmulator printer;
    emulator::PtyEmulatorServer server{printer};
};
