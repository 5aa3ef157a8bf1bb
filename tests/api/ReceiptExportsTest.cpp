// A host printing whole receipts through the C exports against the emulated
// printer.

#include <gtest/gtest.h>

#include "api/PrinterOperation.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"
#include "emulator/ReceiptCommands.h"
#include "support/EmulatedPrinter.h"

extern "C" {
bool IFD52(double, const wchar_t*, OptionFiscalReceiptPrintType, const char** message);
bool IFD20(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
           const wchar_t*, const wchar_t*, const char** message);
bool IFD54(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
           double*, const wchar_t*, const wchar_t*, const char** message);
bool IFD67(OptionPrinting, OptionDisplay, double*, double*, double*, const char** message);
bool IFD47(OptionPaymentType, double, const char** message);
bool IFD33(const char** message);
bool IFD14(const char** message);
bool IFD50(const wchar_t*, const char** message);
}

namespace {

using emulator::JournalEntry;

class ReceiptExportsTest : public ::testing::Test {
  protected:
    // The receipt commands are installed on the emulator before the exports are pointed at it, and
    // TearDown clears the pointer before the fixture's printer is destroyed.
    void SetUp() override {
        CFG::resetToDefaults();
        emulator::installReceiptCommands(p.printer);
        kastra::setExportDevice(&p.device);
    }
    void TearDown() override {
        kastra::setExportDevice(nullptr);
        CFG::resetToDefaults();
    }

    // Reads the emulator's receipt state: its journal and its VAT totals by class.
    const emulator::ReceiptState& receipt() { return p.printer.state().receipt; }

    EmulatedPrinter p;
    const char* message = nullptr;
};

TEST_F(ReceiptExportsTest, AWholeReceiptThroughTheExports) {
    // Worked numbers: 3 × 4.00 = 12.00, and the -10 percent takes it to 10.80 in class A. The
    // water adds 2.50 in class B. Paying 20 against 13.30 leaves 6.70 change.
    double quantity = 3, percent = -10, department = 2, subtotal = 0;
    ASSERT_TRUE(IFD52(1, L"", OptionFiscalReceiptPrintType_0, &message)) << message;
    ASSERT_TRUE(IFD20(L"Cafea", OptionVATClass_A, 4, &quantity, &percent, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &message))
        << message;
    // Department 2 is accepted here, while 21 is refused in the next test.
    ASSERT_TRUE(IFD54(L"Apa", OptionVATClass_B, 2.5, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &department, nullptr, nullptr, &message))
        << message;
    ASSERT_TRUE(IFD50(L"Multumim!", &message)) << message;
    // The subtotal is written through the last double pointer; the other two are left null.
    ASSERT_TRUE(IFD67(OptionPrinting_1, OptionDisplay_1, nullptr, nullptr, &subtotal, &message))
        << message;
    EXPECT_DOUBLE_EQ(subtotal, 13.3);  // 12.00 - 1.20 + 2.50
    ASSERT_TRUE(IFD47(OptionPaymentType_0, 20, &message)) << message;
    ASSERT_TRUE(IFD33(&message)) << message;
    EXPECT_STREQ(message, "Succes");

    ASSERT_EQ(receipt().journal.size(), 1u);
    const JournalEntry& printed = receipt().journal[0];
    EXPECT_EQ(printed.kind, JournalEntry::Kind::Fiscal);
    EXPECT_DOUBLE_EQ(printed.total, 13.3);
    EXPECT_DOUBLE_EQ(printed.change, 6.7);
    EXPECT_EQ(printed.lines.size(), 3u);
    EXPECT_DOUBLE_EQ(receipt().vatTotals.at('A'), 10.8);
    EXPECT_DOUBLE_EQ(receipt().vatTotals.at('B'), 2.5);
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(ReceiptExportsTest, ARefusedCommandGivesTheHostTheStatusText) {
    // With no receipt open, the sale is refused by the printer, and its status bytes come back in
    // the text.
    EXPECT_FALSE(IFD20(L"Cafea", OptionVATClass_A, 4, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, &message));
    EXPECT_STREQ(message,
                 "Eroare interna raportata de catre casa de marcat: \r\n"
                 "Status bytes of the received ACK response message indicate an error!\r\n"
                 "STE1 (0x30) Command OK\r\n"
                 "STE2 (0x32) Illegal command\r\n");
    double department = 21;
    EXPECT_FALSE(IFD54(L"Apa", OptionVATClass_B, 2.5, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &department, nullptr, nullptr, &message));
    // An unknown department is refused with a text naming it, and nothing reaches the journal.
    EXPECT_STREQ(message, "Parametru comanda incorect: departament 21");
    EXPECT_TRUE(receipt().journal.empty());
}

TEST_F(ReceiptExportsTest, AnOpenReceiptIsCancelledAndNeverPrinted) {
    // Opening accepts a null text as well as an empty one.
    ASSERT_TRUE(IFD52(1, nullptr, OptionFiscalReceiptPrintType_0, &message)) << message;
    ASSERT_TRUE(IFD20(L"Cafea", OptionVATClass_A, 4, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &message))
        << message;
    // Cancelling records the receipt in the journal as cancelled. Closing afterwards fails since
    // nothing is open, and no fiscal receipt counts as printed.
    ASSERT_TRUE(IFD14(&message)) << message;
    EXPECT_FALSE(IFD33(&message));
    ASSERT_EQ(receipt().journal.size(), 1u);
    EXPECT_EQ(receipt().journal[0].kind, JournalEntry::Kind::Cancelled);
    EXPECT_EQ(receipt().printedFiscalReceipts(), 0u);
}

}  // namespace
