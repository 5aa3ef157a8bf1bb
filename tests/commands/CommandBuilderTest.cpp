/*
 * Pins the exact text CommandBuilder produces. It starts with a head of command byte, message type
 * digit and name, followed after a "*&" marker by the data fields. Field writers chain, and each
 * appends to one wide string. A value that would change the command's shape, such as a separator,
 * line break, control byte, character above 0xFF or non-finite number, marks the builder invalid.
 * The builder then keeps the text of the first such field for the error message.
 */
#include "commands/CommandBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <string>

namespace {

// Returns everything after the first "*&" marker, or a sentinel when there is no marker, so rows
// compare only their own field text.
std::wstring dataOf(const CommandBuilder& b) {
    const std::wstring& s = b.str();
    const auto at = s.find(L"*&");
    return at == std::wstring::npos ? L"<no data>" : s.substr(at + 2);
}

TEST(CommandBuilderTest, HeadIsByteTypeAndNameWithDataAfterTheMarker) {
    CommandBuilder none(0x45, OptionMessageType::Ack, L"PrintSpecialEventsFMReport");
    // Without data no marker is written. Ack writes the digit 2 after the command byte.
    EXPECT_EQ(none.str(), std::wstring(L"\x45") + L"2PrintSpecialEventsFMReport");

    CommandBuilder with(0x6E, OptionMessageType::Data, L"ReadDailyAvailableAmounts");
    // Data writes the digit 3, and the first field is preceded by the marker.
    with.text(L"0").separator();
    EXPECT_EQ(with.str(), std::wstring(L"\x6E") + L"3ReadDailyAvailableAmounts*&0;");
}

TEST(CommandBuilderTest, WritesEachKindOfField) {
    // option treats its argument as 16-bit characters, lowest first, ending at a zero unit:
    // 0x0030006A gives "j" then "0", and 0 writes nothing. paddedText fills with spaces up to the
    // width on the chosen side but never truncates.
    struct Row {
        const char* what;
        std::function<void(CommandBuilder&)> write;
        std::wstring expected;
    };
    // fixed rounds 2.345 to 2.35, and a negative decimal count falls back to six decimals. general
    // uses six significant digits, so 1234567 becomes 1.23457e+06 and 19.0 drops its point.
    // integer zero-fills after the sign, giving -005, and never cuts a wider value.
    const Row rows[] = {
        {"fixed", [](CommandBuilder& b) { b.fixed(12.5, 2); }, L"12.50"},
        {"fixed rounds", [](CommandBuilder& b) { b.fixed(2.345, 2); }, L"2.35"},
        {"fixed no decimals", [](CommandBuilder& b) { b.fixed(7.0, 0); }, L"7"},
        {"fixed negative decimals", [](CommandBuilder& b) { b.fixed(7.25, -3); }, L"7.250000"},
        {"fixed negative", [](CommandBuilder& b) { b.fixed(-1.5, 3); }, L"-1.500"},
        {"general", [](CommandBuilder& b) { b.general(0.1); }, L"0.1"},
        {"general trims", [](CommandBuilder& b) { b.general(19.0); }, L"19"},
        {"general six digits", [](CommandBuilder& b) { b.general(1234567.0); }, L"1.23457e+06"},
        {"integer", [](CommandBuilder& b) { b.integer(42); }, L"42"},
        {"integer zero fill", [](CommandBuilder& b) { b.integer(7, 4); }, L"0007"},
        {"integer wider than fill", [](CommandBuilder& b) { b.integer(123456, 4); }, L"123456"},
        {"integer negative", [](CommandBuilder& b) { b.integer(-5, 3); }, L"-005"},
        {"option one char", [](CommandBuilder& b) { b.option(0x58); }, L"X"},
        {"option two chars", [](CommandBuilder& b) { b.option(0x0030006A); }, L"j0"},
        {"option zero", [](CommandBuilder& b) { b.data().option(0); }, L""},
        {"option four chars", [](CommandBuilder& b) { b.option(0x0034003300320031ULL); }, L"1234"},
        {"padded right", [](CommandBuilder& b) { b.paddedText(L"ab", 5); }, L"ab   "},
        {"padded left",
         [](CommandBuilder& b) { b.paddedText(L"ab", 4, CommandBuilder::Pad::Left); }, L"  ab"},
        {"padded never cut", [](CommandBuilder& b) { b.paddedText(L"abcdef", 3); }, L"abcdef"},
        {"null text", [](CommandBuilder& b) { b.data().text(nullptr); }, L""},
        {"latin-1 text", [](CommandBuilder& b) { b.text(L"P\u00e2ine"); }, L"P\u00e2ine"},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh builder, so valid and the data text reflect that row alone.
        CommandBuilder b(0x30, OptionMessageType::Ack, L"X");
        row.write(b);
        EXPECT_TRUE(b.valid()) << row.what;
        EXPECT_EQ(dataOf(b), row.expected) << row.what;
    }
}

TEST(CommandBuilderTest, NumbersIgnoreTheProcessLocale) {
    // A numpunct with a comma decimal point and grouping by threes, installed as the global locale
    // to prove number formatting does not follow it.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new Comma));
    CommandBuilder b(0x30, OptionMessageType::Ack, L"X");
    b.fixed(12345.5, 2).separator().general(0.25);
    // The locale is restored before asserting, so a failed expectation cannot leave it set for
    // later tests.
    std::locale::global(previous);
    EXPECT_EQ(dataOf(b), L"12345.50;0.25");
}

TEST(CommandBuilderTest, RefusesValuesThatWouldChangeTheCommand) {
    struct Row {
        const char* what;
        std::function<void(CommandBuilder&)> write;
        std::string field;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The stored field shows what was refused. A line feed, a control byte and a character above
    // 0xFF appear as ?, a separator appears as itself, and only the first refused field is kept.
    const Row rows[] = {
        {"separator in text", [](CommandBuilder& b) { b.text(L"a;b"); }, "a;b"},
        {"line feed", [](CommandBuilder& b) { b.text(L"a\nb"); }, "a?b"},
        {"control byte", [](CommandBuilder& b) { b.text(L"\x1f"); }, "?"},
        {"above 0xFF", [](CommandBuilder& b) { b.text(L"\u0103"); }, "?"},
        {"padded text", [](CommandBuilder& b) { b.paddedText(L";", 4); }, ";"},
        {"option with separator", [](CommandBuilder& b) { b.option(0x3B); }, ";"},
        {"not a number", [nan](CommandBuilder& b) { b.fixed(nan, 2); }, "nan"},
        {"infinite", [inf](CommandBuilder& b) { b.general(-inf); }, "-inf"},
        {"first refusal wins", [](CommandBuilder& b) { b.text(L"x;").text(L"y;"); }, "x;"},
    };
    for (const Row& row : rows) {
        CommandBuilder b(0x30, OptionMessageType::Ack, L"X");
        row.write(b);
        EXPECT_FALSE(b.valid()) << row.what;
        EXPECT_EQ(b.invalidField(), row.field) << row.what;
    }
}

}  // namespace
