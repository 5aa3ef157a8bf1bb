/*
 * Builds the sentence that carries a receipt's numbers, and finds in a receipt's info text, line
 * by line, the first line that opens with one of the five known note texts.
 */
#include "intake/PrintedReceiptNote.h"

#include <array>

namespace {

// Shared by numbers() and givesNumbers(), so a note counts as giving numbers exactly when it
// contains the text numbers() begins with.
constexpr std::string_view kNumberMark = "Bon nr. ";

}  // namespace

std::string PrintedReceiptNote::numbers(std::int64_t lastReceipt, std::int64_t totalReceipts) {
    return std::string(kNumberMark) + std::to_string(lastReceipt) +
           ", bonuri fiscale in total: " + std::to_string(totalReceipts) + ".";
}

bool PrintedReceiptNote::givesNumbers(std::string_view note) {
    return note.find(kNumberMark) != std::string_view::npos;
}

std::string PrintedReceiptNote::findIn(std::string_view info) {
    constexpr std::array<std::string_view, 5> kNotes{
        kConfirmationLost, kPrintedUnrecorded, kRestPaidInCash, kNumbersUnknown, kPrintedEarlier};
    while (!info.empty()) {
        const std::size_t end = info.find_first_of("\r\n");
        const std::string_view line = info.substr(0, end);
        for (const std::string_view note : kNotes) {
            // A prefix match, so the returned line keeps whatever follows the note on that line,
            // such as the numbers sentence.
            if (line.substr(0, note.size()) == note) {
                return std::string(line);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        // For "a\r\nb" the empty text between CR and LF is its own line; it matches no note and is
        // skipped.
        info.remove_prefix(end + 1);
    }
    return {};
}
