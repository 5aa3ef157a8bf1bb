// Receipt commands run against the emulated printer: the exact command data
// the printer receives, and how failures become the printer object's error
// text.

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/CFG.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaDiscount.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/ComandaIntroducereNumerar.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaTextLiber.h"
#include "receipts/ComandaVanzare.h"
#include "receipts/CommandDecoder.h"
#include "receipts/ReceiptLineSplitter.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::JournalEntry;

std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

// What the receipt does with a discount line: fold it into the command before.
void fold(Comanda& target, Comanda& discount) {
    auto& into = dynamic_cast<ComandaDiscount&>(target);
    switch (discount.id) {
        case CMD_DISCOUNT_PROCENT:
            into.SetDiscount(static_cast<ComandaDiscountProcent&>(discount));
            break;
        case CMD_DISCOUNT_VALOARE:
            into.SetDiscount(static_cast<ComandaDiscountValoare&>(discount));
            break;
        case CMD_ADAOS_PROCENT:
            into.SetDiscount(static_cast<ComandaAdaosProcent&>(discount));
            break;
        case CMD_ADAOS_VALOARE:
            into.SetDiscount(static_cast<ComandaAdaosValoare&>(discount));
            break;
        default:
            FAIL() << "not a discount";
    }
}

// A fresh emulated printer that knows the receipt and report commands, with
// a decoder over it.
struct Rig {
    Rig() {
        emulator::installReceiptCommands(p.printer);
        emulator::installReportCommands(p.printer);
    }

    CommandDecoder::Command decode(std::string line) {
        std::vector<std::string> fields;
        std::string error;
        const int encoding = splitter.GetCurrentCommandArguments(line, fields, error);
        CommandDecoder::Command command = decoder.DecodeCommand(encoding, fields, error);
        EXPECT_NE(command, nullptr) << line << ": " << error;
        return command;
    }

    // Decodes the line, folds the discount lines into it, and runs it.
    bool run(const std::string& line, const std::vector<std::string>& discounts = {}) {
        CommandDecoder::Command command = decode(line);
        if (command == nullptr) {
            return false;
        }
        for (const std::string& discountLine : discounts) {
            if (CommandDecoder::Command discount = decode(discountLine)) {
                fold(*command, *discount);
            }
        }
        return command->ExecuteCommand();
    }

    std::string error() { return p.device.getExceptionString(); }
    emulator::ReceiptState& receipt() { return p.printer.state().receipt; }
    std::vector<emulator::CommandRequest> commands() { return p.printer.receivedCommands(); }

    EmulatedPrinter p;
    CommandDecoder decoder{p.device};
    ReceiptLineSplitter splitter;
};

class ComandaExecutionTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }
};

struct WireCase {
    const char* what;
    std::vector<std::string> before;  // run first; "RO" opens a fiscal receipt
    std::string line;
    std::vector<std::string> discounts;
    unsigned char byte;
    std::string data;
    // The emulated printer refuses a negative storno price, which the receipt
    // side sends by design; only the data is checked then.
    bool printerAccepts = true;
};

