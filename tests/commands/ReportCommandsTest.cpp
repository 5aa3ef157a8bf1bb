// Register reads, printed reports and read-backs of the printer object: the
// command data each member sends, how answers are read, and what is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/AnswerReader.h"
#include "commands/RegisterRecords.h"
#include "commands/ReportOptions.h"
#include "commands/StatusFlags.h"
#include "device/CFG.h"
#include "emulator/Fault.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::Answer;
using emulator::Bytes;
using emulator::CommandRequest;
using emulator::Fault;
using emulator::PrinterState;

// Short names for the two storage-report options: in the rows below kJ0 puts "j0" into the command
// text and kJ1 puts "j1", and a kJ1 call is answered with a plain ack, not a series.
constexpr auto kJ0 = OptionStorageReport_ReadBack;
constexpr auto kJ1 = OptionStorageReport_Print;

// Each test gets a fresh emulated printer pair in p, and the global CFG settings are put back to
// their defaults around it.
class ReportCommandsTest : public ::testing::Test {
  protected:
    // CFG is global, so resetting it both before and after each test keeps a setting changed by
    // one test from reaching the next, whatever order the tests run in.
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Every command byte answers with the given fields.
    void answerAllWith(const std::vector<std::string>& fields) {
        // Wraps the field list into a fields answer and installs it for every command byte.
        answerAllWith(Answer::fields(fields));
    }
    void answerAllWith(const Answer& reply) {
        // Covers 0x20 through 0x7F, so whichever command byte a member sends gets this reply; the
        // expected command text then checks which byte it really was.
        for (int byte = 0x20; byte < 0x80; ++byte) {
            answer(static_cast<unsigned char>(byte), reply);
        }
    }
    // The reply is captured by value, so the handler keeps its own copy; the tests call this again
    // for the same byte to change what it returns.
    void answer(unsigned char byte, Answer reply) {
        p.printer.on(byte, [reply](const CommandRequest&, PrinterState&) { return reply; });
    }
    // Formats the last command as the command byte, a blank, then its text (for example "n 0"),
    // the same shape as the expected strings in the rows. A fixed text stands in when nothing was
    // sent, so no empty list is read.
    std::string lastCommand() {
        const auto commands = p.printer.receivedCommands();
        if (commands.empty()) {
            return "(nothing sent)";
        }
        return std::string(1, static_cast<char>(commands.back().command)) + " " +
               commands.back().text();
    }

    // p.printer is the emulated side, whose handlers and received commands the tests read;
    // p.device is the FiscalDevice whose members the tests call.
    EmulatedPrinter p;
};

// Builds count fields in which field k reads "k.50". For example, count 3 gives "0.50", "1.50",
// "2.50", so a parsed value of k + 0.5 shows which part it came from. A non-empty first replaces
// field 0 only.
std::vector<std::string> numbered(int count, const std::string& first = "") {
    std::vector<std::string> fields;
    for (int i = 0; i < count; ++i) {
        // An empty first keeps the numbered text for field 0 as well.
        fields.push_back(i == 0 && !first.empty() ? first : std::to_string(i) + ".50");
    }
    return fields;
}

