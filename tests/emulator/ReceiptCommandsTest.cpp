// The emulated printer's sale commands over their wire bytes: what a sale's
// fields may hold.

#include <gtest/gtest.h>

#include <string>

#include "AnswerTo.h"
#include "HandBuiltFrames.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ReceiptCommands.h"

using handbuilt::Bytes;

namespace {

constexpr unsigned char kOpen = 0x30, kSale = 0x31, kStorno = 0x3C, kOk = 0x30, kSyntaxError = 0x34;

class ReceiptCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { emulator::installReceiptCommands(printer); }

    Bytes send(unsigned char command, const std::string& data) {
        return handbuilt::answerTo(printer, handbuilt::frame(++sequence, command, data));
    }

    emulator::PrinterEmulator printer;
    unsigned char sequence = 0x20;
};

// The name and its unit share one field, split at a grave accent; a name or
// unit holding one of its own would move the split, and the sale is refused.
TEST_F(ReceiptCommandsTest, ASaleWhoseNameOrUnitHoldsAGraveAccentIsASyntaxError) {
    struct Row {
        const char* what;
        unsigned char command;
        const char* data;
        unsigned char ste2;
    };
    const Row rows[] = {
        {"name and unit", kSale, "Paine`buc;A;2.50*1.000", kOk},
        {"a name alone", kSale, "Paine;A;2.50*1.000", kOk},
        {"a grave accent in the name", kSale, "Pai`ne`buc;A;2.50*1.000", kSyntaxError},
        {"a grave accent in the unit", kSale, "Paine`b`c;A;2.50*1.000", kSyntaxError},
        {"a grave accent in a storno's name", kStorno, "Pai`ne`buc;A;-2.50*1.000", kSyntaxError},
    };
    const Bytes opened = send(kOpen, "1;0");
    ASSERT_EQ(opened, handbuilt::ack(sequence, kOk, kOk));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t lines = printer.state().receipt.current.lines.size();
        const Bytes answer = send(row.command, row.data);
        EXPECT_EQ(answer, handbuilt::ack(sequence, kOk, row.ste2));
        EXPECT_EQ(printer.state().receipt.current.lines.size(), lines + (row.ste2 == kOk));
    }
}

}  // namespace