TEST_F(ComandaExecutionTest, CommandsSendTheirValuesToThePrinter) {
    const std::string paine = "Paine" + blanks(25);
    const std::string name30 = "Paine alba feliata cu seminte";  // 29 characters and a blank
    const WireCase cases[] = {
        {"sale with category",
         {"RO"},
         "S^Paine^250^2000^buc^A^1",
         {},
         0x31,
         paine + "`buc  ;A;2.50*2.000+0001.00"},
        {"percentage discount held negative",
         {"RO"},
         "S^Paine^250^2000^buc^B^1",
         {"DP^1000"},
         0x31,
         paine + "`buc  ;B;2.50*2.000,-10.00+0001.00"},
        {"addition and value discount together",
         {"RO"},
         "S^Paine^250^2000^buc^A^2",
         {"MP^500", "DV^250"},
         0x31,
         paine + "`buc  ;A;2.50*2.000,5.00:-2.50+0002.00"},
        {"name cut at 30, department, empty unit",
         {"RO"},
         "S,1,______,_,__;" + name30 + " si tarate;3.5;1;4;;A;;;",
         {},
         0x31,
         "Paine alba feliata cu seminte `buc  ;A;3.50*1.000&\x84"},
        {"storno price negative",
         {"RO", "S^Paine^1250^1000^buc^A^1"},
         "VS^Paine^1250^1000^buc^A^1",
         {},
         0x3C,
         paine + "`buc  ;A;-12.50*1.000+0001.00",
         false},
        {"plain subtotal", {"RO", "S^Paine^1000^1000^buc^A^1"}, "ST^", {}, 0x33, "1;1"},
        {"subtotal with value discount",
         {"RO", "S^Paine^1000^1000^buc^A^1"},
         "ST^",
         {"DV^100"},
         0x33,
         "1;1:-1.00"},
        {"subtotal with percentage addition",
         {"RO", "S^Paine^1000^1000^buc^A^1"},
         "ST^",
         {"MP^1000"},
         0x33,
         "1;1,10.00"},
        {"payment", {"RO", "S^Paine^1000^1000^buc^A^1"}, "P^2^1000", {}, 0x35, "1;0;10.00;1"},
        {"text", {"RO"}, "TL^Multumim", {}, 0x37, "Multumim" + blanks(56)},
        {"cash in keeps its cents", {}, "I^5050", {}, 0x3B, "1;    ;0;50.50"},
        {"cash out held negative", {"I^10000"}, "O^5000", {}, 0x3B, "1;    ;0;-50.00"},
        {"customer fiscal code",
         {},
         "CF^RO123",
         {},
         0x30,
         "1;    ;0;0;1;RO123" + blanks(10) + ";" + blanks(30) + ";" + blanks(20) + ";" +
             blanks(20) + ";" + blanks(20) + ";" + blanks(20) + ";" + blanks(30)},
        {"bar code", {"RO"}, "CB^1234567^1", {}, 0x51, "P;3;7;1234567" + blanks(93)},
        {"department report never zeroes", {}, "Z,1,______,_,__;3", {}, 0x76, "X"},
        {"daily Z report", {}, "Z^", {}, 0x7C, "Z;"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const std::string& line : c.before) {
            if (line == "RO") {
                ASSERT_TRUE(rig.decoder.command_RO()->ExecuteCommand()) << rig.error();
            } else {
                ASSERT_TRUE(rig.run(line)) << line << ": " << rig.error();
            }
        }
        const bool accepted = rig.run(c.line, c.discounts);
        if (c.printerAccepts) {
            EXPECT_TRUE(accepted) << rig.error();
        }
        const auto commands = rig.commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().command, c.byte);
        EXPECT_EQ(commands.back().text(), c.data);
    }
}

TEST_F(ComandaExecutionTest, AFullReceiptIsPrintedWithItsDiscountsAndPayment) {
    Rig rig;
    ASSERT_TRUE(rig.decoder.command_RO()->ExecuteCommand()) << rig.error();
    ASSERT_TRUE(rig.run("S^Paine^250^2000^buc^A^1", {"DV^100"})) << rig.error();  // 4.00
    ASSERT_TRUE(rig.run("S,1,______,_,__;Lapte;10;1;0;;B;;;l")) << rig.error();   // 10.00
    ASSERT_TRUE(rig.run("ST^", {"DP^1000"})) << rig.error();                      // -1.40
    ASSERT_TRUE(rig.run("P^1^2000")) << rig.error();
    ASSERT_TRUE(rig.decoder.command_RC()->ExecuteCommand()) << rig.error();

    ASSERT_EQ(rig.receipt().journal.size(), 1u);
    const JournalEntry& printed = rig.receipt().journal[0];
    EXPECT_EQ(printed.kind, JournalEntry::Kind::Fiscal);
    EXPECT_DOUBLE_EQ(printed.total, 12.60);
    EXPECT_DOUBLE_EQ(printed.change, 7.40);
}

TEST_F(ComandaExecutionTest, FailuresBecomeThePrinterErrorText) {
    // A command that was never given its amount is refused before sending.
    Rig rig;
    ComandaIntroducereNumerar cashIn(rig.p.device);
    EXPECT_FALSE(cashIn.ExecuteCommand());
    EXPECT_EQ(rig.error(),
              "Comanda Introducere Numerar In Sertar Invalid argument: Valoare nespecificata "
              "pentru un parametru de tip numar(double)");
    EXPECT_TRUE(rig.commands().empty());

    // Other failures, named after the command.
    struct Throwing : ComandaPlata {
        using ComandaPlata::ComandaPlata;
        std::function<void()> fail;
        bool InternalExecuteCommand() override {
            fail();
            return true;
        }
    };
    Throwing throwing(rig.p.device);
    throwing.fail = [] { throw std::runtime_error("disc plin"); };
    EXPECT_FALSE(throwing.ExecuteCommand());
    EXPECT_STREQ(rig.p.device.getExceptionString(), "Comanda Plata: disc plin");
    throwing.fail = [] { throw 42; };
    EXPECT_FALSE(throwing.ExecuteCommand());
    EXPECT_STREQ(rig.p.device.getExceptionString(), "Comanda Plata: Unknown Exception");

    // A printer refusal keeps the printer's own text, without the command's name.
    EXPECT_FALSE(rig.run("S^Paine^250^1000^buc^A^1"));  // no receipt is open
    EXPECT_EQ(rig.error().rfind("Comanda", 0), std::string::npos) << rig.error();
    EXPECT_NE(rig.error(), "");
}