// Runs every member once, with all command bytes answering the row's reply. Each row must succeed,
// and its exact command text must be the last one sent.
TEST_F(ReportCommandsTest, EachMemberSendsItsCommandData) {
    // Each row's printer answers as the row's message type expects, so a
    // command sent with the wrong type fails.
    const Answer kAck = Answer::ack();
    // Seventeen parts, "0.50" to "16.50", which is the largest part count any member here needs
    // (the current-receipt read).
    const Answer kData = Answer::fields(numbered(17));
    const Answer kSeries = Answer::ackPlus({"L1"});
    const Answer kBlob = Answer::blob({'Z'});
    // One field of seven 0x80 bytes: bit 7 set and no flag bit set, so the status read parses
    // without any flag raised.
    const Answer kStatus = Answer::fields({"\x80\x80\x80\x80\x80\x80\x80"});
    // expected holds the command byte, a blank, then the data the member must send; reply is what
    // every byte answers while the row runs.
    struct Row {
        const char* expected;  // command byte, blank, data
        Answer reply;
        std::function<bool(FiscalDevice&)> call;
    };
    // Output slots shared by the read-back rows; each row overwrites them, so only the value from
    // the last such row remains.
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    DailyPObyOperatorRes po{};
    CurrencyAmountsByOperatorRes currency{};
    OperatorNamePasswordRes operatorRes{};
    HeaderRes header{};
    DailyAvailableAmountsRes available{};
    GeneralDailyRegistersRes general{};
    DailyRARes ra{};
    DailyPORes dailyPo{};
    DailyReceivedSalesAmountsRes sales{};
    DailyCountersRes counters{};
    DailyCurrencyRes dailyCurrency{};
    DailyGeneralRegistersByOperatorRes generalByOperator{};
    DailyRAbyOperatorRes raByOperator{};
    DailyReceivedSalesAmountsByOperatorRes salesByOperator{};
    DailyCountersByOperatorRes countersByOperator{};
    DailyReturnedChangeAmountsByOperatorRes change{};
    VATratesRes rates{};
    DailyAmountsByVATRes byVat{};
    LastAndTotalReceiptNumRes receipts{};
    LastDailyReportInfoRes lastZ{};
    VATNumRes vatNum{};
    CurrentReceiptInfoRes current{};
    StatusRes status{};
    // Shared outputs of the text reads (serial, and the other text member) and of the numeric
    // report reads.
    const char* text = nullptr;
    int number = 0;
    // The expected texts show the formatting the members apply. Operator numbers are padded to two
    // digits ("o 1;01") but 123 keeps three. Report numbers are padded to four digits ("x
    // 0001;0025") unless they are wider (12345). Block numbers in the N form take six digits. A
    // null date leaves its slot empty ("Z 1;"). An option of 0 leaves its slot out or empty ("| ",
    // "\x7f ;", "i H;;").
    const Row rows[] = {
        {"n 0", kData, [&](FiscalDevice& d) { return d.IFD1(available); }},
        {"n 1", kData, [&](FiscalDevice& d) { return d.IFD70(general); }},
        {"n 2", kData, [&](FiscalDevice& d) { return d.IFD69(ra); }},
        {"n 3", kData, [&](FiscalDevice& d) { return d.IFD76(dailyPo); }},
        {"n 4", kData, [&](FiscalDevice& d) { return d.IFD23(sales); }},
        {"n 5", kData, [&](FiscalDevice& d) { return d.IFD37(counters); }},
        {"n 7", kData, [&](FiscalDevice& d) { return d.IFD45(dailyCurrency); }},
        {"o 1;01", kData, [&](FiscalDevice& d) { return d.IFD63(1, generalByOperator); }},
        {"o 2;12", kData, [&](FiscalDevice& d) { return d.IFD38(12, raByOperator); }},
        {"o 4;123", kData, [&](FiscalDevice& d) { return d.IFD44(123, salesByOperator); }},
        {"o 5;05", kData, [&](FiscalDevice& d) { return d.IFD19(5, countersByOperator); }},
        {"o 6;00", kData, [&](FiscalDevice& d) { return d.IFD74(0, change); }},
        {"b ", kData, [&](FiscalDevice& d) { return d.IFD22(rates); }},
        {"m ", kData, [&](FiscalDevice& d) { return d.IFD41(byVat); }},
        {"q ", kData, [&](FiscalDevice& d) { return d.IFD81(receipts); }},
        {"s ", kData, [&](FiscalDevice& d) { return d.IFD84(lastZ); }},
        {"a ", kData, [&](FiscalDevice& d) { return d.IFD40(vatNum); }},
        {"r ", kData, [&](FiscalDevice& d) { return d.IFD83(current); }},
        {"  ", kStatus, [&](FiscalDevice& d) { return d.IFD51(status); }},
        {"` ", kData, [&](FiscalDevice& d) { return d.IFD25(text); }},
        {"! ", kData, [&](FiscalDevice& d) { return d.IFD72(text); }},
        {"o 3;03", kData, [&](FiscalDevice& d) { return d.IFD26(3, po); }},
        {"o 3;10", kData, [&](FiscalDevice& d) { return d.IFD26(10, po); }},
        {"o 7;02", kData, [&](FiscalDevice& d) { return d.IFD6(L"2", currency); }},
        {"j 1", kData, [&](FiscalDevice& d) { return d.IFD82(1, operatorRes); }},
        {"Z 1;", kData, [&](FiscalDevice& d) { return d.IFD21(nullptr, number); }},
        {"Z 2;150125", kData, [&](FiscalDevice& d) { return d.IFD68(L"150125", number); }},
        {"i H;;", kData,
         [&](FiscalDevice& d) { return d.IFD39(static_cast<OptionHeaderLine>(0), header); }},
        {"i H;1;", kData,
         [&](FiscalDevice& d) { return d.IFD39(static_cast<OptionHeaderLine>('1'), header); }},
        {"| Z;", kAck, [&](FiscalDevice& d) { return d.IFD65(OptionZeroing_Zeroing); }},
        {"| X;", kAck, [&](FiscalDevice& d) { return d.IFD65(OptionZeroing_Without); }},
        {"| ", kAck, [&](FiscalDevice& d) { return d.IFD65(static_cast<OptionZeroing>(0)); }},
        {"\x7f ;", kAck, [&](FiscalDevice& d) { return d.IFD79(static_cast<OptionZeroing>(0)); }},
        {"\x7f Z;", kAck, [&](FiscalDevice& d) { return d.IFD79(OptionZeroing_Zeroing); }},
        {"v X", kAck, [&](FiscalDevice& d) { return d.IFD36(OptionZeroing_Without); }},
        {"v ", kAck, [&](FiscalDevice& d) { return d.IFD36(static_cast<OptionZeroing>(0)); }},
        {"w ", kAck, [&](FiscalDevice& d) { return d.IFD5(); }},
        {"\" ", kAck, [&](FiscalDevice& d) { return d.IFD57(); }},
        {"x 0001;0025", kAck, [&](FiscalDevice& d) { return d.IFD86(1, 25); }},
        {"x 0001;0025;P", kAck, [&](FiscalDevice& d) { return d.IFD90(1, 25); }},
        {"y 12345;12346", kAck, [&](FiscalDevice& d) { return d.IFD88(12345, 12346); }},
        {"y 0003;0004;P", kAck, [&](FiscalDevice& d) { return d.IFD92(3, 4); }},
        {"{ 010124;310124", kAck, [&](FiscalDevice& d) { return d.IFD89(L"010124", L"310124"); }},
        {"z 010124;310124", kAck, [&](FiscalDevice& d) { return d.IFD87(L"010124", L"310124"); }},
        {"{ 010124;310124;P", kAck, [&](FiscalDevice& d) { return d.IFD93(L"010124", L"310124"); }},
        {"z 010124;310124", kAck, [&](FiscalDevice& d) { return d.IFD87(L"010124", L"310124"); }},
        {"{ 010124;310124;P", kAck, [&](FiscalDevice& d) { return d.IFD93(L"010124", L"310124"); }},
        {"z 010124;310124;P", kAck, [&](FiscalDevice& d) { return d.IFD91(L"010124", L"310124"); }},
        {"| J0;*", kSeries, [&](FiscalDevice& d) { return d.IFD46(data, length); }},
        {"| J0;Z;0003;0007", kSeries, [&](FiscalDevice& d) { return d.IFD9(3, 7, data, length); }},
        {"| J0;N;000003;000007", kSeries,
         [&](FiscalDevice& d) { return d.IFD4(3, 7, data, length); }},
        {"| J0;D;010124;020124", kSeries,
         [&](FiscalDevice& d) { return d.IFD61(L"010124", L"020124", data, length); }},
        {"| JY;Z;0012", kBlob, [&](FiscalDevice& d) { return d.IFD11(12, data, length); }},
        {"| Jy;Z;0001;0012", kBlob, [&](FiscalDevice& d) { return d.IFD10(1, 12, data, length); }},
        {"x 0001;0002;8", kSeries, [&](FiscalDevice& d) { return d.IFD17(1, 2, data, length); }},
        {"y 0001;0002;8", kSeries, [&](FiscalDevice& d) { return d.IFD42(1, 2, data, length); }},
        {"z 010124;020124;8", kSeries,
         [&](FiscalDevice& d) { return d.IFD78(L"010124", L"020124", data, length); }},
        {"{ 010124;020124;8", kSeries,
         [&](FiscalDevice& d) { return d.IFD77(L"010124", L"020124", data, length); }},
        {"u ", kSeries, [&](FiscalDevice& d) { return d.IFD49(data, length); }},
        {"| j0;X;A;B;Z;0001;0002", kSeries,
         [&](FiscalDevice& d) { return d.IFD94(kJ0, 'A', 'B', 1, 2, data, length); }},
        {"| j1;X;A;B;N;000001;000002", kAck,
         [&](FiscalDevice& d) { return d.IFD96(kJ1, 'A', 'B', 1, 2, data, length); }},
        {"| j0;X;1;2;D;", kSeries,
         [&](FiscalDevice& d) { return d.IFD95(kJ0, '1', '2', nullptr, nullptr, data, length); }},
        {"| j0;X;1;2;D;020124", kSeries,
         [&](FiscalDevice& d) { return d.IFD95(kJ0, '1', '2', nullptr, L"020124", data, length); }},
        {"| j0;X;1;2;D;010124;020124", kSeries,
         [&](FiscalDevice& d) {
             // The three IFD95 rows show how missing dates shorten the command: both null ends at
             // "D;", a null start date sends only the end date, and here both dates are sent.
             return d.IFD95(kJ0, '1', '2', L"010124", L"020124", data, length);
         }},
    };
    // The reply is reinstalled before each call, so a row never sees the previous row's answer.
    for (const Row& row : rows) {
        answerAllWith(row.reply);
        // The device's exception string is streamed into the failure message, so a refused row
        // shows why it was refused.
        EXPECT_TRUE(row.call(p.device)) << row.expected << ": " << p.device.getExceptionString();
        EXPECT_EQ(lastCommand(), row.expected);
    }
    // Part k of the data answer reads k.5: the last field of each record
    // shows from which part it was read.
    const std::pair<double, double> lastFields[] = {
        {available.AmountPayment9, 10.5},
        {general.Value7, 7.5},
        {ra.Value11, 11.5},
        {dailyPo.Value11, 11.5},
        {sales.Value10, 10.5},
        {counters.Value3, 3.5},
        {dailyCurrency.Value4, 4.5},
        {generalByOperator.Value8, 8.5},
        {raByOperator.Value11, 11.5},
        {po.Value12, 12.5},
        {salesByOperator.Value11, 11.5},
        {countersByOperator.Value2, 2.5},
        {change.Value11, 11.5},
        {currency.Value5, 5.5},
        {rates.VATrate5, 5.5},
        {byVat.AmountVATGroup5, 5.5},
        {receipts.TotalReceiptCounter, 1.5},
        {lastZ.Value3, 2.5},
        {operatorRes.OperatorNum, 0.5},
        {current.Value15, 14.5},
        {current.Value17, 16.5},
    };
    // Each pair is a field read above and the value its part gives. For example,
    // available.AmountPayment9 must be 10.5, so it came from part 10 of the 17-part answer.
    for (std::size_t i = 0; i < std::size(lastFields); ++i) {
        // Exact equality is sound here: values like 10.5 are exactly representable as doubles, and
        // the parse of "10.50" yields exactly that.
        EXPECT_EQ(lastFields[i].first, lastFields[i].second) << "row " << i;
    }
    // An option field packs the first character of its part in the low bits and the second shifted
    // left by 16. Part 10 reads "10.50", giving '1' + ('0' << 16); part 15 gives '1' + ('5' <<
    // 16).
    EXPECT_EQ(current.PaymentInitiated, '1' + ('0' << 16)) << "part 10";
    EXPECT_EQ(current.Option16, '1' + ('5' << 16)) << "part 15";
}

