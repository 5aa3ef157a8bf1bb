#pragma once

namespace emulator {

class PrinterEmulator;

// Teaches the emulated printer the receipt commands: opening fiscal,
// customer and non-fiscal receipts, sales and stornos, discounts and
// additions, subtotal, payments, closing and cancelling, free text, bar
// codes, drawer, paper feed, duplicate, cash in and out. Their state is
// PrinterState::receipt.
void installReceiptCommands(PrinterEmulator& printer);

}  // namespace emulator
