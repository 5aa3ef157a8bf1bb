/*
 * Computes two derived values of ReceiptState: the open receipt's subtotal, as the sum of its
 * amounts per VAT class, and the number of journal entries that are closed fiscal receipts.
 */
#include "emulator/ReceiptState.h"

#include <algorithm>

namespace emulator {

double ReceiptState::subtotal() const {
    double sum = 0;
    for (const auto& [vatClass, amount] : current.vatTotals) {
        sum += amount;
    }
    return sum;
}

std::size_t ReceiptState::printedFiscalReceipts() const {
    return static_cast<std::size_t>(std::count_if(
        journal.begin(), journal.end(),
        [](const JournalEntry& entry) { return entry.kind == JournalEntry::Kind::Fiscal; }));
}

}  // namespace emulator
