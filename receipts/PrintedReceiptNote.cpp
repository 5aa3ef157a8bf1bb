/*
 * Returns the first line of info that begins with one of the four note prefixes, as the whole
 * line, or empty text when none does.
 */
#include "receipts/PrintedReceiptNote.h"

#include <array>

std::string PrintedReceiptNote::findIn(std::string_view info) {
    constexpr std::array<std::string_view, 4> kNotes{kConfirmationLost, kRestPaidInCash,
                                                     kNumbersUnknown, kPrintedEarlier};
    while (!info.empty()) {
        // Lines split at CR or LF; a CRLF pair leaves an empty line between, which matches no
        // note.
        const std::size_t end = info.find_first_of("\r\n");
        const std::string_view line = info.substr(0, end);
        for (const std::string_view note : kNotes) {
            if (line.substr(0, note.size()) == note) {
                return std::string(line);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        info.remove_prefix(end + 1);
    }
    return {};
}
