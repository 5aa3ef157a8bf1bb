/*
 * Feeds thousands of random receipt-like byte strings through the Romanian folding step, the line
 * splitter and the number and VAT-group parsers. It checks invariants rather than exact outputs,
 * and the fixed seed gives every run the same inputs. Each folded text is cut at newlines and
 * trimmed, and every non-empty line is classified. Each field the splitter returns is then fed to
 * DOUBLE_NUMBER and GRUPA_TVA, and any throw from them must leave them unset.
 */
#include "receipts/DOUBLE_NUMBER.h"
#include "receipts/GRUPA_TVA.h"
#include "receipts/ReceiptLineSplitter.h"
#include "receipts/RomanianUnicodeToAscii.h"
#include "receipts/TextHelpers.h"
#include "receipts/eTipCodare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts only bytes below 0x80 as ASCII. The cast keeps high bytes from reading as negative values
// where char is signed.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Receipt-like bytes: pieces of real lines, separators, diacritics in UTF-8
// and UTF-16, broken and overlong sequences, and random bytes.
std::string randomReceipt(std::mt19937& random) {
    static const std::vector<std::string> pieces = {
        "S^",
        "DP^",
        "POS^",
        "X^",
        "S,1,______,_,__;",
        "H,1,______,_,__;",
        "84,",
        "54,",
        "[\\t]",
        "^",
        ";",
        "#",
        " ",
        "\r\n",
        "\n",
        "250",
        "-1",
        "2.50",
        "2,5",
        "\xC8\x9A",
        "\xC4\x83",
        "\xC5\x9E",
        "\xEF\xBB\xBF",
        "\xC0\x8A",
        "\xC1\x9E",
        "\xE0\x80\xBE",
        "\xF0\x9F\x98\x80",
        "\xC4",
        "\xE3",
        "\xFF\xFE",
        "\xFE\xFF",
        "\x03\x01",
        "\x0A\x00",
        "\xED\xA0\x80",
        "99999999999",
        "%",
        "A",
        "19%",
    };
    std::uniform_int_distribution<int> count(0, 40);
    // The range includes pieces.size() itself, and that one extra index stands for a single random
    // byte instead of a piece. With the 38 pieces above, index 38 picks a byte.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    for (int i = count(random); i > 0; --i) {
        const std::size_t which = pick(random);
        if (which == pieces.size()) {
            text.push_back(static_cast<char>(byte(random)));
        } else {
            text += pieces[which];
        }
    }
    return text;
}

TEST(LinePipelineRandomTest, AnyBytesFoldToAsciiAndSplitSafely) {
    std::mt19937 random(20240611);
    const ReceiptLineSplitter splitter;
    std::vector<std::string> arguments;
    for (int round = 0; round < 3000; ++round) {
        const std::string input = randomReceipt(random);
        const std::string folded = RomanianUnicodeToAscii::process_multibyte_string(input);
        ASSERT_TRUE(isAscii(folded)) << "round " << round;
        // Whatever bytes come in, the fold must never lengthen the text.
        ASSERT_LE(folded.size(), input.size());

        std::size_t start = 0;
        // The `<=` lets the piece after the last newline, or a wholly empty text, be visited once.
        // `start` only passes `size()` after that last piece.
        while (start <= folded.size()) {
            std::size_t end = folded.find('\n', start);
            if (end == std::string::npos) {
                end = folded.size();
            }
            std::string line = trim(folded.substr(start, end - start));
            start = end + 1;
            if (line.empty()) {
                continue;
            }
            std::string error;
            const int kind = splitter.GetCurrentCommandArguments(line, arguments, error);
            ASSERT_TRUE(kind == UnrecognisedLine || kind == OrvelEncoding ||
                        kind == FiscalNetEncoding || kind == SkipLine);
            // An error text appears exactly when the line is unrecognised, so a recognised line
            // must leave no error behind.
            ASSERT_EQ(kind == UnrecognisedLine, !error.empty());
            if (kind == UnrecognisedLine || kind == SkipLine) {
                ASSERT_TRUE(arguments.empty());
            }
            if (kind == OrvelEncoding || kind == FiscalNetEncoding) {
                ASSERT_FALSE(arguments.empty());
            }
            for (const std::string& field : arguments) {
                ASSERT_TRUE(isAscii(field));
                // An Orvel field can hold no '^', since that character splits Orvel fields.
                // FiscalNet fields are checked only for surviving newlines.
                ASSERT_EQ(field.find(kind == OrvelEncoding ? '^' : '\n'), std::string::npos);
                DOUBLE_NUMBER number(-99999999, 99999999, 2);
                GRUPA_TVA vat;
                try {
                    // The parsers may throw on any field, but a throw must leave the value unset.
                    // An exception of a type not caught here fails the test.
                    number.setValue(field);
                } catch (const std::exception&) {
                    ASSERT_FALSE(number.isSet);
                }
                try {
                    vat.setValue(field);
                } catch (const std::invalid_argument&) {
                    ASSERT_FALSE(vat.isSet);
                }
                std::string decimal = field;
                try {
                    // Either call may throw. The result goes to the number parser only to show
                    // that nothing escapes the catch, and the outcome itself is not checked.
                    normalizeDoubleString(decimal, 3);
                    number.setValue(decimal);
                } catch (const std::exception&) {
                }
                (void)static_cast<const wchar_t*>(number);
            }
        }
    }
}

}  // namespace
