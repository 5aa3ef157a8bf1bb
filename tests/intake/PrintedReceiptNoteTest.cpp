// Finding the line that tells a receipt printed though not as planned among
// the other notes of a receipt's info text.

#include "intake/PrintedReceiptNote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintedReceiptNoteTest, FindsTheWholeLineAmongTheOtherNotes) {
    const std::string lost = std::string(PrintedReceiptNote::kConfirmationLost) + " Bon nr. 7.";
    const std::string cash = std::string(PrintedReceiptNote::kRestPaidInCash) + " Bon nr. 8.";
    const std::string earlier = std::string(PrintedReceiptNote::kPrintedEarlier) + " " + lost;
    struct Row {
        const char* what;
        std::string info;
        std::string expected;
    };
    const Row rows[] = {
        {"none", "SIMULARE:\r\nTotal: 2.50\r\n", ""},
        {"empty", "", ""},
        {"after another note", "Exista un bon fiscal deschis anterior.\r\n" + lost + "\r\n", lost},
        {"the last line, without its line end", "Total: 2.50\r\n" + cash, cash},
        {"a line that only names it further on", "Nota: " + lost + "\r\n", ""},
        {"LF line ends", "a\n" + earlier + "\nb\n", earlier},
        {"the first of two", earlier + "\r\n" + cash + "\r\n", earlier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PrintedReceiptNote::findIn(row.info), row.expected);
    }
}

}  // namespace
