// Each receipt member → the exact command byte and data that reach the printer.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "commands/FiscalDevice.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"
#include "emulator/Answer.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::Answer;
using emulator::CommandRequest;
using emulator::PrinterState;

std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

// A name padded to the sale's 36 characters.
std::string name36(const std::string& name) {
    // Only names of at most 36 characters may be passed, because the fill count is an unsigned
    // difference; the 40-character row therefore spells out its expected text without this helper.
    return name + blanks(36 - name.size());
}

// One table row holds the member call to make, the single command byte and the exact data text the
// printer must receive. It also says whether the emulated printer answers with a data message
// instead of a bare acknowledgement.
struct Row {
    const char* what;
    // Returns the member's own success flag, so a refusal or a wrong answer shows up as false in
    // check.
    std::function<bool(FiscalDevice&)> call;
    unsigned char byte;
    std::string data;
    bool answersData = false;  // message type '3': one data message
};

// Configuration is reset before and after each test because CFG holds global decimal counts.
// DecimalsComeFromTheConfiguration changes them, and they would otherwise change how later tests
// format amounts.
class ReceiptCommandStringsTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Sends the row's command to a printer that answers exactly as the row's
    // message type expects, so a wrong type fails the call.
    void check(const Row& row) {
        // Names the row in any failure, since all rows of a table run inside one test.
        SCOPED_TRACE(row.what);
        // A fresh emulated printer per row, so receivedCommands holds only this row's command.
        EmulatedPrinter p;
        // The handler is registered only for the row's byte and captures the row by reference,
        // which lives for the whole of check.
        p.printer.on(row.byte, [&row](const CommandRequest&, PrinterState&) {
            // Data rows get one field "0.00" and the others a plain acknowledgement. A member that
            // expects the other kind of answer then returns false.
            return row.answersData ? Answer::fields({"0.00"}) : Answer::ack();
        });
        // On failure the device's exception string is streamed out to show why the call failed.
        EXPECT_TRUE(row.call(p.device)) << p.device.getExceptionString();
        const auto commands = p.printer.receivedCommands();
        // Exactly one command must go out; ASSERT stops the row here so that commands[0] is never
        // read from an empty list.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].command, row.byte);
        // The data is compared byte for byte, including the fill blanks and bytes above 0x7F.
        EXPECT_EQ(commands[0].text(), row.data);
    }
};