// The records that mix numbers with texts and option codes: every field comes
// from its own part, whatever its kind ("k.50" is part k). Texts are checked
// right after their read: they live in the answer storage.
TEST_F(ReportCommandsTest, MixedRecordsTakeEachFieldFromItsPart) {
    // Every byte answers with the 17 numbered parts, so each member reads "k.50" from part k.
    answerAllWith(numbered(17));
    // A numeric field from part k must equal k + 0.5.
    const auto number = [](double value, int part) {
        EXPECT_EQ(value, part + 0.5) << "part " << part;
    };
    // A text field from part k must equal the part's text, "k.50".
    const auto text = [](const char* value, int part) {
        EXPECT_STREQ(value, (std::to_string(part) + ".50").c_str()) << "part " << part;
    };
    // An option code packs the part's first two characters.
    const auto option = [](unsigned int value, int part) {
        // For one-digit parts the second character is the dot. Part 2 reads "2.50", so the
        // expected code is '2' + ('.' << 16).
        const std::string characters = std::to_string(part) + ".50";
        EXPECT_EQ(value, static_cast<unsigned char>(characters[0]) +
                             (static_cast<unsigned int>(characters[1]) << 16))
            << "part " << part;
    };

    DailyCountersRes counters{};
    // ASSERT stops the test at a failed read, so no field of an unread record is compared.
    ASSERT_TRUE(p.device.IFD37(counters));
    number(counters.Value3, 3);
    text(counters.Text4, 4);
    DailyRAbyOperatorRes raByOperator{};
    ASSERT_TRUE(p.device.IFD38(1, raByOperator));
    number(raByOperator.Value11, 11);
    text(raByOperator.Text12, 12);
    DailyCountersByOperatorRes countersByOperator{};
    ASSERT_TRUE(p.device.IFD19(1, countersByOperator));
    number(countersByOperator.Value2, 2);
    text(countersByOperator.Text3, 3);
    CurrencyAmountsByOperatorRes currency{};
    ASSERT_TRUE(p.device.IFD6(L"1", currency));
    text(currency.Text1, 1);
    number(currency.Value2, 2);
    number(currency.Value5, 5);
    LastDailyReportInfoRes lastZ{};
    ASSERT_TRUE(p.device.IFD84(lastZ));
    text(lastZ.LastZReportDate, 0);
    number(lastZ.LastZReportNum, 1);
    number(lastZ.Value3, 2);
    OperatorNamePasswordRes operatorRes{};
    ASSERT_TRUE(p.device.IFD82(1, operatorRes));
    number(operatorRes.OperatorNum, 0);
    text(operatorRes.OperatorName, 1);
    text(operatorRes.OperatorPassword, 2);
    VATNumRes vatNum{};
    ASSERT_TRUE(p.device.IFD40(vatNum));
    text(vatNum.Text1, 0);
    text(vatNum.FiscalCode, 1);
    option(vatNum.Option3, 2);
    CurrentReceiptInfoRes current{};
    ASSERT_TRUE(p.device.IFD83(current));
    option(current.Option1, 0);
    text(current.Text2, 1);
    number(current.Value3, 2);
    number(current.Value7, 6);
    option(current.Option8, 7);
    // PaymentInitiated is read as an option from part 10, so it must hold '1' + ('0' << 16), the
    // same value the first test checks.
    option(current.PaymentInitiated, 10);
    option(current.Option14, 13);
    number(current.Value15, 14);
    option(current.Option16, 15);
    number(current.Value17, 16);
}

