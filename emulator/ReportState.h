#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "emulator/ReceiptState.h"
#include "emulator/WireFormat.h"

namespace emulator {

// The receipt side's running totals at one moment. The day's registers are
// the totals now less the totals when the last Z report zeroed the day, so the
// receipt side keeps counting as it likes and the Z never touches its state.
struct DailyTotals {
    std::map<char, double> vatTotals;      // by VAT class 'A'..'F'
    std::map<char, double> paymentTotals;  // by payment type digit
    double sales = 0;
    double stornos = 0;
    double discounts = 0;
    double surcharges = 0;
    double cashInDrawer = 0;
    double cashReceived = 0;
    double cashPaidOut = 0;
    unsigned long fiscalReceipts = 0;
    unsigned long nonFiscalReceipts = 0;
    unsigned long cancelledReceipts = 0;
    std::size_t journalEntries = 0;

    static DailyTotals of(const ReceiptState& receipt);
    // This day's part: these totals less those at the start of the day.
    DailyTotals since(const DailyTotals& start) const;
    bool isZero() const;
};

// One Z report as the fiscal memory keeps it.
struct ZReport {
    int number = 0;
    std::string date;  // ddmmyy
    std::string time;  // hhmm
    DailyTotals day;
    // Journal entries of the receipt side up to this index belong to this Z.
    std::size_t journalEnd = 0;
    // The content of the ANAF file produced with it (DER-wrapped on reading).
    Bytes anafFile;
};

// Registers, identity, fiscal memory and printed reports of the emulated
// printer, next to the receipt state they are computed from.
struct ReportState {
    // The printer's clock follows the host's local time. A date (ddmmyy) or
    // time (hhmm) set here stays fixed instead, so that answers are the same
    // on every run; tests and kastra-emulator --date set them.
    std::string date;
    std::string time;
    // The clock's reading: the fixed value, else the host's.
    std::string today() const;
    std::string timeOfDay() const;

    std::string serialNumber = "KS00000001";
    std::string version = "KS-EMU 1.00 15Jan25";
    std::string vatNumber = "RO12345678";
    std::string fiscalCode = "12345678";
    bool vatPayer = true;
    std::map<char, std::string> headerLines = {{'1', "KASTRA TEST SRL"},
                                               {'2', "STR. EXEMPLULUI NR. 1"}};
    std::array<double, 6> vatRates = {19, 9, 5, 0, 0, 0};
    std::map<int, std::string> operatorNames;  // an operator not listed is "Operator <n>"

    DailyTotals atLastZ;
    std::vector<ZReport> zReports;
    // Reports printed on paper, in order: "X", "Z", "detailed X", "department Z",
    // "diagnostics", "special events", "FM detailed 0001-0002", ...
    std::vector<std::string> printed;
    // Status bits a test wants set, by status byte (bit 7 is always sent set).
    std::array<unsigned char, 7> extraStatus = {};

    // "ddmmyy" naming a day of the calendar.
    static bool isDate(const std::string& ddmmyy);
    // "hhmm" naming a time of day.
    static bool isTime(const std::string& hhmm);

    int lastZNumber() const { return zReports.empty() ? 0 : zReports.back().number; }
};

}  // namespace emulator
