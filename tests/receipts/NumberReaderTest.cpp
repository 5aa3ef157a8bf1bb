/*
 * Pins down NumberReader's parsing rules through a table: the outcome for each syntax, the int32
 * value read, and that a failed parse leaves the caller's variable untouched. It also checks the
 * exception kinds and messages of the throwing helpers. Further tests show that readFieldWithin
 * reports with the caller's own texts, and that checkDecimals accepts only zero to nine.
 */
#include "receipts/NumberReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Outcome = NumberReader::Outcome;
using Syntax = NumberReader::Syntax;

// One row of the parse table. The value is compared only when the outcome is Read.
struct ParseCase {
    std::string text;
    Syntax syntax;
    Outcome outcome;
    std::int32_t value;  // when read
};

TEST(NumberReaderTest, Parse) {
    // The rows show several rules. Whitespace around a number is allowed, and leading zeros never
    // cause overflow. Decimal keeps only the whole part, truncated toward zero, so -0.50 gives 0
    // and -2147483648.99 gives INT32_MIN. No digit before junk gives NoDigits, digits followed by
    // junk give NotANumber, and a comma is never a decimal point.
    const ParseCase cases[] = {
        {"250", Syntax::Integer, Outcome::Read, 250},
        {"-250", Syntax::Integer, Outcome::Read, -250},
        {"+7", Syntax::Integer, Outcome::Read, 7},
        {" \t12 \r", Syntax::Integer, Outcome::Read, 12},
        {"007", Syntax::Integer, Outcome::Read, 7},
        {"-0", Syntax::Integer, Outcome::Read, 0},
        {"2147483647", Syntax::Integer, Outcome::Read, 2147483647},
        {"-2147483648", Syntax::Integer, Outcome::Read, std::numeric_limits<std::int32_t>::min()},
        {"000000000000000000002147483647", Syntax::Integer, Outcome::Read, 2147483647},
        {"2147483648", Syntax::Integer, Outcome::OutOfRange, 0},
        {"-2147483649", Syntax::Integer, Outcome::OutOfRange, 0},
        {"99999999999999999999999999", Syntax::Integer, Outcome::OutOfRange, 0},
        {"", Syntax::Integer, Outcome::NoDigits, 0},
        {"  ", Syntax::Integer, Outcome::NoDigits, 0},
        {"abc", Syntax::Integer, Outcome::NoDigits, 0},
        {"--500", Syntax::Integer, Outcome::NoDigits, 0},
        {"- 5", Syntax::Integer, Outcome::NoDigits, 0},
        {".5", Syntax::Integer, Outcome::NoDigits, 0},
        {"\xD9", Syntax::Integer, Outcome::NoDigits, 0},  // never a digit in any locale
        {"2.50", Syntax::Integer, Outcome::NotANumber, 0},
        {"2,5", Syntax::Integer, Outcome::NotANumber, 0},
        {"12abc", Syntax::Integer, Outcome::NotANumber, 0},
        {"7kg", Syntax::Integer, Outcome::NotANumber, 0},
        {"1 2", Syntax::Integer, Outcome::NotANumber, 0},
        {"99999999999x", Syntax::Integer, Outcome::NotANumber, 0},
        {"2.50", Syntax::Decimal, Outcome::Read, 2},
        {"-0.50", Syntax::Decimal, Outcome::Read, 0},
        {" 12. ", Syntax::Decimal, Outcome::Read, 12},
        {"2,5", Syntax::Decimal, Outcome::NotANumber, 0},
        {"1.2.3", Syntax::Decimal, Outcome::NotANumber, 0},
        {"1.5e3", Syntax::Decimal, Outcome::NotANumber, 0},
        // [sign][digits][.digits] with at least one digit: number formatters
        // write 0.5 as ".5".
        {".5", Syntax::Decimal, Outcome::Read, 0},
        {".50", Syntax::Decimal, Outcome::Read, 0},
        {"-.5", Syntax::Decimal, Outcome::Read, 0},
        {" +.05 ", Syntax::Decimal, Outcome::Read, 0},
        {"5.", Syntax::Decimal, Outcome::Read, 5},
        {".", Syntax::Decimal, Outcome::NoDigits, 0},
        {"-.", Syntax::Decimal, Outcome::NoDigits, 0},
        {"+", Syntax::Decimal, Outcome::NoDigits, 0},
        {"-", Syntax::Decimal, Outcome::NoDigits, 0},
        {" . ", Syntax::Decimal, Outcome::NoDigits, 0},
        {"..5", Syntax::Decimal, Outcome::NoDigits, 0},
        {".5.", Syntax::Decimal, Outcome::NotANumber, 0},
        {".5x", Syntax::Decimal, Outcome::NotANumber, 0},
        {"- .5", Syntax::Decimal, Outcome::NoDigits, 0},
        {"1.2.3", Syntax::Decimal, Outcome::NotANumber, 0},
        {"-2147483648.99", Syntax::Decimal, Outcome::Read,
         std::numeric_limits<std::int32_t>::min()},
        {"2147483648.0", Syntax::Decimal, Outcome::OutOfRange, 0},
    };
    for (const ParseCase& c : cases) {
        // No row reads -77, so any write to the value on an outcome other than Read shows up.
        std::int32_t value = -77;
        EXPECT_EQ(NumberReader::parse(c.text, c.syntax, value), c.outcome) << c.text;
        EXPECT_EQ(value, c.outcome == Outcome::Read ? c.value : -77) << c.text;
    }
}