// Every bad argument must be refused before anything reaches the printer. The refusal message ends
// with the offending value as text, or with a fixed text for a null pointer.
TEST_F(ReportCommandsTest, OutOfRangeArgumentsAreRefusedWithoutBeingSent) {
    struct Row {
        const char* field;
        std::function<bool(FiscalDevice&)> call;
    };
    // The outputs start with non-empty values (a buffer, length 5, number 7), so the checks after
    // the loop show what a refused call leaves in them.
    const unsigned char* data = reinterpret_cast<const unsigned char*>("x");
    unsigned int length = 5;
    CurrencyAmountsByOperatorRes currency{};
    int number = 7;
    // Values that are not valid arguments: dates that are too short, contain a non-digit or are
    // seven digits long; negative, fractional, NaN or too-large numbers; an unknown storage
    // option; a zero character; and null pointers. Each number appears in the message as plain
    // text, such as "10000000000".
    const Row rows[] = {
        {"1124", [](FiscalDevice& d) { return d.IFD89(L"1124", L"310124"); }},
        {"data lipsa (pointer nul)", [](FiscalDevice& d) { return d.IFD87(L"010124", nullptr); }},
        {"01-124", [&](FiscalDevice& d) { return d.IFD61(L"01-124", L"020124", data, length); }},
        {"1501250", [&](FiscalDevice& d) { return d.IFD21(L"1501250", number); }},
        {"-1", [](FiscalDevice& d) { return d.IFD86(-1, 2); }},
        {"2.5", [](FiscalDevice& d) { return d.IFD88(1, 2.5); }},
        {"nan", [&](FiscalDevice& d) { return d.IFD11(std::nan(""), data, length); }},
        {"10000000000", [&](FiscalDevice& d) { return d.IFD4(1, 1e10, data, length); }},
        {"j2",
         [&](FiscalDevice& d) {
             return d.IFD94(static_cast<OptionStorageReport>(0x0032006A), 'A', 'B', 1, 2, data,
                            length);
         }},
        {"operator lipsa (pointer nul)",
         [&](FiscalDevice& d) { return d.IFD6(nullptr, currency); }},
        {"0x00", [&](FiscalDevice& d) { return d.IFD96(kJ0, 0, 'B', 1, 2, data, length); }},
    };
    // Each row checks both the false return and the exact message, so a refusal for a different
    // reason fails the row.
    for (const Row& row : rows) {
        EXPECT_FALSE(row.call(p.device)) << row.field;
        EXPECT_EQ(p.device.getExceptionString(),
                  "Parametru comanda incorect: " + std::string(row.field));
    }
    // None of the refused calls may have sent a command.
    EXPECT_TRUE(p.printer.receivedCommands().empty());
    // After the loop the read-back outputs are cleared to null and 0, while the int output still
    // holds the 7 set before the rows ran.
    EXPECT_EQ(data, nullptr) << "a refused read leaves no buffer";
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(number, 7);
}

