#pragma once

#include <map>
#include <string>
#include <vector>

namespace emulator {

// One document as the printer printed it: a closed fiscal or non-fiscal
// receipt, a receipt cancelled before its end, or the slip of cash put in or
// taken out. Tests read the journal to see that a receipt came out exactly
// once.
struct JournalEntry {
    enum class Kind { Fiscal, NonFiscal, Cancelled, CashIn, CashOut };

    Kind kind = Kind::Fiscal;
    // Document number given at the opening. Emulator choice: cash slips take
    // none (0), so they never move the receipt counters the library checks.
    unsigned long number = 0;
    int operatorNumber = 0;
    std::string customerFiscalCode;  // receipts opened with a customer's fiscal code
    std::vector<std::string> lines;  // item lines, adjustments, texts and bar codes
    std::map<char, double> vatTotals;
    std::map<char, double> payments;  // by payment type digit
    double total = 0;                 // a cash slip's amount, positive both ways
    double change = 0;
    int duplicates = 0;
};

// An article of the printer's own database, sold by its number.
struct PluArticle {
    std::string name;
    double price = 0;
    char vatClass = 'A';
};

// The receipt side of the emulated printer: the receipt being printed, the
// day's totals of closed receipts, the cash drawer, the counters and the
// journal. Amounts are kept rounded to 0.01, as the printer prints them.
struct ReceiptState {
    enum class Open { None, Fiscal, NonFiscal };

    // The receipt being printed.
    Open open = Open::None;
    JournalEntry current;
    double paid = 0;
    double sales = 0;
    double stornos = 0;
    double discounts = 0;   // negative adjustments, as a negative sum
    double surcharges = 0;  // positive adjustments
    int saleLines = 0;

    // Totals of the closed fiscal receipts since the printer started.
    std::map<char, double> vatTotals;
    std::map<char, double> paymentTotals;
    double salesTotal = 0;
    double stornoTotal = 0;
    double discountTotal = 0;
    double surchargeTotal = 0;

    // Cash: what the drawer holds, and what was put in and taken out by
    // cash operations (receipt payments only reach cashInDrawer).
    double cashInDrawer = 0;
    double cashReceived = 0;
    double cashPaidOut = 0;

    // Counters.
    unsigned long lastDocumentNumber = 0;  // every receipt opened, cancelled ones too
    unsigned long fiscalReceipts = 0;      // closed fiscal receipts
    unsigned long nonFiscalReceipts = 0;   // closed non-fiscal receipts
    unsigned long cancelledReceipts = 0;
    unsigned long drawerOpenings = 0;
    unsigned long paperFeeds = 0;

    std::vector<JournalEntry> journal;

    // Programming the receipt commands rely on. An operator without a
    // password here accepts any password, or none.
    std::map<int, std::string> operatorPasswords;
    std::map<int, char> departmentVat;  // a department not listed sells in class 'A'
    std::map<int, PluArticle> plus;

    double subtotal() const;
    // The journal entries of closed fiscal receipts.
    std::size_t printedFiscalReceipts() const;
};

}  // namespace emulator