TEST_F(ComandaExecutionTest, TextLinesWaitForThePrinterBetweenLines) {
    struct TextCase {
        std::string line;
        std::vector<std::string> printed;
        int pings;
    };
    const TextCase cases[] = {
        {"TL^", {""}, 0},
        {"MD^^second", {"", "second"}, 1},
        {"P,1,______,_,__;a;;c", {"a", "c"}, 1},
        {"P,1,______,_,__;a;b;c", {"a", "b", "c"}, 2},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig;
        ASSERT_TRUE(rig.decoder.command_RON()->ExecuteCommand()) << rig.error();
        const int pingsBefore = rig.p.pings();
        ASSERT_TRUE(rig.run(c.line)) << rig.error();
        EXPECT_EQ(rig.p.pings() - pingsBefore, c.pings);
        std::vector<std::string> printed;
        for (const auto& command : rig.commands()) {
            if (command.command == 0x37) {
                printed.push_back(command.text().substr(0, command.text().find(' ')));
            }
        }
        EXPECT_EQ(printed, c.printed);
    }

    // The first refused line ends the command; lines printed stay printed.
    Rig rig;
    int calls = 0;
    rig.p.printer.on(0x37, [&calls](const emulator::CommandRequest&, emulator::PrinterState&) {
        return ++calls == 2 ? emulator::Answer::ack(0x30, 0x34) : emulator::Answer::ack();
    });
    EXPECT_FALSE(rig.run("P,1,______,_,__;a;b;c"));
    EXPECT_EQ(calls, 2);
}

TEST_F(ComandaExecutionTest, DiscountsFoldIntoTheSaleWithinItsOwnLimits) {
    struct FoldCase {
        std::vector<std::string> discounts;
        std::string percent;  // the sale's texts, "-" when not set, or the refusal
        std::string value;
    };
    const FoldCase cases[] = {
        {{"DP^1000"}, "-10.00", "-"},
        {{"MP^500"}, "5.00", "-"},
        {{"DV^250"}, "-", "-2.50"},
        {{"MV^250"}, "-", "2.50"},
        {{"DP^1000", "DP^2000"}, "-20.00", "-"},  // a later one of the kind replaces
        {{"DP^1000", "MV^100"}, "-10.00", "1.00"},
        {{"DP^10000"}, "-99.99", "-"},
        {{"MP^10000"}, "99.99", "-"},
    };
    Rig rig;
    for (const FoldCase& c : cases) {
        auto sale = rig.decode("S^Paine^250^1000^buc^A^1");
        for (const std::string& line : c.discounts) {
            fold(*sale, *rig.decode(line));
        }
        auto& folded = dynamic_cast<ComandaDiscount&>(*sale);
        const wchar_t* percent = folded.discountPercent;
        const wchar_t* value = folded.discountValue;
        EXPECT_EQ(percent == nullptr ? "-" : std::string(percent, percent + wcslen(percent)),
                  c.percent);
        EXPECT_EQ(value == nullptr ? "-" : std::string(value, value + wcslen(value)), c.value);
    }

    auto sale = rig.decode("S^Paine^250^1000^buc^A^1");
    auto& target = dynamic_cast<ComandaDiscount&>(*sale);
    ComandaDiscountProcent unset(rig.p.device);
    try {
        target.SetDiscount(unset);
        ADD_FAILURE() << "an unset discount was folded";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Valoare nespecificata pentru un parametru de tip numar(int)");
    }
    // The sale keeps the limits of the moment it was built.
    CFG::DISCOUNT_VALOARE_MAX = 2000000;
    auto large = rig.decode("DV^1500000");
    try {
        fold(target, *large);
        ADD_FAILURE() << "a discount beyond the sale's limits was folded";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Received an unsupported value for number argument");
    }
    EXPECT_FALSE(target.discountValue.isSet);
}

TEST(IDCommandaTest, NamesOfCommandKinds) {
    const std::pair<int, const char*> names[] = {
        {0, "Unknown Command"},
        {1, "Comanda Vanzare"},
        {11, "Comanda Scoatere Numerar Din Sertar"},
        {16, "Comanda Raport Z Departament"},
        {21, "CMD_POS"},
        {29, "Close Fiscal Receipt Cash Pay - Bon Precedent"},
        {30, "CMD_NO"},
        {31, "Unknown Command"},
        {-1, "Unknown Command"},
    };
    for (auto [id, text] : names) {
        EXPECT_EQ(IDCommandaToString(static_cast<IDCommanda>(id)), text) << id;
    }
}

}  // namespace
