#pragma once

namespace emulator {

class PrinterEmulator;

// Teaches the emulated printer the register and information reads, the
// printed reports (X and Z among them), the electronic journal and
// fiscal-memory read-backs and the ANAF files. Their state is
// PrinterState::reports; the registers are computed from
// PrinterState::receipt.
void installReportCommands(PrinterEmulator& printer);

}  // namespace emulator
