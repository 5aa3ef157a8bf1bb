#include "receipts/ReceiptLineSplitter.h"

#include "receipts/TextHelpers.h"
#include "receipts/eTipCodare.h"

#include <algorithm>
#include <array>

namespace {

// FiscalNet header and footer lines carry shop data the printer already has.
constexpr std::array<std::string_view, 2> kSkippedTemplates{"H,1,______,_,__", "F,1,______,_,__"};

// The two FiscalNet lines without a template: their third character (a comma)
// becomes the field separator. A barcode line separates its fields with the
// text "[\t]"; a text line is taken as it is.
struct SpecialLine {
    std::string_view prefix;
    bool tabsSeparateFields;
};
constexpr std::array<SpecialLine, 2> kSpecialLines{{{"84,", true}, {"54,", false}}};

constexpr std::string_view kTabMark = "[\\t]";

bool startsWith(std::string_view text, std::string_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

bool isComment(std::string_view line) noexcept {
    const auto first = std::find_if_not(line.begin(), line.end(), isReceiptSpace);
    return first != line.end() && *first == '#';
}

}  // namespace

int ReceiptLineSplitter::GetCurrentCommandArguments(std::string& line,
                                                    std::vector<std::string>& arguments,
                                                    std::string& errorText) const {
    arguments.clear();
    if (isComment(line)) {
        return SkipLine;
    }
    switch (detector_.check(line)) {
        case OrvelEncoding:
            split(line, '^', arguments);
            return OrvelEncoding;
        case FiscalNetEncoding:
            for (std::string_view skipped : kSkippedTemplates) {
                if (startsWith(line, skipped)) {
                    return SkipLine;
                }
            }
            for (const SpecialLine& special : kSpecialLines) {
                if (startsWith(line, special.prefix)) {
                    line[special.prefix.size() - 1] = '^';
                    if (special.tabsSeparateFields) {
                        ReplaceTabs(line);
                    }
                    split(line, '^', arguments);
                    return FiscalNetEncoding;
                }
            }
            split(line, ';', arguments);
            return FiscalNetEncoding;
        default:
            errorText = "Codare bon invalida pentru comanda: '" + line + "'";
            return UnrecognisedLine;
    }
}

void ReceiptLineSplitter::ReplaceTabs(std::string& line) {
    // One pass writing behind the reading position: replacing each mark where
    // it stands would move the rest of the line every time, which a long
    // barcode line turns into quadratic time.
    std::size_t read = line.find(kTabMark);
    if (read == std::string::npos) {
        return;
    }
    std::size_t write = read;
    while (read < line.size()) {
        const std::size_t mark = line.find(kTabMark, read);
        const std::size_t end = mark == std::string::npos ? line.size() : mark;
        std::copy(line.begin() + static_cast<std::ptrdiff_t>(read),
                  line.begin() + static_cast<std::ptrdiff_t>(end),
                  line.begin() + static_cast<std::ptrdiff_t>(write));
        write += end - read;
        if (mark == std::string::npos) {
            break;
        }
        line[write++] = '^';
        read = mark + kTabMark.size();
    }
    line.resize(write);
}

void ReceiptLineSplitter::split(std::string_view line, char delimiter,
                                std::vector<std::string>& fields) {
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(delimiter, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return;
        }
        fields.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
}
