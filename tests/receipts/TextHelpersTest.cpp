/*
 * Tests three text helpers. normalizeDoubleString rewrites a decimal text in place as a whole
 * number with a fixed count of decimals, and returns that same text. Extra digits are cut off, not
 * rounded, and the point, sign and leading zeros are kept. Text that is not a number comes back
 * unchanged. convertStringToWideString widens each byte with sign extension. trim strips ASCII
 * white space only.
 */
#include "receipts/TextHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct NormalizeCase {
    std::string input;
    int decimals;
    std::string expected;
};

TEST(TextHelpersTest, NormalizeDoubleString) {
    const NormalizeCase cases[] = {
        {"12.5", 2, "1250"},
        {"12", 2, "1200"},
        {"12.345", 2, "1234"},
        {"-0.5", 2, "-050"},
        {"12.", 2, "1200"},
        {"0.05", 3, "0050"},
        {"2.505", 2, "250"},
        {"+1.5", 2, "+150"},
        {"7", 0, "7"},
        {"7.9", 0, "7"},
        {" 2.5 ", 2, "250"},  // trailing blanks are not decimals
        {"1.5", 9, "1500000000"},
        {".5", 2, "050"},
        {"-.5", 2, "-050"},
        {".505", 2, "050"},
        {".5", 0, "0"},
        // Not a number: left for the value reader to refuse.
        {"2,5", 2, "2,5"},
        {"12abc", 2, "12abc"},
        {"1.2.3", 2, "1.2.3"},
        {".", 2, "."},
        {"", 2, ""},
        {"-", 2, "-"},
        // Blanks only: an empty number, refused as such.
        {" \t ", 2, ""},
    };
    for (const NormalizeCase& c : cases) {
        std::string text = c.input;
        // Trace "12.345" with 2 decimals: "12" plus the first two decimals "34" gives "1234".
        // Trace "0.05" with 3 decimals: "0" plus "05" padded to "050" gives "0050".
        EXPECT_EQ(normalizeDoubleString(text, c.decimals), c.expected)
            << c.input << " with " << c.decimals;
        // The argument itself must hold the result, not only the returned copy.
        EXPECT_EQ(text, c.expected);
    }
}

TEST(TextHelpersTest, NormalizeRefusesDecimalsOutsideZeroToNine) {
    for (int decimals : {-1, 10, 1000000}) {
        std::string text = "1.5";
        EXPECT_THROW(normalizeDoubleString(text, decimals), std::invalid_argument) << decimals;
        // A refused count of decimals must leave the text untouched.
        EXPECT_EQ(text, "1.5");
    }
}

TEST(TextHelpersTest, WideningSignExtendsToSixteenBits) {
    // The explicit length of 5 keeps the trailing NUL in the input. Byte 0x80 is read as a signed
    // char, so it becomes 0xFF80.
    const std::wstring wide = convertStringToWideString(std::string("A\x7F\x80\xFF\0", 5));
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(wide[1], static_cast<wchar_t>(0x7F));
    EXPECT_EQ(wide[2], static_cast<wchar_t>(0xFF80));
    EXPECT_EQ(wide[3], static_cast<wchar_t>(0xFFFF));
    EXPECT_EQ(wide[4], L'\0');
}

TEST(TextHelpersTest, TrimRemovesAsciiWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\v\f\r\nS^x \r\n"), "S^x");
    EXPECT_EQ(trim("\r\n \t"), "");
    EXPECT_EQ(trim(""), "");
    // The bytes 0xA0 and 0x85 are not ASCII white space, so they stay.
    EXPECT_EQ(trim("\xA0x\x85"), "\xA0x\x85");
    EXPECT_EQ(trim("a b"), "a b");
}

}  // namespace
