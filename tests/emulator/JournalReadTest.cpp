// The electronic journal read back by the document kinds asked for, over the
// wire bytes of the emulated printer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnswerTo.h"
#include "HandBuiltFrames.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"

using handbuilt::Bytes;

namespace {

// The same byte closes the day in SetUp (data "Z") and reads the journal in every row, and each
// expected series line is framed with it.
constexpr unsigned char kCommand = 0x7C;

class JournalReadTest : public ::testing::Test {
  protected:
    // One day closed by Z 1 (a fiscal receipt, a non-fiscal one, cash put in)
    // and cash taken out the day after.
    void SetUp() override {
        // Installed before any command is sent; without them accepted() would get the
        // unknown-command ack and SetUp would stop.
        emulator::installReceiptCommands(printer);
        emulator::installReportCommands(printer);
        // Fixing the date makes every expected line carry 150125 whatever the host clock says.
        ASSERT_TRUE(printer.fixClock("150125"));
        // The fiscal sale is written straight into the state, not sent, and its totals and
        // counters are set by hand to agree with that entry.
        auto& receipt = printer.state().receipt;
        emulator::JournalEntry sale;
        sale.number = 1;
        sale.operatorNumber = 1;
        sale.lines = {"PAINE 1 x 12.50 A"};
        sale.total = 12.5;
        receipt.journal.push_back(sale);
        receipt.salesTotal = 12.5;
        receipt.cashInDrawer = 12.5;
        receipt.fiscalReceipts = 1;
        // With document 1 used, the non-fiscal receipt opened next is numbered 000002, as
        // kNonFiscalDay1 expects.
        receipt.lastDocumentNumber = 1;
        // These four yield the non-fiscal receipt holding "SALUT" and the 50.00 cash put in,
        // matching kNonFiscalDay1 line for line.
        accepted(0x2E, "1;0");
        accepted(0x37, "SALUT");
        accepted(0x2F, "");
        accepted(0x3B, "1;0;50.00");
        accepted(kCommand, "Z");
        // Sent after Z 1, this cash-out falls in day 0002 though the fixed clock still dates it
        // 150125; the second-day row selects it by that number.
        accepted(0x3B, "1;0;-20.00@Banca");
    }

    // Pre-increments, so SetUp's first command goes out as 0x21; every answer must echo the
    // sequence used here.
    Bytes send(unsigned char command, const std::string& data) {
        return handbuilt::answerTo(printer, handbuilt::frame(++sequence, command, data));
    }
    void accepted(unsigned char command, const std::string& data) {
        SCOPED_TRACE(data);
        const Bytes answer = send(command, data);
        // An ASSERT in a helper only leaves the helper, not SetUp; the trace names the data that
        // failed.
        ASSERT_EQ(answer, handbuilt::ack(sequence, 0x30, 0x30));
    }
    // The ack-plus series of these lines, answering the last command sent.
    Bytes series(const std::vector<std::string>& lines) const {
        // Uses the current sequence without advancing it, so it must be built after the send() it
        // answers.
        std::vector<Bytes> messages;
        for (const std::string& line : lines) {
            messages.push_back(handbuilt::frame(sequence, kCommand, line));
        }
        // The "@;" message ends every series, so an empty selection still gets this one frame.
        messages.push_back(handbuilt::frame(sequence, kCommand, "@;"));
        return handbuilt::join(messages);
    }

    emulator::PrinterEmulator printer;
    unsigned char sequence = 0x20;
};

const std::vector<std::string> kFiscal = {"BON FISCAL 000001 150125", "PAINE 1 x 12.50 A",
                                          "TOTAL 12.50"};
const std::vector<std::string> kNonFiscalDay1 = {"BON NEFISCAL 000002 150125", "SALUT",
                                                 "INTRODUCERE NUMERAR 150125", "SUMA 50.00"};
const std::vector<std::string> kZ = {"RAPORT Z 0001 150125 1200 TOTAL 12.50"};
const std::vector<std::string> kCashOut = {"SCOATERE NUMERAR 150125", "Banca", "SUMA 20.00"};

std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// By number, only the non-fiscal receipt's two lines come back, not the cash movements that share
// its kind in the date-range row.
TEST_F(JournalReadTest, ReadsOnlyTheDocumentKindsAskedFor) {
    struct Row {
        const char* what;
        std::string data;
        std::vector<std::string> lines;
    };
    // Receipt character: 0x01 fiscal, 0x02 non-fiscal; report character:
    // 0x02 Z reports.
    const Row rows[] = {
        {"fiscal receipts", "j0;X;A;@;D;150125;150125", kFiscal},
        {"non-fiscal documents", "j0;X;B;@;D;150125;150125", joined({kNonFiscalDay1, kCashOut})},
        {"Z reports", "j0;X;@;B;D;150125;150125", kZ},
        {"nothing", "j0;X;@;@;D;150125;150125", {}},
        {"every kind", "j0;X;C;B;D;150125;150125", joined({kFiscal, kNonFiscalDay1, kZ, kCashOut})},
        {"every kind of the second day", "j0;X;C;B;Z;0002;0002", kCashOut},
        {"non-fiscal receipts by number", "j0;X;B;K;N;000001;000009", {kNonFiscalDay1[0], "SALUT"}},
        {"the whole journal", "J0;*", joined({kFiscal, kNonFiscalDay1, kZ, kCashOut})},
    };
    // Each row is a new command with the next sequence; series() runs in the following statement
    // so both use the same one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes answer = send(kCommand, row.data);
        EXPECT_EQ(answer, series(row.lines));
    }
    // A selection must be one character: "AB" draws status 0x30 0x34 and no series.
    SCOPED_TRACE("a selection of two characters");
    const Bytes refused = send(kCommand, "j0;X;AB;@;D;150125;150125");
    EXPECT_EQ(refused, handbuilt::ack(sequence, 0x30, 0x34));
}

}  // namespace