// For each member, an answer one part short must fail and report how many parts came; the full
// count must then succeed, showing that count is exactly the minimum the member needs.
TEST_F(ReportCommandsTest, AnAnswerOnePartShortIsReportedWithItsCount) {
    struct Row {
        int parts;  // parts the member needs
        std::function<bool(FiscalDevice&)> call;
    };
    DailyAvailableAmountsRes a{};
    GeneralDailyRegistersRes b{};
    DailyRARes c{};
    DailyPORes d{};
    DailyReceivedSalesAmountsRes e{};
    DailyCountersRes f{};
    DailyCurrencyRes g{};
    DailyGeneralRegistersByOperatorRes h{};
    DailyRAbyOperatorRes i{};
    DailyPObyOperatorRes j{};
    DailyReceivedSalesAmountsByOperatorRes k{};
    DailyCountersByOperatorRes l{};
    DailyReturnedChangeAmountsByOperatorRes m{};
    CurrencyAmountsByOperatorRes n{};
    VATratesRes o{};
    DailyAmountsByVATRes q{};
    LastAndTotalReceiptNumRes r{};
    LastDailyReportInfoRes s{};
    OperatorNamePasswordRes t{};
    HeaderRes u{};
    VATNumRes v{};
    CurrentReceiptInfoRes w{};
    int z = 0;
    const Row rows[] = {
        {11, [&](FiscalDevice& dev) { return dev.IFD1(a); }},
        {8, [&](FiscalDevice& dev) { return dev.IFD70(b); }},
        {12, [&](FiscalDevice& dev) { return dev.IFD69(c); }},
        {12, [&](FiscalDevice& dev) { return dev.IFD76(d); }},
        {11, [&](FiscalDevice& dev) { return dev.IFD23(e); }},
        {5, [&](FiscalDevice& dev) { return dev.IFD37(f); }},
        {5, [&](FiscalDevice& dev) { return dev.IFD45(g); }},
        {9, [&](FiscalDevice& dev) { return dev.IFD63(1, h); }},
        {13, [&](FiscalDevice& dev) { return dev.IFD38(1, i); }},
        {13, [&](FiscalDevice& dev) { return dev.IFD26(1, j); }},
        {12, [&](FiscalDevice& dev) { return dev.IFD44(1, k); }},
        {4, [&](FiscalDevice& dev) { return dev.IFD19(1, l); }},
        {12, [&](FiscalDevice& dev) { return dev.IFD74(1, m); }},
        {6, [&](FiscalDevice& dev) { return dev.IFD6(L"1", n); }},
        {6, [&](FiscalDevice& dev) { return dev.IFD22(o); }},
        {6, [&](FiscalDevice& dev) { return dev.IFD41(q); }},
        {2, [&](FiscalDevice& dev) { return dev.IFD81(r); }},
        {3, [&](FiscalDevice& dev) { return dev.IFD84(s); }},
        {3, [&](FiscalDevice& dev) { return dev.IFD82(1, t); }},
        {3, [&](FiscalDevice& dev) { return dev.IFD39(static_cast<OptionHeaderLine>('1'), u); }},
        {3, [&](FiscalDevice& dev) { return dev.IFD40(v); }},
        {17, [&](FiscalDevice& dev) { return dev.IFD83(w); }},
        {2, [&](FiscalDevice& dev) { return dev.IFD21(L"010124", z); }},
        {2, [&](FiscalDevice& dev) { return dev.IFD68(L"010124", z); }},
    };
    for (const Row& row : rows) {
        // For example, IFD1 needs 11 parts, so it gets the 10 fields "0.50" to "9.50" and must
        // fail with a count of 10.
        answerAllWith(numbered(row.parts - 1));
        EXPECT_FALSE(row.call(p.device)) << lastCommand();
        EXPECT_EQ(
            p.device.getExceptionString(),
            "Incorrect number of output parameters received: " + std::to_string(row.parts - 1))
            << lastCommand();
        // The same record is read again with the full count, and this read must succeed.
        answerAllWith(numbered(row.parts));
        EXPECT_TRUE(row.call(p.device)) << lastCommand() << p.device.getExceptionString();
    }
    // The records keep the values from their successful reads. With 11 parts, AmountPayment9 comes
    // from part 10; z comes from part 1, "1.50", whose integer reading stops at the dot and gives
    // 1.
    EXPECT_EQ(a.AmountPayment9, 10.5);
    EXPECT_EQ(o.VATrate0, 0.5) << "VAT rates start at part 0";
    EXPECT_EQ(z, 1);
}

