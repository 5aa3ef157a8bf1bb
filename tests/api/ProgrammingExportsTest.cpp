// Programming end to end: what the C exports program is what the printer
// reads back.

#include <gtest/gtest.h>

#include <string>

#include "api/PrinterOperation.h"
#include "commands/RegisterRecords.h"
#include "device/CFG.h"
#include "emulator/ProgrammingCommands.h"
#include "emulator/ReportCommands.h"
#include "support/EmulatedPrinter.h"

extern "C" {
// Each returns true on success and points the last argument at a status text; the readers fill the
// result struct passed in.
bool IFD22(VATratesRes* result, const char** message);
bool IFD29(OptionHeaderLine line, const wchar_t* text, const char** message);
bool IFD39(OptionHeaderLine line, HeaderRes* result, const char** message);
bool IFD60(const wchar_t* text, double rate1, double rate2, double rate3, double rate4,
           const char** message);
bool IFD62(double department, const wchar_t* text, OptionVATClass vatClass, double* price,
           OptionDepPrice* departmentPrice, double* category, const wchar_t* trailer,
           const char** message);
}

namespace {

// The header line is an enum carrying the character '2', so it is built by casting that wide
// character.
const auto kLine2 = static_cast<OptionHeaderLine>(L'2');

class ProgrammingExportsTest : public ::testing::Test {
  protected:
    // Both command sets are installed so the emulator answers the reads as well as the programming
    // writes.
    void SetUp() override {
        CFG::resetToDefaults();
        kastra::setExportDevice(&p.device);
        emulator::installReportCommands(p.printer);
        emulator::installProgrammingCommands(p.printer);
    }
    void TearDown() override {
        kastra::setExportDevice(nullptr);
        CFG::resetToDefaults();
    }

    EmulatedPrinter p;
    const char* message = nullptr;
};

TEST_F(ProgrammingExportsTest, HeaderAndVatRatesAreReadBackAsProgrammed) {
    ASSERT_TRUE(IFD29(kLine2, L"STR. GARII NR. 7", &message)) << message;
    // No text is passed, only the four rates.
    ASSERT_TRUE(IFD60(nullptr, 21, 11, 5, 0, &message)) << message;
    EXPECT_STREQ(message, "Succes");

    HeaderRes header{};
    ASSERT_TRUE(IFD39(kLine2, &header, &message)) << message;
    EXPECT_EQ(header.Line, kLine2);
    EXPECT_STREQ(header.HeaderText, "STR. GARII NR. 7");

    VATratesRes rates{};
    ASSERT_TRUE(IFD22(&rates, &message)) << message;
    EXPECT_EQ(rates.VATrate0, 21);
    EXPECT_EQ(rates.VATrate1, 11);
    EXPECT_EQ(rates.VATrate2, 5);
    EXPECT_EQ(rates.VATrate3, 0);
}

TEST_F(ProgrammingExportsTest, RatesWaitForAZeroDayAndBadFieldsNeverLeave) {
    // A nonzero VAT total for class A means the day is not zeroed, so the printer refuses new
    // rates with its status text.
    p.printer.state().receipt.vatTotals['A'] = 12.5;
    EXPECT_FALSE(IFD60(nullptr, 21, 11, 5, 0, &message));
    EXPECT_NE(std::string(message).find("(0x33) Z daily report is not zero"), std::string::npos)
        << message;

    // A negative rate and a header text with a semicolon are each refused with a text naming the
    // bad field, the rate shown to two decimals.
    EXPECT_FALSE(IFD60(nullptr, 21, -11, 5, 0, &message));
    EXPECT_STREQ(message, "Parametru comanda incorect: -11.00");
    EXPECT_FALSE(IFD29(kLine2, L"PRIMA;A DOUA", &message));
    EXPECT_STREQ(message, "Parametru comanda incorect: PRIMA;A DOUA");

    VATratesRes rates{};
    ASSERT_TRUE(IFD22(&rates, &message));
    // After all three refusals, the first rate still holds its starting value of 19.
    EXPECT_EQ(rates.VATrate0, 19) << "a refused programming changed the rates";
}

TEST_F(ProgrammingExportsTest, ADepartmentKeepsItsVatClass) {
    // The optional price, department price, category and trailer are passed as null.
    ASSERT_TRUE(IFD62(4, L"LACTATE", static_cast<OptionVATClass>(L'B'), nullptr, nullptr, nullptr,
                      nullptr, &message))
        << message;
    EXPECT_EQ(p.printer.state().receipt.departmentVat.at(4), 'B');
}

}  // namespace
