#pragma once

#include "commands/CommandBuilder.h"

// Checked writers for the arguments of the report, journal and register
// commands that select days, Z reports and receipts. A value the printer would
// misread is refused (the command is then not sent) instead of being padded,
// rounded or cut into something else.
class ReportArguments {
  public:
    // A date "ddmmyy": exactly six digits. A null date is refused.
    static void date(CommandBuilder& command, const wchar_t* date);
    // A Z or receipt number: a whole number from 0 to the largest int,
    // zero-filled to at least `width` digits.
    static void counter(CommandBuilder& command, double value, int width);
    // Zero-filled widths of the two kinds of counter.
    static constexpr int kZWidth = 4;
    static constexpr int kReceiptWidth = 6;
};