// An empty text answer and a status answer shorter than six bytes are both refused, and neither
// touches its output.
TEST_F(ReportCommandsTest, TextReadsAndTheStatusNeedTheirWholeAnswer) {
    const char* serial = "untouched";
    // 0x60 is the command byte IFD25 sends. An empty data answer has no parts, so the read fails
    // and serial keeps pointing at "untouched".
    answer(0x60, Answer::dataBytes({}));
    EXPECT_FALSE(p.device.IFD25(serial));
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Incorrect number of output parameters received: 0");
    EXPECT_STREQ(serial, "untouched");
    // A single field is enough for the text read, which then points serial at the answer's text.
    answer(0x60, Answer::fields({"KS123"}));
    ASSERT_TRUE(p.device.IFD25(serial));
    EXPECT_STREQ(serial, "KS123");

    // The preset 9 shows whether the refused status read writes into the record.
    StatusRes status{};
    status.FMReadOnly = 9;
    // Status bytes as the last field, without a closing ';'.
    answer(0x20, Answer::dataBytes(Bytes(5, 0xFF)));
    EXPECT_FALSE(p.device.IFD51(status));
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Incorrect number of output parameters received: 0");
    EXPECT_EQ(status.FMReadOnly, 9) << "the record is untouched";
    // Six bytes are accepted. WrongSDCard comes from the bytes sent and reads 1, while flags of
    // the seventh byte read 0.
    answer(0x20, Answer::dataBytes(Bytes(6, 0xFF)));
    ASSERT_TRUE(p.device.IFD51(status));
    EXPECT_EQ(status.WrongSDCard, 1);
    EXPECT_EQ(status.NearPaperEnd, 0) << "the seventh byte is the terminating zero";
    // With seven 0xFF bytes every flag listed in kStatusFlags reads 1.
    answer(0x20, Answer::dataBytes(Bytes(7, 0xFF)));
    ASSERT_TRUE(p.device.IFD51(status));
    // statusFlag reads the n-th listed flag, so the loop covers every flag without naming the
    // fields.
    for (std::size_t n = 0; n < kStatusFlagCount; ++n) {
        EXPECT_EQ(statusFlag(status, n), 1) << kStatusFlags[n].name;
    }
}