// Returns what() of a Failure thrown by readInteger, or "no failure" when nothing is thrown. A
// failure of any other type propagates out and fails the calling test.
template <typename Failure>
std::string failureText(std::string_view text) {
    try {
        NumberReader::readInteger(text);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

TEST(NumberReaderTest, ReadIntegerFailuresKeepTheirKindAndText) {
    // A text with no digits gets the std::stoi wording, while digits followed by junk get the
    // reader's own wording.
    EXPECT_EQ(failureText<std::invalid_argument>("abc"), "stoi: no conversion");
    EXPECT_EQ(failureText<std::invalid_argument>(""), "stoi: no conversion");
    EXPECT_EQ(failureText<std::invalid_argument>("12.50"),
              "Received an unsupported value for number argument");
    // Out of range is deliberately not an invalid-argument failure.
    EXPECT_EQ(failureText<std::out_of_range>("99999999999"), "stoi: out of range");
    // readWholePart accepts a decimal point and truncates toward zero, but it still refuses a
    // comma.
    EXPECT_EQ(NumberReader::readWholePart("-12.99"), -12);
    EXPECT_THROW(NumberReader::readWholePart("12,99"), std::invalid_argument);
}

TEST(NumberReaderTest, ReadFieldWithinUsesTheCallersTexts) {
    // The field is trimmed and must fall inside 1 to 6. An empty field is reported with the first
    // caller text. An out-of-range value (0 and 7 here) or digits with trailing junk get the
    // second text, and no digits at all gets the stoi wording.
    EXPECT_EQ(NumberReader::readFieldWithin(" 3 ", 1, 6, "empty", "refused"), 3);
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty"},
        {"0", "refused"},
        {"7", "refused"},
        {"3x", "refused"},
        {"x", "stoi: no conversion"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            NumberReader::readFieldWithin(text, 1, 6, "empty", "refused");
            // Reached only when no invalid_argument was thrown.
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& failure) {
            EXPECT_EQ(std::string(failure.what()), expected) << text;
        }
    }
}

TEST(NumberReaderTest, DecimalsMustStayWithinZeroToNine) {
    EXPECT_NO_THROW(NumberReader::checkDecimals(0));
    EXPECT_NO_THROW(NumberReader::checkDecimals(9));
    EXPECT_THROW(NumberReader::checkDecimals(-1), std::invalid_argument);
    EXPECT_THROW(NumberReader::checkDecimals(10), std::invalid_argument);
    // The smallest int must be refused as well, not only values next to the range.
    EXPECT_THROW(NumberReader::checkDecimals(std::numeric_limits<int>::min()),
                 std::invalid_argument);
}

}  // namespace
