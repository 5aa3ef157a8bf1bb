#pragma once

#include "receipts/Comanda.h"
#include "receipts/IDCommanda.h"

#include <memory>
#include <string>

// How a receipt sorts its commands and lines.
class ReceiptInfo {
  public:
    // What a command is to the fiscal receipt around it.
    enum class Operation {
        Fiscal,              // books into or opens/closes a receipt
        CustomerFiscalCode,  // opens the receipt itself; only before every fiscal operation
        Neutral,             // texts, cash, reports, drawer, bar codes, cancels, cash-pay closes
    };

    static Operation classify(IDCommanda id) noexcept;

    // True for the fiscal operations, including the kinds no command carries
    // (0, 21, 30 and above), so that a kind added later counts as fiscal
    // until it is sorted.
    static bool IsFiscalCommand(const std::unique_ptr<Comanda>& command) noexcept;
    // The first character that is not white space is '#'.
    static bool IsCommentLine(const std::string& line) noexcept;
};