// Sets one bit at a time in each status byte, bits 0 to 6. Only the flag listed for that byte and
// bit may read 1, and every other flag must read 0.
TEST_F(ReportCommandsTest, EachStatusBitReachesExactlyItsFlag) {
    // Bit 7 stays set so that no status byte reads as a separator.
    for (std::size_t byte = 0; byte < kStatusByteCount; ++byte) {
        for (int bit = 0; bit < 7; ++bit) {
            // Every byte starts as 0x80, so only the one chosen bit differs from the no-flag
            // answer.
            std::string bytes(kStatusByteCount, '\x80');
            bytes[byte] = static_cast<char>(0x80 | (1 << bit));
            answer(0x20, Answer::fields({bytes}));
            StatusRes status{};
            ASSERT_TRUE(p.device.IFD51(status));
            int set = 0;
            for (std::size_t n = 0; n < kStatusFlagCount; ++n) {
                // A flag is the expected one only when both its byte and its bit in kStatusFlags
                // match the position being set.
                const bool mine = kStatusFlags[n].statusByte == byte && kStatusFlags[n].bit == bit;
                EXPECT_EQ(statusFlag(status, n), mine ? 1 : 0) << byte << "/" << bit;
                set += statusFlag(status, n);
            }
            // These byte and bit pairs have no flag in the list, so setting them must raise
            // nothing. Every other position must raise exactly one flag; in byte 6 only bit 4
            // carries one.
            const bool unused = (byte == 2 && bit == 4) || (byte == 4 && bit == 2) ||
                                (byte == 5 && (bit == 2 || bit == 3 || bit == 6)) ||
                                (byte == 6 && bit != 4);
            EXPECT_EQ(set, unused ? 0 : 1) << byte << "/" << bit;
        }
    }
    // An index one past the last flag, on a zeroed record, reads 0.
    EXPECT_EQ(statusFlag(StatusRes{}, kStatusFlagCount), 0);
}

// Numbers in answers are parsed the same way whatever the process locale. Doubles accept leading
// blanks, a sign, an exponent and trailing junk, and a failed conversion leaves the whole record
// untouched.
TEST_F(ReportCommandsTest, AnswerFieldsAreConvertedWithoutTheLocale) {
    LastAndTotalReceiptNumRes receipts{};
    struct Row {
        const char* text;
        double value;
    };
    // Accepted forms: "12.50abc" reads as 12.5 because the conversion stops at the first
    // non-number character; " 7", "-3", "+4.25" and "1e3" read as expected.
    for (const Row& row : {Row{"12.50abc", 12.5}, Row{" 7", 7}, Row{"-3", -3}, Row{"+4.25", 4.25},
                           Row{"1e3", 1000}}) {
        // 0x71 is the command byte IFD81 sends. The second field "1" fills the other number, so
        // only the first field varies.
        answer(0x71, Answer::fields({row.text, "1"}));
        ASSERT_TRUE(p.device.IFD81(receipts)) << row.text;
        EXPECT_EQ(receipts.LastReceiptNum, row.value) << row.text;
    }
    // Text with no digits, an empty text, an overflowing exponent, "nan" and a doubled sign are
    // all refused. They are placed in part 1, so the message names part 1.
    for (const char* bad : {"abc", "", "1e999", "nan", "+-1"}) {
        receipts = {5, 6};
        answer(0x71, Answer::fields({"8", bad}));
        EXPECT_FALSE(p.device.IFD81(receipts)) << bad;
        EXPECT_EQ(std::string(p.device.getExceptionString()),
                  "Incorrect output parameter received (part 1): " + std::string(bad));
        // Part 0 held a valid "8", yet the record keeps 5, so no field is stored unless every
        // field converts.
        EXPECT_EQ(receipts.LastReceiptNum, 5) << "a failed read leaves the record untouched";
    }

    // The integer conversion is checked through IFD21, whose second part is the int output.
    int z = -1;
    struct IntRow {
        const char* text;
        bool ok;
        int value;
    };
    // Unlike the double reading, "x" is accepted as 0, and " -12z" reads as -12. 2147483647 is the
    // largest value accepted; one more, or a large negative value, is refused and leaves z at -1.
    for (const IntRow& row : {IntRow{"0042", true, 42}, IntRow{"x", true, 0},
                              IntRow{" -12z", true, -12}, IntRow{"2147483647", true, 2147483647},
                              IntRow{"2147483648", false, 0}, IntRow{"-99999999999", false, 0}}) {
        z = -1;
        // 0x5A is the command byte IFD21 sends; part 0 is a fixed "1" and part 1 is the text being
        // converted.
        answer(0x5A, Answer::fields({"1", row.text}));
        EXPECT_EQ(p.device.IFD21(L"010124", z), row.ok) << row.text;
        EXPECT_EQ(z, row.ok ? row.value : -1) << row.text;
    }
}

