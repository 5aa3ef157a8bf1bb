// Reports end to end: the C exports, the printer object, the engine and the
// emulated printer's registers, Z reports and ANAF files.

#include <gtest/gtest.h>

#include <string>

#include "api/PrinterOperation.h"
#include "commands/RegisterRecords.h"
#include "commands/ReportOptions.h"
#include "device/CFG.h"
#include "emulator/ReportCommands.h"
#include "support/EmulatedPrinter.h"

extern "C" {
// The report exports are declared with C linkage so the test calls them by their plain names. Each
// returns true on success and leaves a text in *message, which the assertions print when a call
// fails.
bool IFD1(DailyAvailableAmountsRes* result, const char** message);
bool IFD10(double first, double last, const unsigned char** data, unsigned int* length,
           const char** message);
bool IFD11(double z, const unsigned char** data, unsigned int* length, const char** message);
bool IFD21(const wchar_t* date, int* number, const char** message);
bool IFD46(const unsigned char** data, unsigned int* length, const char** message);
bool IFD51(StatusRes* result, const char** message);
bool IFD65(OptionZeroing zeroing, const char** message);
bool IFD84(LastDailyReportInfoRes* result, const char** message);
}

namespace {

// Each test gets a fresh emulated printer whose receipt side already holds one closed fiscal
// receipt, so the report commands find a day with sales to print or close. SetUp points the
// exports at that printer, and TearDown clears it.
class ReportExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        // This must happen before any export is called. TearDown sets it back to null, so no later
        // test reaches this fixture's printer after it is destroyed.
        kastra::setExportDevice(&p.device);
        // Adds the report handlers to the emulated printer, which the report exports need in order
        // to be answered.
        emulator::installReportCommands(p.printer);
        // One cash sale of 12.50 in VAT class A, as the receipt side books it.
        auto& receipt = p.printer.state().receipt;
        // The journal line, the VAT class A total, the payment 0 total, the sales total and the
        // cash in the drawer all agree on 12.50. The Z report, its file and the journal text
        // checked later can therefore be compared against the same number.
        emulator::JournalEntry entry;
        entry.number = 1;
        entry.operatorNumber = 1;
        entry.lines = {"PAINE 1 x 12.50 A"};
        entry.total = 12.5;
        receipt.journal.push_back(entry);
        receipt.vatTotals['A'] = 12.5;
        receipt.paymentTotals['0'] = 12.5;
        receipt.salesTotal = 12.5;
        receipt.cashInDrawer = 12.5;
        receipt.fiscalReceipts = 1;
        receipt.lastDocumentNumber = 1;
    }
    void TearDown() override {
        kastra::setExportDevice(nullptr);
        CFG::resetToDefaults();
    }

    // Copies exactly length bytes, zero bytes included, because the blobs the exports return are
    // not zero-terminated.
    static std::string text(const unsigned char* data, unsigned int length) {
        return std::string(reinterpret_cast<const char*>(data), length);
    }

    EmulatedPrinter p;
    const char* message = nullptr;
};

// An X report (OptionZeroing_Without) prints and keeps the day's totals: payment 0 still holds
// 12.50, and the printer still reports a non-zeroed day.
TEST_F(ReportExportsTest, AnXReportPrintsAndKeepsTheDay) {
    ASSERT_TRUE(IFD65(OptionZeroing_Without, &message)) << message;
    EXPECT_STREQ(message, "Succes");
    DailyAvailableAmountsRes amounts{};
    ASSERT_TRUE(IFD1(&amounts, &message)) << message;
    EXPECT_EQ(amounts.AmountPayment0, 12.5);
    StatusRes status{};
    ASSERT_TRUE(IFD51(&status, &message)) << message;
    EXPECT_EQ(status.NonZeroDailyReport, 1);
    EXPECT_EQ(status.FMFiscalized, 1);
    EXPECT_EQ(p.printer.state().reports.printed, (std::vector<std::string>{"X"}));
}

// A Z report (OptionZeroing_Zeroing) clears the day's totals and records Z number 1. The date
// lookup, the ANAF file for that Z, the Z range export and the journal all then show it.
TEST_F(ReportExportsTest, AZReportZeroesTheDayAndLeavesItsAnafFile) {
    ASSERT_TRUE(IFD65(OptionZeroing_Zeroing, &message)) << message;

    DailyAvailableAmountsRes amounts{};
    ASSERT_TRUE(IFD1(&amounts, &message)) << message;
    EXPECT_EQ(amounts.AmountPayment0, 0);
    StatusRes status{};
    ASSERT_TRUE(IFD51(&status, &message)) << message;
    EXPECT_EQ(status.NonZeroDailyReport, 0);

    LastDailyReportInfoRes last{};
    ASSERT_TRUE(IFD84(&last, &message)) << message;
    EXPECT_EQ(last.LastZReportNum, 1);
    EXPECT_STREQ(last.LastZReportDate, "150125 1200");
    // Value3 equals fiscalReceipts from SetUp, the one receipt the Z closed.
    EXPECT_EQ(last.Value3, 1) << "receipts the Z closed";
    int z = 0;
    ASSERT_TRUE(IFD21(L"150125", &z, &message)) << message;
    EXPECT_EQ(z, 1);

    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_TRUE(IFD11(1, &data, &length, &message)) << message;
    ASSERT_GT(length, 4U);
    EXPECT_EQ(data[0], 0x30);
    EXPECT_EQ(data[1], 0x82);
    // Bytes 2 and 3 read big-endian count everything after a four-byte header. For example, 0x01
    // and 0x2C give 300, and 300 + 4 must equal length.
    EXPECT_EQ((data[2] << 8 | data[3]) + 4U, length);
    const std::string file = text(data, length);
    EXPECT_NE(file.find("numar=\"0001\" data=\"150125\""), std::string::npos) << file;
    EXPECT_NE(file.find("<TVA grupa=\"A\" cota=\"19.00\" total=\"12.50\"/>"), std::string::npos);

    ASSERT_TRUE(IFD10(1, 1, &data, &length, &message)) << message;
    EXPECT_NE(text(data, length).find("<Z numar=\"0001\""), std::string::npos);

    // The journal export joins the receipt and the Z line with CRLF, and the last line has no CRLF
    // after it.
    ASSERT_TRUE(IFD46(&data, &length, &message)) << message;
    EXPECT_EQ(text(data, length),
              "BON FISCAL 000001 150125\r\nPAINE 1 x 12.50 A\r\nTOTAL 12.50\r\n"
              "RAPORT Z 0001 150125 1200 TOTAL 12.50");
}

TEST_F(ReportExportsTest, AMissingAnafFileOrAnOpenReceiptIsRefusedByThePrinter) {
    const unsigned char* data = nullptr;
    // length starts at 7 and data at null, so the checks below prove that a refused export sets
    // length back to 0 rather than leaving the caller's value.
    unsigned int length = 7;
    EXPECT_FALSE(IFD11(1, &data, &length, &message));
    // A refusal comes as an ACK where the blob should start.
    EXPECT_NE(std::string(message).find("Byte-ul de start nu este Message start"),
              std::string::npos)
        << message;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0U);

    // With a fiscal receipt marked open, the printer refuses the Z with code 0x34 and no Z report
    // is recorded.
    p.printer.state().receipt.open = emulator::ReceiptState::Open::Fiscal;
    EXPECT_FALSE(IFD65(OptionZeroing_Zeroing, &message));
    EXPECT_NE(std::string(message).find("(0x34) Opened fiscal receipt"), std::string::npos)
        << message;
    EXPECT_TRUE(p.printer.state().reports.zReports.empty());
}

}  // namespace
