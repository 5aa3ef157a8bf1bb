/*
 * Works out the printer's clock and the day's registers. The clock reads the fixed date and time
 * when they are set, else the host's local time. DailyTotals::of copies the receipt side's running
 * counters into a snapshot. since subtracts the snapshot kept at the last Z from one taken now,
 * which gives the day's part, and isZero tells whether that part holds anything.
 */
#include "emulator/ReportState.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace emulator {

namespace {

// Keys found only in start are dropped, and parts under half a cent are left out, so a class with
// no change today is absent rather than 0. Example: now A 30.10 against start A 10.00 gives A
// 20.10, while equal values give no entry.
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

// The host's local time in a strftime format.
std::string hostClock(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Sixteen bytes hold the short formats used here; when a conversion fails, strftime returns 0
    // and the reading is the empty string.
    char text[16] = {};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, format, &local) == 0) {
        return {};
    }
    return text;
}

}  // namespace

std::string ReportState::today() const {
    return date.empty() ? hostClock("%d%m%y") : date;
}

std::string ReportState::timeOfDay() const {
    return time.empty() ? hostClock("%H%M") : time;
}

bool ReportState::isDate(const std::string& ddmmyy) {
    // Checking that every character is a digit first keeps stoi below from throwing.
    if (ddmmyy.size() != 6 || ddmmyy.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int day = std::stoi(ddmmyy.substr(0, 2));
    const int month = std::stoi(ddmmyy.substr(2, 2));
    const int year = 2000 + std::stoi(ddmmyy.substr(4, 2));
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0;  // 2000..2099
    if (month < 1 || month > 12) {
        return false;
    }
    // February takes 29 from the table only in leap years; in other years it is cut to 28.
    const int days = month == 2 && !leap ? 28 : kDays[month - 1];
    return day >= 1 && day <= days;
}

bool ReportState::isTime(const std::string& hhmm) {
    return hhmm.size() == 4 && hhmm.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(hhmm.substr(0, 2)) < 24 && std::stoi(hhmm.substr(2, 2)) < 60;
}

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
    // Clamped at zero, so the unsigned count cannot wrap if the journal now holds fewer entries
    // than it did at the start.
    day.journalEntries = journalEntries - std::min(journalEntries, start.journalEntries);
    return day;
}

bool DailyTotals::isZero() const {
    // Half a cent counts as zero, which matches difference; cashInDrawer and journalEntries are
    // not checked, so a carried-over drawer or journal lines alone still leave the day zero.
    const auto zero = [](double value) { return std::fabs(value) < 0.005; };
    return vatTotals.empty() && paymentTotals.empty() && zero(sales) && zero(stornos) &&
           zero(discounts) && zero(surcharges) && zero(cashReceived) && zero(cashPaidOut) &&
           fiscalReceipts == 0 && nonFiscalReceipts == 0 && cancelledReceipts == 0;
}

}  // namespace emulator
