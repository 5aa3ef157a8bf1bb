#include "emulator/ReportState.h"

#include <algorithm>
#include <cmath>

namespace emulator {

namespace {

std::map<char, double> difference(const std::map<char, double>& now,
                                  const std::map<char, double>& start) {
    std::map<char, double> result;
    for (const auto& [key, value] : now) {
        const auto before = start.find(key);
        const double part = value - (before == start.end() ? 0.0 : before->second);
        if (std::fabs(part) >= 0.005) {
            result[key] = std::round(part * 100) / 100;
        }
    }
    return result;
}

}  // namespace

DailyTotals DailyTotals::of(const ReceiptState& receipt) {
    DailyTotals totals;
    totals.vatTotals = receipt.vatTotals;
    totals.paymentTotals = receipt.paymentTotals;
    totals.sales = receipt.salesTotal;
    totals.stornos = receipt.stornoTotal;
    totals.discounts = receipt.discountTotal;
    totals.surcharges = receipt.surchargeTotal;
    totals.cashInDrawer = receipt.cashInDrawer;
    totals.cashReceived = receipt.cashReceived;
    totals.cashPaidOut = receipt.cashPaidOut;
    totals.fiscalReceipts = receipt.fiscalReceipts;
    totals.nonFiscalReceipts = receipt.nonFiscalReceipts;
    totals.cancelledReceipts = receipt.cancelledReceipts;
    totals.journalEntries = receipt.journal.size();
    return totals;
}

DailyTotals DailyTotals::since(const DailyTotals& start) const {
    DailyTotals day;
    day.vatTotals = difference(vatTotals, start.vatTotals);
    day.paymentTotals = difference(paymentTotals, start.paymentTotals);
    day.sales = sales - start.sales;
    day.stornos = stornos - start.stornos;
    day.discounts = discounts - start.discounts;
    day.surcharges = surcharges - start.surcharges;
    day.cashInDrawer = cashInDrawer - start.cashInDrawer;
    day.cashReceived = cashReceived - start.cashReceived;
    day.cashPaidOut = cashPaidOut - start.cashPaidOut;
    day.fiscalReceipts = fiscalReceipts - start.fiscalReceipts;
    day.nonFiscalReceipts = nonFiscalReceipts - start.nonFiscalReceipts;
    day.cancelledReceipts = cancelledReceipts - start.cancelledReceipts;
    day.journalEntries = journalEntries - std::min(journalEntries, start.journalEntries);
    return day;
}

bool DailyTotals::isZero() const {
    const auto zero = [](double value) { return std::fabs(value) < 0.005; };
    return vatTotals.empty() && paymentTotals.empty() && zero(sales) && zero(stornos) &&
           zero(discounts) && zero(surcharges) && zero(cashReceived) && zero(cashPaidOut) &&
           fiscalReceipts == 0 && nonFiscalReceipts == 0 && cancelledReceipts == 0;
}

}  // namespace emulator
