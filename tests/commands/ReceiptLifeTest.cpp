// Receipts printed through the printer object against the emulated printer's
// receipt life: its totals, drawer, counters and journal are the oracle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/FiscalDevice.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"
#include "emulator/ReceiptCommands.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::JournalEntry;
using emulator::ReceiptState;
using ::testing::HasSubstr;

class ReceiptLifeTest : public ::testing::Test {
  protected:
    // installReceiptCommands gives the emulated printer the receipt behaviour, so its state can be
    // checked after each call.
    void SetUp() override {
        CFG::resetToDefaults();
        emulator::installReceiptCommands(p.printer);
    }
    void TearDown() override { CFG::resetToDefaults(); }

    // Live emulator state that the tests read and seed directly.
    ReceiptState& receipt() { return p.printer.state().receipt; }
    std::string error() { return p.device.getExceptionString(); }

    // Opens as operator 1 with an empty password, sent as four blanks, and print type 0.
    bool open() { return p.device.IFD52(1, L"", OptionFiscalReceiptPrintType_0); }
    bool sell(const wchar_t* name, double price, OptionVATClass vat = OptionVATClass_A) {
        return p.device.IFD20(name, vat, price, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    }

    // Constructed before SetUp, so each test gets a fresh printer.
    EmulatedPrinter p;
};

TEST_F(ReceiptLifeTest, AFullReceiptIsPrintedOnceWithItsTotalsAndChange) {
    ASSERT_TRUE(open()) << error();
    double two = 2, discount = -1, amount = 0, subtotal = 0;
    // 2 × 2.50 gives 5.00 in class A.
    ASSERT_TRUE(p.device.IFD20(L"Paine", OptionVATClass_A, 2.5, &two, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr))
        << error();
    // 10.00 less 10% gives 9.00 in class B.
    ASSERT_TRUE(p.device.IFD55(L"Lapte", L"l", OptionVATClass_B, L"10.00", L"1.000", L"-10.00",
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        << error();
    // The value discount of -1 is echoed back through amount.
    ASSERT_TRUE(p.device.IFD7(OptionType_None, OptionDisplay_1, &discount, nullptr, amount))
        << error();
    EXPECT_DOUBLE_EQ(amount, -1);
    ASSERT_TRUE(p.device.IFD67(OptionPrinting_1, OptionDisplay_1, nullptr, nullptr, subtotal))
        << error();
    EXPECT_DOUBLE_EQ(subtotal, 13);  // 5.00 + 9.00 - 1.00
    // 3 by type 1 plus 20 by type 0 pays 23 against 13, leaving 10 change. The drawer holds the 20
    // less that change.
    ASSERT_TRUE(p.device.IFD47(OptionPaymentType_1, 3)) << error();
    ASSERT_TRUE(p.device.IFD47(OptionPaymentType_0, 20)) << error();
    ASSERT_TRUE(p.device.IFD33()) << error();

    ASSERT_EQ(receipt().journal.size(), 1u);
    const JournalEntry& printed = receipt().journal[0];
    EXPECT_EQ(printed.kind, JournalEntry::Kind::Fiscal);
    EXPECT_DOUBLE_EQ(printed.total, 13);
    EXPECT_DOUBLE_EQ(printed.change, 10);
    EXPECT_DOUBLE_EQ(receipt().vatTotals['A'] + receipt().vatTotals['B'], 13);
    EXPECT_DOUBLE_EQ(receipt().paymentTotals['1'], 3);
    EXPECT_DOUBLE_EQ(receipt().cashInDrawer, 10);
    EXPECT_EQ(receipt().fiscalReceipts, 1u);
    EXPECT_EQ(receipt().open, ReceiptState::Open::None);
}

TEST_F(ReceiptLifeTest, CommandsTheStateForbidsGetTheirStatusBytes) {
    struct Row {
        const char* what;
        std::function<void()> before;
        std::function<bool()> call;
        const char* ste;
    };
    const Row rows[] = {
        {"sale without a receipt", [] {}, [&] { return sell(L"P", 1); },
         "STE2 (0x32) Illegal command"},
        {"close before full payment",
         [&] {
             open();
             sell(L"P", 5);
             p.device.IFD47(OptionPaymentType_0, 2);
         },
         [&] { return p.device.IFD33(); }, "STE1 (0x35) Payment residue account"},
        {"sale after a payment",
         [&] {
             open();
             sell(L"P", 5);
             p.device.IFD47(OptionPaymentType_0, 2);
         },
         [&] { return sell(L"Q", 1); }, "STE1 (0x37) Registered payment but receipt is not closed"},
        {"opening over an open receipt", [&] { open(); }, [&] { return open(); },
         "STE1 (0x34) Opened fiscal receipt"},
        {"cash out beyond the drawer", [&] { p.device.IFD16(1, nullptr, 10, nullptr); },
         [&] { return p.device.IFD16(1, nullptr, -10.01, nullptr); },
         "STE2 (0x38) Insufficient amount on hand"},
        {"wrong operator password", [&] { receipt().operatorPasswords[1] = "1234"; },
         [&] { return p.device.IFD52(1, L"4321", OptionFiscalReceiptPrintType_0); },
         "STE1 (0x39) Incorrect password"},
        {"no password where one is set", [&] { receipt().operatorPasswords[1] = "1234"; },
         [&] { return p.device.IFD52(1, nullptr, OptionFiscalReceiptPrintType_0); },
         "STE1 (0x39) Incorrect password"},
        {"storno of more than was sold",
         [&] {
             open();
             sell(L"P", 5);
         },
         [&] {
             return p.device.IFD3(L"P", OptionVATClass_A, 6, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
         },
         "STE2 (0x37) Unavailable transaction for correction"},
        {"fiscal close of a non-fiscal receipt",
         [&] { p.device.IFD66(1, nullptr, OptionNonFiscalPrintType_0); },
         [&] { return p.device.IFD33(); }, "STE1 (0x36) Opened non-fiscal receipt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty receipt state; results of the before steps are ignored.
        p.printer.withState([](emulator::PrinterState& state) { state.receipt = ReceiptState{}; });
        row.before();
        // The journal size is taken before the call, so a refused command must add no entry.
        const auto journal = receipt().journal.size();
        EXPECT_FALSE(row.call());
        EXPECT_THAT(error(), HasSubstr("Eroare interna raportata de catre casa de marcat"));
        EXPECT_THAT(error(), HasSubstr(row.ste));
        EXPECT_EQ(receipt().journal.size(), journal);
    }
}

TEST_F(ReceiptLifeTest, ACancelledReceiptCountsNothingAndCannotBeCancelledTwice) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(sell(L"P", 7));
    ASSERT_TRUE(p.device.IFD47(OptionPaymentType_0, 7));
    ASSERT_TRUE(p.device.IFD14()) << error();
    // A second cancel is refused because no receipt is open any more.
    EXPECT_FALSE(p.device.IFD14());
    ASSERT_EQ(receipt().journal.size(), 1u);
    EXPECT_EQ(receipt().journal[0].kind, JournalEntry::Kind::Cancelled);
    EXPECT_EQ(receipt().printedFiscalReceipts(), 0u);
    EXPECT_TRUE(receipt().vatTotals.empty());
    EXPECT_DOUBLE_EQ(receipt().cashInDrawer, 0);
    EXPECT_EQ(receipt().cancelledReceipts, 1u);
    // The cancelled receipt still takes document number 1.
    EXPECT_EQ(receipt().lastDocumentNumber, 1u);
}

TEST_F(ReceiptLifeTest, DepartmentsCustomerReceiptsAndCashPayClose) {
    // Department 3 is bound to class C, so department sales land in C.
    receipt().departmentVat[3] = 'C';
    ASSERT_TRUE(p.device.IFD18(1, nullptr, OptionCustomerReceiptPrintType_1, L"RO123", L"", L"",
                               L"", L"", L"", L""))
        << error();
    double dep3 = 3, qty = 2;
    // 2 × 4 plus IFD73's 1 in department 3 gives C its 9.
    ASSERT_TRUE(
        p.device.IFD15(L"P", 4, &qty, nullptr, nullptr, nullptr, nullptr, &dep3, nullptr, nullptr))
        << error();
    ASSERT_TRUE(
        p.device.IFD73(L"Q", 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        << error();
    double percent = -50;
    // 1/3 of 3 is 1.00, and 50% off leaves 0.50 in B.
    ASSERT_TRUE(p.device.IFD24(L"R", OptionVATClass_B, 3, L"1/3", &percent, nullptr, nullptr,
                               nullptr, nullptr, nullptr))
        << error();
    ASSERT_TRUE(p.device.IFD35(OptionCodeType_EAN8, 7, L"1234567")) << error();
    // Closing with full cash payment puts 9 + 0.5 = 9.5 in the drawer.
    ASSERT_TRUE(p.device.IFD75()) << error();
    ASSERT_EQ(receipt().journal.size(), 1u);
    EXPECT_EQ(receipt().journal[0].customerFiscalCode, "RO123");
    EXPECT_DOUBLE_EQ(receipt().vatTotals['C'], 9);
    EXPECT_DOUBLE_EQ(receipt().vatTotals['B'], 0.5);  // 1.00 less half
    EXPECT_DOUBLE_EQ(receipt().cashInDrawer, 9.5);
    EXPECT_TRUE(p.device.IFD59()) << error();
    // Only one duplicate of the last receipt is allowed.
    EXPECT_FALSE(p.device.IFD59()) << "a second duplicate";
    EXPECT_EQ(receipt().journal[0].duplicates, 1);
}

TEST_F(ReceiptLifeTest, NonFiscalReceiptsCashOperationsDrawerAndPaper) {
    ASSERT_TRUE(p.device.IFD66(1, nullptr, OptionNonFiscalPrintType_0)) << error();
    ASSERT_TRUE(p.device.IFD50(L"Bun venit")) << error();
    ASSERT_TRUE(p.device.IFD30()) << error();
    // Cash in of 100 and cash out of 40 leave 60 in the drawer, counted separately as received and
    // paid out.
    ASSERT_TRUE(p.device.IFD16(1, L"", 100, L"sold initial")) << error();
    ASSERT_TRUE(p.device.IFD16(1, L"", -40, nullptr)) << error();
    ASSERT_TRUE(p.device.IFD8());
    ASSERT_TRUE(p.device.IFD32());
    EXPECT_EQ(receipt().nonFiscalReceipts, 1u);
    EXPECT_EQ(receipt().journal.at(0).lines, std::vector<std::string>{"Bun venit"});
    EXPECT_DOUBLE_EQ(receipt().cashInDrawer, 60);
    EXPECT_DOUBLE_EQ(receipt().cashReceived, 100);
    EXPECT_DOUBLE_EQ(receipt().cashPaidOut, 40);
    EXPECT_EQ(receipt().drawerOpenings, 1u);
    EXPECT_EQ(receipt().paperFeeds, 1u);
}

}  // namespace