// 0x61 and 0x69 are the bytes IFD40 and IFD39 send. Each field takes only its own part, even when
// a neighbouring part is empty or longer than the field needs.
TEST_F(ReportCommandsTest, OptionsTextsAndCharactersStayInsideTheirParts) {
    VATNumRes vat{};
    // Option3 from "12" packs '1' (0x31) low and '2' (0x32) times 65536, i.e. shifted left by 16.
    answer(0x61, Answer::fields({"RO1", "1", "12"}));
    ASSERT_TRUE(p.device.IFD40(vat));
    EXPECT_STREQ(vat.FiscalCode, "1");
    EXPECT_EQ(vat.Option3, 0x31U + 0x32U * 65536);
    // An empty option part yields 0 instead of keeping the earlier value.
    answer(0x61, Answer::fields({"RO1", "1", ""}));
    ASSERT_TRUE(p.device.IFD40(vat));
    EXPECT_EQ(vat.Option3, 0U);

    HeaderRes header{};
    // Line keeps only the first character of "12", 0x31, and the header text comes from part 2
    // whole.
    answer(0x69, Answer::fields({"H", "12", "MAGAZIN"}));
    ASSERT_TRUE(p.device.IFD39(static_cast<OptionHeaderLine>('1'), header));
    EXPECT_EQ(header.Kind, 'H');
    EXPECT_EQ(static_cast<unsigned int>(header.Line), 0x31U);
    EXPECT_STREQ(header.HeaderText, "MAGAZIN");

    // Parts of an ack-plus answer carry no terminating zero.
    const AnswerParts parts = {{'4', '2'}, {}, {'A'}};
    AnswerReader in(parts);
    // text needs a terminating zero and gives "" for part 0, while view and number still read "42"
    // and 42 from the same bytes.
    EXPECT_STREQ(in.text(0), "");
    EXPECT_EQ(in.view(0), "42");
    EXPECT_EQ(in.number(0), 42);
    // An empty part gives option 0, and a one-character part packs just that character (0x41) with
    // nothing shifted in.
    EXPECT_EQ(in.option(1), 0U);
    EXPECT_EQ(in.option(2), 0x41U);
    // An index past the three parts gives 0 or "" and does not clear ok(), so an out-of-range read
    // is not an error here.
    EXPECT_EQ(in.option(9), 0U);
    EXPECT_STREQ(in.text(9), "");
    EXPECT_TRUE(in.ok());
}

// A series read-back joins its lines into one buffer, and a blob read-back is handed over only
// after its digest checks out.
TEST_F(ReportCommandsTest, ReadBackHandsOverTheWholeSeriesOrTheCheckedBlob) {
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    // The lines are joined with "\r\n" and none follows the last, so three lines give
    // "L1\r\nL2\r\nL3", 10 bytes.
    answer(0x7C, Answer::ackPlus({"L1", "L2", "L3"}));
    ASSERT_TRUE(p.device.IFD46(data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "L1\r\nL2\r\nL3");

    // An ack with no lines still succeeds, with a length of 0.
    answer(0x7C, Answer::ackPlus({}));
    ASSERT_TRUE(p.device.IFD9(1, 2, data, length));
    EXPECT_EQ(length, 0U);

    // The content holds a zero byte, a line feed and ';', so the blob is not split or cut at bytes
    // that would separate fields in other answers.
    const Bytes content = {'a', 'n', 'a', 'f', 0x00, 0x0A, ';'};
    answer(0x7C, Answer::blob(content));
    ASSERT_TRUE(p.device.IFD11(1, data, length)) << p.device.getExceptionString();
    // The buffer is the 7 content bytes behind a four-byte DER header (0x30 0x82 and the two-byte
    // length 0x0007), so its length is 11.
    ASSERT_EQ(length, content.size() + 4) << "the DER object without its digest";
    EXPECT_EQ(Bytes(data, data + length),
              (Bytes{0x30, 0x82, 0x00, 0x07, 'a', 'n', 'a', 'f', 0x00, 0x0A, ';'}));

    // A wrong checksum on the 0x7C answer makes the blob read fail with the two-line message and
    // clears data and length.
    p.printer.inject(Fault::wrongChecksum().onCommand(0x7C));
    EXPECT_FALSE(p.device.IFD10(1, 2, data, length));
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Formatul datelor primite de la casa de marcat este incorect!\r\n"
                 "Hash-ul jurnalului electronic este incorect!");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0U);
}

// A custom journal sent to print (kJ1) and answered with a plain ack succeeds without writing data
// or length.
TEST_F(ReportCommandsTest, APrintedCustomJournalLeavesTheBufferAlone) {
    answer(0x7C, Answer::ack());
    const unsigned char marker = 1;
    const unsigned char* data = &marker;
    unsigned int length = 9;
    // data points at a local marker and length is 9, so any write to either would show.
    EXPECT_TRUE(p.device.IFD94(kJ1, 'A', 'B', 1, 2, data, length));
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(length, 9U);
}

// A refusal from the printer makes the call fail, and the device's message carries the text for
// the error code.
TEST_F(ReportCommandsTest, APrinterRefusalIsTheEnginesError) {
    // The ack carries the error bytes 0x34 and 0x30, and the message must contain the text given
    // for 0x34.
    answer(0x7C, Answer::ack(0x34, 0x30));
    EXPECT_FALSE(p.device.IFD65(OptionZeroing_Zeroing));
    EXPECT_NE(std::string(p.device.getExceptionString()).find("(0x34) Opened fiscal receipt"),
              std::string::npos);
}

}  // namespace