TEST_F(ReceiptCommandStringsTest, SalesStornosAndDiscounts) {
    // Optional fields are passed by address, with nullptr meaning absent, so each value needs a
    // named variable.
    double qty = 1.5, pct = -10, val = -1.5, named = 5, cat = 1, dep3 = 3, dep20 = 20, dep27 = 2.7,
           two = 2, bigCat = 12345.5;
    OptionVATClass vatB = OptionVATClass_B;
    OptionVATClass vatNone = OptionVATClass_None;
    // The optional sale tail in the order the rows expect it. Quantity follows '*' with three
    // decimals, percent ',' and value ':' with two, and the named value '@' with six. The category
    // follows '+', padded to seven characters with two decimals, so 1 gives 0001.00.
    const std::string full = "*1.500,-10.00:-1.50@5.000000+0001.00";
    const Row rows[] = {
        {"IFD20 with every optional field absent",
         [](FiscalDevice& f) {
             // With every pointer null, only the name padded to 36, ';A;' and the price with two
             // decimals are written.
             return f.IFD20(L"Paine", OptionVATClass_A, 2.5, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         0x31, name36("Paine") + ";A;2.50"},
        {"IFD20 with every field",
         [&](FiscalDevice& f) {
             // The texts come after the numeric tail. The short one follows '!' and is padded to
             // 12 (5 + 7 blanks); the long one follows ';' and is padded to 108 (4 + 104).
             return f.IFD20(L"Paine", OptionVATClass_A, 2.5, &qty, &pct, &val, &named, &cat,
                            L"scurt", L"lung");
         },
         0x31, name36("Paine") + ";A;2.50" + full + "!scurt" + blanks(7) + ";lung" + blanks(104)},
        {"IFD20 with class 0: the price follows the name's ';'",
         [](FiscalDevice& f) {
             // Class None drops both the letter and one ';', leaving ";2.50".
             return f.IFD20(L"Paine", OptionVATClass_None, 2.5, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         0x31, name36("Paine") + ";2.50"},
        {"IFD20 name of exactly 36 characters has no fill",
         [](FiscalDevice& f) {
             // A name of exactly 36 characters gets no fill.
             return f.IFD20(std::wstring(36, L'x').c_str(), OptionVATClass_A, 1, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0x31, std::string(36, 'x') + ";A;1.00"},
        {"IFD20 name of 40 characters is written whole",
         [](FiscalDevice& f) {
             // A name over 36 characters is written whole, not cut.
             return f.IFD20(std::wstring(40, L'x').c_str(), OptionVATClass_A, 1, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0x31, std::string(40, 'x') + ";A;1.00"},
        {"IFD3 storno mirrors IFD20",
         [&](FiscalDevice& f) {
             // Storno uses byte 0x3C with the same layout as the sale.
             return f.IFD3(L"Paine", OptionVATClass_A, 2.5, &qty, &pct, &val, &named, &cat, nullptr,
                           nullptr);
         },
         0x3C, name36("Paine") + ";A;2.50" + full},
        {"IFD54 department 3 after the category",
         [&](FiscalDevice& f) {
             // The department follows the category as '&' and one byte, 0x83 for department 3. The
             // short text "s" is padded to 12.
             return f.IFD54(L"Paine", OptionVATClass_A, 2.5, &qty, &pct, &val, &named, &cat, &dep3,
                            L"s", nullptr);
         },
         0x31, name36("Paine") + ";A;2.50" + full + "&\x83!s" + blanks(11)},
        {"IFD27 department 20",
         [&](FiscalDevice& f) {
             // Department 20 gives byte 0x94, which matches 0x80 plus the department number.
             return f.IFD27(L"Paine", OptionVATClass_A, 2.5, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &dep20, nullptr, nullptr);
         },
         0x3C, name36("Paine") + ";A;2.50&\x94"},
        {"IFD54 department 2.7 is department 2",
         [&](FiscalDevice& f) {
             // The department is truncated, not rounded: 2.7 gives 0x82.
             return f.IFD54(L"Paine", OptionVATClass_A, 2.5, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &dep27, nullptr, nullptr);
         },
         0x31, name36("Paine") + ";A;2.50&\x82"},
        {"IFD55 texts unchanged, name 30 and unit 5",
         [&](FiscalDevice& f) {
             // Numeric fields given as text are copied unchanged. The name is padded to 30,
             // followed by '`' and the unit padded to 5, while the category keeps its
             // seven-character form.
             return f.IFD55(L"Paine", L"kg", OptionVATClass_A, L"2.50", L"1.500", L"-10.00",
                            L"-1.50", nullptr, &cat, &dep3, nullptr, nullptr);
         },
         0x31, "Paine" + blanks(25) + "`kg   ;A;2.50*1.500,-10.00:-1.50+0001.00&\x83"},
        {"IFD55 empty unit is buc",
         [](FiscalDevice& f) {
             // An empty unit is written as "buc".
             return f.IFD55(L"Paine", L"", OptionVATClass_A, L"2.50", nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0x31, "Paine" + blanks(25) + "`buc  ;A;2.50"},
        {"IFD28 null unit is an empty one",
         [](FiscalDevice& f) {
             // A null unit behaves like an empty one, and the named value text "5" is written
             // after '@' as given.
             return f.IFD28(L"Paine", nullptr, OptionVATClass_A, L"2.50", nullptr, nullptr, nullptr,
                            L"5", nullptr, nullptr, nullptr, nullptr);
         },
         0x3C, "Paine" + blanks(25) + "`buc  ;A;2.50@5"},
        {"IFD15 blank in the place of the class",
         [&](FiscalDevice& f) {
             // These members take no class, so a blank fills the class letter's position. Quantity
             // 2 is written as 2.000.
             return f.IFD15(L"Paine", 2.5, &two, nullptr, nullptr, nullptr, nullptr, &dep3, nullptr,
                            nullptr);
         },
         0x31, name36("Paine") + "; ;2.50*2.000&\x83"},
        {"IFD64 storno from department",
         [](FiscalDevice& f) {
             // The department storno uses 0x3C with the same blank class field.
             return f.IFD64(L"Paine", 2.5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
         },
         0x3C, name36("Paine") + "; ;2.50"},
        {"IFD24 fractional quantity padded to 10",
         [&](FiscalDevice& f) {
             // A fractional quantity text is padded to 10 characters (3 + 7 blanks) before the
             // percent.
             return f.IFD24(L"Mere", OptionVATClass_B, 4, L"1/3", &pct, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
         },
         0x3D, name36("Mere") + ";B;4.00*1/3" + blanks(7) + ",-10.00"},
        {"IFD34 department byte, '&' carries the class, category before named",
         [&](FiscalDevice& f) {
             // The department byte replaces the class field, and the class moves behind '&' after
             // the quantity. Unlike IFD20, the category '+' comes before the named '@'.
             return f.IFD34(L"Paine", 3, 2.5, &two, &vatB, &pct, &val, &cat, &named, nullptr,
                            nullptr);
         },
         0x34, name36("Paine") + ";\x83;2.50*2.000&B,-10.00:-1.50+0001.00@5.000000"},
        {"IFD34 class 0 behind the pointer writes no '&'",
         [&](FiscalDevice& f) {
             // A None class behind the pointer writes no '&' at all.
             return f.IFD34(L"Paine", 3, 2.5, nullptr, &vatNone, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
         },
         0x34, name36("Paine") + ";\x83;2.50"},
        {"IFD73 department byte and ';' always",
         [&](FiscalDevice& f) {
             // Even with no class argument, the department byte keeps both its ';' separators.
             return f.IFD73(L"Paine", 20, 2.5, nullptr, nullptr, nullptr, &cat, &named, nullptr,
                            nullptr);
         },
         0x34, name36("Paine") + ";\x94;2.50+0001.00@5.000000"},
        {"IFD12 sign, PLU in five digits, named discount in general notation",
         [&](FiscalDevice& f) {
             // The sign comes from the character '-', and PLU 12 is zero-padded to five digits.
             // The named value 5 is written without fixed decimals, as '@5'.
             return f.IFD12(static_cast<OptionSign>('-'), 12, &two, nullptr, &val, &named);
         },
         0x32, "-00012*2.000:-1.50@5"},
        {"IFD12 sign 0",
         [](FiscalDevice& f) {
             // Sign None writes nothing before the PLU, and 99999 is accepted; 100000 is refused
             // in the refusal test.
             return f.IFD12(OptionSign_None, 99999, nullptr, nullptr, nullptr, nullptr);
         },
         0x32, "99999"},
        {"IFD7 value before percent",
         [&](FiscalDevice& f) {
             // amount is the output filled from the answer's "0.00".
             double amount = 0;
             // Type and display are joined by ';'. Unlike the sale, the value ':-1.50' comes
             // before the percent ',-10.00'.
             return f.IFD7(static_cast<OptionType>('1'), OptionDisplay_1, &val, &pct, amount);
         },
         0x3E, "1;1:-1.50,-10.00", true},
        {"IFD7 both options 0 keep the ';'",
         [](FiscalDevice& f) {
             double amount = 0;
             // With both options None, only the separator ';' is sent.
             return f.IFD7(OptionType_None, OptionDisplay_None, nullptr, nullptr, amount);
         },
         0x3E, ";", true},
        {"category wider than 7 is not cut",
         [&](FiscalDevice& f) {
             // A category of 12345.5 becomes the eight characters 12345.50 and is not cut to
             // seven.
             return f.IFD20(L"P", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr, &bigCat,
                            nullptr, nullptr);
         },
         0x31, name36("P") + ";A;1.00+12345.50"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST_F(ReceiptCommandStringsTest, DecimalsComeFromTheConfiguration) {
    // Price and amount decimals are now 3, so price 2.5 gives 2.500 and payment 10 gives 10.000.
    CFG::NR_ZECIMALE = 3;
    // One quantity decimal turns quantity 2 into 2.0.
    CFG::NR_ZECIMALE_CANTITATE = 1;
    // With category precision 0, category 1 becomes 0000001, still seven characters wide.
    CFG::CATEGORY_PRECISION = 0;
    double qty = 2, cat = 1;
    check({"IFD20",
           [&](FiscalDevice& f) {
               return f.IFD20(L"P", OptionVATClass_A, 2.5, &qty, nullptr, nullptr, nullptr, &cat,
                              nullptr, nullptr);
           },
           0x31, name36("P") + ";A;2.500*2.0+0000001"});
    // The same call gives 10.00 in the later table under default settings.
    check({"IFD47", [](FiscalDevice& f) { return f.IFD47(OptionPaymentType_0, 10); }, 0x35,
           "0;0;10.000;1"});
}

TEST_F(ReceiptCommandStringsTest, OpeningPaymentClosingAndTheRest) {
    double five = 5, minusOne = -1, ten = 10;
    OptionVATClass vatB = OptionVATClass_B;
    // The expected customer block is the fiscal code padded to 15, then six empty texts padded to
    // 30, 20, 20, 20, 20 and 30, separated by ';'.
    const std::string customer = "RO123" + blanks(10) + ";" + blanks(30) + ";" + blanks(20) + ";" +
                                 blanks(20) + ";" + blanks(20) + ";" + blanks(20) + ";" +
                                 blanks(30);
    // IFD52 writes an empty password as four blanks and type 0 as "0;", while a null password with
    // type None leaves only "1;". IFD66 pads the password "12" to four characters; a given type 0
    // ends the data with no ';'.
    const Row rows[] = {
        {"IFD52 empty password is four blanks",
         [](FiscalDevice& f) { return f.IFD52(1, L"", OptionFiscalReceiptPrintType_0); }, 0x30,
         "1;    ;0;"},
        {"IFD52 null password and type 0",
         [](FiscalDevice& f) { return f.IFD52(1, nullptr, OptionFiscalReceiptPrintType_None); },
         0x30, "1;"},
        {"IFD66 type 0 ends with '0;'",
         [](FiscalDevice& f) { return f.IFD66(7, L"12", OptionNonFiscalPrintType_None); }, 0x2E,
         "7;12  ;0;"},
        {"IFD66 type has no ';' after it",
         [](FiscalDevice& f) { return f.IFD66(1, nullptr, OptionNonFiscalPrintType_0); }, 0x2E,
         "1;0;0"},
        {"IFD18 fiscal code and six empty texts",
         [](FiscalDevice& f) {
             // After the operator and the password "0000" come "0;0;1;" and then the customer
             // block.
             return f.IFD18(1, L"0000", OptionCustomerReceiptPrintType_1, L"RO123", L"", L"", L"",
                            L"", L"", L"");
         },
         0x30, "1;0000;0;0;1;" + customer},
        {"IFD18 absent texts leave their ';' out",
         [](FiscalDevice& f) {
             // A null password becomes "0". With all six texts null, the padded fiscal code is
             // followed by one ';' and nothing more.
             return f.IFD18(1, nullptr, OptionCustomerReceiptPrintType_None, L"RO1", nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0x30, "1;0;0;RO1" + blanks(12) + ";"},
        {"IFD31 with nothing sends no data",
         [](FiscalDevice& f) {
             double amount = 0;
             // With nothing given, no data is sent, but the printer still answers with a data
             // message.
             return f.IFD31(OptionPrinting_None, OptionDisplay_None, nullptr, nullptr, amount);
         },
         0x33, "", true},
        {"IFD31 value and class",
         [&](FiscalDevice& f) {
             double amount = 0;
             // The value goes after ':' with two decimals and the class after ';'.
             return f.IFD31(OptionPrinting_1, OptionDisplay_1, &five, &vatB, amount);
         },
         0x33, "1;1:5.00;B", true},
        {"IFD67 both options 0",
         [](FiscalDevice& f) {
             double amount = 0;
             // Both options None still send the ';'.
             return f.IFD67(OptionPrinting_None, OptionDisplay_None, nullptr, nullptr, amount);
         },
         0x33, ";", true},
        {"IFD67 value and percent",
         [&](FiscalDevice& f) {
             double amount = 0;
             // The value comes after ':' and the percent after ','.
             return f.IFD67(OptionPrinting_1, OptionDisplay_1, &minusOne, &ten, amount);
         },
         0x33, "1;1:-1.00,10.00", true},
        {"Subtotal_String texts unchanged",
         [](FiscalDevice& f) {
             double amount = 0;
             // With a null value, the percent text "7.5" follows ',' unchanged.
             return f.Subtotal_String(OptionPrinting_1, OptionDisplay_1, nullptr, L"7.5", amount);
         },
         0x33, "1;1,7.5", true},
        {"IFD13 type 0", [](FiscalDevice& f) { return f.IFD13(OptionPaymentType_None); }, 0x35,
         "0;\";1"},
        {"IFD13 type 1", [](FiscalDevice& f) { return f.IFD13(OptionPaymentType_1); }, 0x35,
         "1;0;\";1"},
        {"IFD47 amount", [](FiscalDevice& f) { return f.IFD47(OptionPaymentType_0, 10); }, 0x35,
         "0;0;10.00;1"},
        {"IFD48 null amount", [](FiscalDevice& f) { return f.IFD48(OptionPaymentType_1, nullptr); },
         0x35, "1;0;;1"},
        {"IFD48 amount text",
         [](FiscalDevice& f) { return f.IFD48(OptionPaymentType_None, L"5.5"); }, 0x35, "0;5.5;1"},
        {"IFD33", [](FiscalDevice& f) { return f.IFD33(); }, 0x38, ""},
        {"IFD75", [](FiscalDevice& f) { return f.IFD75(); }, 0x36, ""},
        {"IFD30", [](FiscalDevice& f) { return f.IFD30(); }, 0x2F, ""},
        {"IFD14", [](FiscalDevice& f) { return f.IFD14(); }, 0x39, ""},
        {"IFD8", [](FiscalDevice& f) { return f.IFD8(); }, 0x2A, ""},
        {"IFD32", [](FiscalDevice& f) { return f.IFD32(); }, 0x2B, ""},
        {"IFD59", [](FiscalDevice& f) { return f.IFD59(); }, 0x3A, ""},
        {"IFD50 padded to 64", [](FiscalDevice& f) { return f.IFD50(L"Multumim"); }, 0x37,
         "Multumim" + blanks(56)},
        {"IFD50 longer than 64 sent whole",
         [](FiscalDevice& f) { return f.IFD50(std::wstring(70, L'-').c_str()); }, 0x37,
         std::string(70, '-')},
        {"IFD50 null", [](FiscalDevice& f) { return f.IFD50(nullptr); }, 0x37, ""},
        {"IFD35 Code128",
         [](FiscalDevice& f) { return f.IFD35(OptionCodeType_Code128, 12, L"ABC"); }, 0x51,
         "P;I;12;ABC" + blanks(97)},
        {"IFD35 length 7.5 and no code",
         [](FiscalDevice& f) { return f.IFD35(OptionCodeType_EAN8, 7.5, nullptr); }, 0x51,
         "P;3;7.5;"},
        {"IFD16 cash out with its sign",
         [](FiscalDevice& f) { return f.IFD16(1, L"0000", -5, nullptr); }, 0x3B, "1;0000;0;-5.00"},
        {"IFD16 text after '@'", [](FiscalDevice& f) { return f.IFD16(2, nullptr, 12.5, L"x"); },
         0x3B, "2;0;12.50@x" + blanks(63)},
    };
    // The payment rows end in ";1". IFD47 formats its amount with the configured decimals, IFD48
    // copies its text and leaves the field empty when it is null, IFD50 pads to 64 but sends
    // longer text whole, IFD35 pads its code to 100, and IFD16 keeps the cash-out sign and pads
    // text after '@' to 64.
    for (const Row& row : rows) {
        check(row);
    }
}

TEST_F(ReceiptCommandStringsTest, ValuesThePrinterCannotTakeAreRefusedUnsent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Named so that their addresses can be passed as optional fields.
    double dep0 = 0, dep21 = 21, depNaN = nan, negativeCategory = -1, amount = 0;
    struct Refusal {
        const char* what;
        std::function<bool(FiscalDevice&)> call;
        std::string text;
    };
    // Every row must be refused before anything is sent. The expected text is the offending value
    // as the refusal message ends with it.
    const Refusal rows[] = {
        {"IFD55 null name",
         [](FiscalDevice& f) {
             return f.IFD55(nullptr, L"kg", OptionVATClass_A, L"1.00", nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "denumire articol lipsa (pointer nul)"},
        {"IFD20 null name",
         [](FiscalDevice& f) {
             return f.IFD20(nullptr, OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         "denumire articol lipsa (pointer nul)"},
        {"department 0",
         [&](FiscalDevice& f) {
             // Departments 0 and 21 lie just outside the range 1 to 20 that the accepted rows use.
             return f.IFD54(L"P", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &dep0, nullptr, nullptr);
         },
         "departament 0"},
        {"department 21",
         [&](FiscalDevice& f) {
             return f.IFD15(L"P", 1, nullptr, nullptr, nullptr, nullptr, nullptr, &dep21, nullptr,
                            nullptr);
         },
         "departament 21"},
        {"department not a number",
         [&](FiscalDevice& f) {
             // NaN is shown as "nan" in the message.
             return f.IFD27(L"P", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &depNaN, nullptr, nullptr);
         },
         "departament nan"},
        {"department 0.5 of IFD34",
         [](FiscalDevice& f) {
             // 0.5 is refused even though 2.7 passed as department 2 earlier.
             return f.IFD34(L"P", 0.5, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
         },
         "departament 0.5"},
        {"PLU 0",
         [](FiscalDevice& f) {
             return f.IFD12(OptionSign_None, 0, nullptr, nullptr, nullptr, nullptr);
         },
         "PLU 0"},
        {"PLU 100000",
         [](FiscalDevice& f) {
             return f.IFD12(OptionSign_None, 100000, nullptr, nullptr, nullptr, nullptr);
         },
         "PLU 100000"},
        {"PLU 12.5",
         [](FiscalDevice& f) {
             // A PLU must be whole and within 1 to 99999. Operator numbers are checked the same
             // way, and 0, 100 and 1.5 are refused across IFD52, IFD16 and IFD66.
             return f.IFD12(OptionSign_None, 12.5, nullptr, nullptr, nullptr, nullptr);
         },
         "PLU 12.5"},
        {"operator 0",
         [](FiscalDevice& f) { return f.IFD52(0, nullptr, OptionFiscalReceiptPrintType_0); },
         "operator 0"},
        {"operator 100", [](FiscalDevice& f) { return f.IFD16(100, nullptr, 5, nullptr); },
         "operator 100"},
        {"operator 1.5",
         [](FiscalDevice& f) { return f.IFD66(1.5, nullptr, OptionNonFiscalPrintType_0); },
         "operator 1.5"},
        {"price not finite",
         [&](FiscalDevice& f) {
             // Non-finite numbers are refused and shown in their printed form: nan, inf, -inf.
             return f.IFD20(L"P", OptionVATClass_A, nan, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         "nan"},
        {"payment infinite", [&](FiscalDevice& f) { return f.IFD47(OptionPaymentType_0, inf); },
         "inf"},
        {"subtotal value not finite",
         [&](FiscalDevice& f) {
             double value = -inf;
             return f.IFD67(OptionPrinting_1, OptionDisplay_1, &value, nullptr, amount);
         },
         "-inf"},
        {"negative category",
         [&](FiscalDevice& f) {
             // A negative category is refused and shown with two decimals, "-1.00".
             return f.IFD20(L"P", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr,
                            &negativeCategory, nullptr, nullptr);
         },
         "-1.00"},
        {"';' in a text", [](FiscalDevice& f) { return f.IFD50(L"a;b"); }, "a;b"},
        {"grave accent in a name",
         [](FiscalDevice& f) {
             // ';' and '`' separate fields in the data (as in "Paine...`kg"), so texts containing
             // them are refused, in names, units and storno names alike.
             return f.IFD20(L"Pai`ne", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         "Pai`ne"},
        {"grave accent in a name with its unit",
         [](FiscalDevice& f) {
             return f.IFD55(L"Pai`ne", L"buc", OptionVATClass_A, L"1.00", L"1", nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "Pai`ne"},
        {"grave accent in a unit",
         [](FiscalDevice& f) {
             return f.IFD55(L"Paine", L"k`g", OptionVATClass_A, L"1.00", L"1", nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "k`g"},
        {"grave accent in a storno name",
         [](FiscalDevice& f) {
             return f.IFD3(L"a`", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
         },
         "a`"},
        {"control byte in a name",
         [](FiscalDevice& f) {
             // A control byte shows as '?' in the message, as does a password character above
             // 0xFF.
             return f.IFD20(L"a\nb", OptionVATClass_A, 1, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
         },
         "a?b"},
        {"character above 0xFF in a password",
         [](FiscalDevice& f) { return f.IFD16(1, L"\x0103", 5, nullptr); }, "?"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.what);
        EmulatedPrinter p;
        // Each refusal returns false, sets the message after the shared prefix, and sends no
        // command.
        EXPECT_FALSE(row.call(p.device));
        EXPECT_EQ(std::string(p.device.getExceptionString()),
                  "Parametru comanda incorect: " + row.text);
        EXPECT_TRUE(p.printer.receivedCommands().empty());
    }
}

TEST_F(ReceiptCommandStringsTest, SubtotalAndDiscountAnswersAreReadWithoutThrowing) {
    struct Case {
        Answer answer;
        bool ok;
        double amount;
        std::string error;
    };
    // Only the first field is parsed, so a trailing "x" is ignored. A leading blank and trailing
    // letters still give -3, while "abc" or no fields fail with the messages shown.
    const Case cases[] = {
        {Answer::fields({"12.34", "x"}), true, 12.34, ""},
        {Answer::fields({" -3abc"}), true, -3, ""},
        {Answer::fields({"abc"}), false, 99, "Incorrect output parameter received (part 0): abc"},
        {Answer::dataBytes({}), false, 99, "Incorrect number of output parameters received: 0"},
    };
    for (const Case& c : cases) {
        // Member 0 is IFD7 on byte 0x3E; the other three share 0x33.
        for (int member = 0; member < 4; ++member) {
            SCOPED_TRACE(std::to_string(member) + " " + c.error);
            EmulatedPrinter p;
            const unsigned char byte = member == 0 ? 0x3E : 0x33;
            p.printer.on(byte, [&c](const CommandRequest&, PrinterState&) { return c.answer; });
            // Starting at 99 shows that a failed parse leaves the output untouched.
            double amount = 99;
            bool ok = false;
            // Bad answers must come back as false with a message, never as an exception.
            EXPECT_NO_THROW({
                switch (member) {
                    case 0:
                        ok = p.device.IFD7(OptionType_None, OptionDisplay_1, nullptr, nullptr,
                                           amount);
                        break;
                    case 1:
                        ok = p.device.IFD31(OptionPrinting_1, OptionDisplay_1, nullptr, nullptr,
                                            amount);
                        break;
                    case 2:
                        ok = p.device.IFD67(OptionPrinting_1, OptionDisplay_1, nullptr, nullptr,
                                            amount);
                        break;
                    default:
                        ok = p.device.Subtotal_String(OptionPrinting_1, OptionDisplay_1, nullptr,
                                                      nullptr, amount);
                }
            });
            EXPECT_EQ(ok, c.ok);
            EXPECT_DOUBLE_EQ(amount, c.amount);
            if (!c.ok) {
                EXPECT_STREQ(p.device.getExceptionString(), c.error.c_str());
            }
        }
    }
}

}  // namespace
