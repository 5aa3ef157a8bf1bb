/*
 * Checks the exact command byte and data text that each programming member of FiscalDevice sends.
 * Also checks that values a zero-filled field cannot hold are refused before anything is written.
 * opt packs up to two characters into an option value. sentBy runs one call on a fresh emulated
 * printer and returns the single command it received. The table rows then compare byte and text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "support/EmulatedPrinter.h"

namespace {

// Packs each character as a 16-bit unit, first character lowest, at most two, so "1" gives 0x31
// and "" gives 0, the value written as nothing.
template <typename Option>
Option opt(const char* characters) {
    unsigned int packed = 0;
    // Stops at the terminator or after two characters, whichever comes first.
    for (int i = 0; characters[i] != '\0' && i < 2; ++i) {
        packed |= static_cast<unsigned int>(static_cast<unsigned char>(characters[i])) << (16 * i);
    }
    return static_cast<Option>(packed);
}

struct Sent {
    unsigned char command;
    std::string data;
};

class ProgrammingCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Runs one member and returns the command the printer received.
    Sent sentBy(const std::function<void(FiscalDevice&)>& call) {
        // A fresh printer per call, so only this call's commands are counted.
        EmulatedPrinter printer;
        call(printer.device);
        const auto commands = printer.printer.receivedCommands();
        // Anything other than exactly one command fails the test with the device's message and
        // returns an empty Sent.
        if (commands.size() != 1) {
            ADD_FAILURE() << "expected one command, got " << commands.size() << ": "
                          << printer.device.getExceptionString();
            return {};
        }
        return {commands[0].command, commands[0].text()};
    }
};

TEST_F(ProgrammingCommandsTest, EachMemberSendsItsExactData) {
    // Kept in locals because the members take pointers for optional numbers; a null pointer leaves
    // that field out.
    double oneAndHalf = 1.5;
    double price = 2.5;
    double category = 3.25;
    OptionDepPrice depPrice = opt<OptionDepPrice>("1");
    struct Row {
        const char* what;
        std::function<void(FiscalDevice&)> call;
        unsigned char command;
        std::string data;
    };
    const Row rows[] = {
        {"parameters, every option absent",
         [](FiscalDevice& d) {
             // The count is zero-filled to four digits, so 1 becomes 0001.
             d.IFD2(1, opt<OptionPrintLogo>(""), opt<OptionAutoOpenDrawer>(""),
                    opt<OptionAutoCut>(""), opt<OptionExternalDispManagement>(""),
                    opt<OptionEnableCurrency>(""), opt<OptionUSBHost>(""));
         },
         0x45, "0001;0;1;"},
        {"parameters, every option present",
         [](FiscalDevice& d) {
             // 7 is zero-filled to 0007, and the option characters appear in the expected text.
             d.IFD2(7, opt<OptionPrintLogo>("1"), opt<OptionAutoOpenDrawer>("0"),
                    opt<OptionAutoCut>("1"), opt<OptionExternalDispManagement>("2"),
                    opt<OptionEnableCurrency>("1"), opt<OptionUSBHost>("0"));
         },
         0x45, "0007;1;0;1;2;0;1;1;0"},
        {"header line and text",
         [](FiscalDevice& d) { d.IFD29(opt<OptionHeaderLine>("1"), L"MAGAZIN"); }, 0x49,
         "H;1;MAGAZIN" + std::string(57, ' ')},
        {"header line 0, no text",
         [](FiscalDevice& d) { d.IFD29(opt<OptionHeaderLine>(""), nullptr); }, 0x49, "H;"},
        {"footer line 0, no text",
         [](FiscalDevice& d) { d.IFD58(opt<OptionFooterLine>(""), nullptr); }, 0x49, "F;"},
        {"footer text longer than its width is never cut",
         [](FiscalDevice& d) {
             // 70 characters are sent whole, never cut to the line width.
             d.IFD58(opt<OptionFooterLine>("2"), std::wstring(70, L'x').c_str());
         },
         0x49, "F;2;" + std::string(70, 'x')},
        {"date and time unchanged", [](FiscalDevice& d) { d.IFD53(L"13-12-26 10:00:00"); }, 0x48,
         "13-12-26 10:00:00"},
        {"date and time absent", [](FiscalDevice& d) { d.IFD53(nullptr); }, 0x48, ""},
        {"payment, no number",
         [](FiscalDevice& d) { d.IFD56(opt<OptionPaymentNum>("1"), L"CEC", nullptr); }, 0x44,
         "1;CEC       "},
        {"payment with number",
         [&](FiscalDevice& d) { d.IFD56(opt<OptionPaymentNum>("2"), L"CARD", &oneAndHalf); }, 0x44,
         "2;CARD      ;0001.50000"},
        {"payment without number or text",
         [](FiscalDevice& d) { d.IFD56(opt<OptionPaymentNum>(""), nullptr, nullptr); }, 0x44, ""},
        {"VAT rates without text", [](FiscalDevice& d) { d.IFD60(nullptr, 19, 9, 5, 0); }, 0x42,
         "19.00;09.00;05.00;00.00;00.00;00.00"},
        {"VAT rates with text", [](FiscalDevice& d) { d.IFD60(L"AB", 19, 9, 5.5, 0); }, 0x42,
         "AB    ;19.00;09.00;05.50;00.00;00.00;00.00"},
        {"department, text and VAT class only",
         [](FiscalDevice& d) {
             // Only the required fields: the name padded to a fixed width and the VAT class
             // letter. Payment names are likewise padded to ten characters, and header text to 64,
             // so 7 letters get 57 spaces.
             d.IFD62(3, L"PAINE", opt<OptionVATClass>("A"), nullptr, nullptr, nullptr, nullptr);
         },
         0x47, "03;PAINE               ;A"},
        {"department with every field",
         [&](FiscalDevice& d) {
             // The price gets two decimals, and the category gets a sign and four zero-filled
             // integer digits, so 3.25 becomes +0003.25. The trailing text is padded. The payment
             // number 1.5 likewise becomes 0001.50000.
             d.IFD62(12, L"LAPTE", opt<OptionVATClass>("B"), &price, &depPrice, &category, L"X");
         },
         0x47, "12;LAPTE               ;B;2.50;1;+0003.25X             "},
        {"department without price keeps the option next to the class",
         [&](FiscalDevice& d) {
             // VAT rates always come out as six zero-filled fields with two decimals, so four
             // given rates end in two 00.00 fields.
             d.IFD62(3, nullptr, opt<OptionVATClass>("A"), nullptr, &depPrice, nullptr, nullptr);
         },
         0x47, "03;A1;"},
    };
    for (const Row& row : rows) {
        const Sent sent = sentBy(row.call);
        EXPECT_EQ(sent.command, row.command) << row.what;
        EXPECT_EQ(sent.data, row.data) << row.what;
    }
}

TEST_F(ProgrammingCommandsTest, ValuesThatZeroFilledFieldsCannotHoldAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double negative = -1;
    struct Row {
        const char* what;
        std::function<bool(FiscalDevice&)> call;
        const char* field;
    };
    // The message shows the field as it would have been formatted: -9 as -9.00, NaN as nan, and
    // the payment number -1 as -1.00000.
    const Row rows[] = {
        {"negative rate", [](FiscalDevice& d) { return d.IFD60(nullptr, 19, -9, 5, 0); }, "-9.00"},
        {"rate not a number", [nan](FiscalDevice& d) { return d.IFD60(nullptr, nan, 9, 5, 0); },
         "nan"},
        {"negative department",
         [](FiscalDevice& d) {
             return d.IFD62(-1, nullptr, opt<OptionVATClass>("A"), nullptr, nullptr, nullptr,
                            nullptr);
         },
         "-1"},
        {"negative payment number",
         [&](FiscalDevice& d) { return d.IFD56(opt<OptionPaymentNum>("1"), nullptr, &negative); },
         "-1.00000"},
        {"header text with a separator",
         [](FiscalDevice& d) { return d.IFD29(opt<OptionHeaderLine>("1"), L"A;B"); }, "A;B"},
    };
    for (const Row& row : rows) {
        // A fresh printer per row, so its writes reflect only this call.
        EmulatedPrinter printer;
        EXPECT_FALSE(row.call(printer.device)) << row.what;
        EXPECT_EQ(std::string(printer.device.getExceptionString()),
                  std::string("Parametru comanda incorect: ") + row.field)
            << row.what;
        // The refusal happens before anything reaches the channel.
        EXPECT_TRUE(printer.writes().empty()) << row.what;
    }
}

}  // namespace
