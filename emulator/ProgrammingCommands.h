#pragma once

namespace emulator {

class PrinterEmulator;

// Teaches the emulated printer its programming commands: header and footer
// lines, VAT rates, departments, payments, parameters, date and time. What
// they program is read back by the report commands' reads.
void installProgrammingCommands(PrinterEmulator& printer);

}  // namespace emulator
