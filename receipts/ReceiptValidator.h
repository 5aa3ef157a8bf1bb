#pragma once

#include "receipts/Comanda.h"
#include "receipts/Vanzari.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>

class ComandaPlata;

// Checks a fiscal receipt's amounts before it reaches the printer, the way
// the printer will book them: discounts no larger than what they discount,
// stornos no larger than what was sold, a total that is not negative, and
// payments that match the sales. It repairs two faults of point-of-sale
// programs: a storno written before its sale is moved down to the next
// subtotal or payment, and a payment differing from the sales by at most
// CFG::PRAG_DIFERENTE minor units is corrected. It leaves a summary per VAT
// group in the info text and its refusals in the error text.
class ReceiptValidator {
  public:
    using CommandList = std::list<std::unique_ptr<Comanda>>;
    using Findings = std::unordered_set<ReceiptErrors>;

    ReceiptValidator(std::string& errorText, std::string& infoText);
    ReceiptValidator(const ReceiptValidator&) = delete;
    ReceiptValidator& operator=(const ReceiptValidator&) = delete;

    // May reorder the list and change payment amounts. The payment and
    // storno adjustments raise on what cannot happen in a decoded receipt
    // (a payment command of another class, an amount past its limits).
    bool ValidateReceiptAmmounts(CommandList& commands);

    bool CheckMultipleDifferentZeroPayments(CommandList& commands);
    bool InternalValidateReceiptAmmounts(CommandList& commands, Findings& findings);
    bool MoveStornoBeforeSubtotal(CommandList& commands);
    bool ApplyDifferenceToPayment(CommandList& commands, int difference);

    static std::string FormatInfoString(const char* message, std::int64_t sales,
                                        std::int64_t payments, const std::int64_t* groupTotals,
                                        const std::int64_t* groupAdjustments);
    static std::string FormatErrorString(const char* message, std::int64_t sales,
                                         std::int64_t payments);

  private:
    std::string& error_;
    std::string& info_;
    // The last payment without an amount or with amount 0: it pays the rest.
    ComandaPlata* zeroPayment_ = nullptr;
};
