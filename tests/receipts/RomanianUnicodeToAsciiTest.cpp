#include "receipts/RomanianUnicodeToAscii.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

struct FoldCase {
    const char* name;
    std::string input;
    std::string expected;
};

class FoldTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, FoldsToAscii) {
    EXPECT_EQ(RomanianUnicodeToAscii::process_multibyte_string(GetParam().input),
              GetParam().expected);
}

const FoldCase kFoldCases[] = {
    {"Empty", "", ""},
    {"AsciiUnchanged", "S^Paine^250\r\n\x01", "S^Paine^250\r\n\x01"},
    {"Utf8Tara",
     "\xC8\x9A"
     "ar\xC4\x83",
     "Tara"},
    {"Utf8AllTenLetters",
     "\xC4\x82\xC4\x83\xC3\x82\xC3\xA2\xC3\x8E\xC3\xAE\xC8\x98\xC8\x99\xC8\x9A\xC8\x9B",
     "AaAaIiSsTt"},
    {"Utf8ByteOrderMarkDropped", "\xEF\xBB\xBFS^x", "S^x"},
    {"Utf8FourByteCharacterDropped",
     "a\xF0\x9F\x98\x80"
     "b",
     "ab"},
    {"Utf8OtherTwoByteDropped", "caf\xC3\xA9", "caf"},
    // Bytes that are part of no UTF-8 character: a single-byte code page. The
    // Romanian letters fold, every other byte above 0x7F is dropped.
    {"LoneLeadByteAtEnd", "abc\xC4", "abc"},
    {"LoneLeadByteAlone", "\xC4", ""},
    {"LeadByteWithAsciiAfter", "P\xE3ine^x", "Paine^x"},
    {"CodePageByteAA",
     "\xAA"
     "a^b",
     "Sa^b"},
    {"Windows1250Receipt", "S^Br\xE2nz\xE3 \xFE\xE3r\xE3neasc\xE3^250^1000^kg^A^1\r\n",
     "S^Branza taraneasca^250^1000^kg^A^1\r\n"},
    {"CodePageCapitals",
     "\xCENT\xC2RZIERE \xDE"
     "AR\xC3 \xAAI",
     "INTARZIERE TARA SI"},
    {"CodePageOtherBytesDropped", "caf\xE9 \x80 \xA9\xE8", "caf  "},
    // UTF-8 with stray code-page bytes: each UTF-8 character is read as UTF-8,
    // only the bytes that are part of none as the code page.
    {"Utf8LetterInCodePageText", "\xC3\xA2 \xE2", "a a"},
    {"Utf8ReceiptWithAStrayCodePageByte", "S^P\xC3\xA2ine \xFE^250\r\n", "S^Paine t^250\r\n"},
    {"Utf8CedillaBesideCodePageCedilla",
     "\xC5\x9E"
     "unc\xC4\x83 \xAA",
     "Sunca S"},
    // A lead byte cut short by the next character is a byte of the code page,
    // and that character is read from its own first byte.
    {"CodePageLeadBeforeUtf8Letter", "\xE3\xC8\x9B\xCE\xC3\xA2", "atIa"},
    {"ContinuationWithoutLead",
     "a\x80"
     "b",
     "ab"},
    // Overlong forms of '^', LF and '/' must not become those characters.
    {"OverlongCaret",
     "S\xC1\x9E"
     "x",
     "Sx"},
    {"OverlongLineFeed",
     "a\xC0\x8A"
     "b",
     "ab"},
    {"OverlongThreeByteSlash",
     "a\xE0\x80\xAF"
     "b",
     "ab"},
    {"Utf8Surrogate",
     "a\xED\xA0\x80"
     "b",
     "ab"},
    {"BeyondUnicode",
     "a\xF4\x90\x80\x80"
     "b",
     "ab"},
    // The bytes of a cut UTF-8 character are the code page's, where E2 is a letter.
    {"TruncatedThreeByte", "a\xE2\x82", "aa"},
    {"Utf16LeLetterCrLf", std::string("\xFF\xFE\x03\x01\x0D\x00\x0A\x00", 8), "a\r\n"},
    {"Utf16BeLetterCrLf", std::string("\xFE\xFF\x01\x03\x00\x0D\x00\x0A", 8), "a\r\n"},
    {"Utf16LeOddByteIgnored", std::string("\xFF\xFEX\x00Y", 5), "X"},
    {"Utf16LeMarkOnly", "\xFF\xFE", ""},
    {"Utf16LeThreeBytes",
     "\xFF\xFE"
     "A",
     ""},
    {"Utf16LeSurrogatePairDropped", std::string("\xFF\xFEX\x00\x3D\xD8\x00\xDEY\x00", 10), "XY"},
    {"Utf16LeCedillaFoldsCjkDrops",
     std::string("\xFF\xFE\x5E\x01\x2D\x4E"
                 "a\x00",
                 8),
     "Sa"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FoldTest, ::testing::ValuesIn(kFoldCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct Letter {
    const char* utf8;
    char16_t unit;
    unsigned char codePage;
    char base;
};

// Each letter with its comma below and with its cedilla; the code pages put
// both forms of S and T at one byte.
const Letter kLetters[] = {
    {"\xC4\x82", u'\u0102', 0xC3, 'A'}, {"\xC4\x83", u'\u0103', 0xE3, 'a'},
    {"\xC3\x82", u'\u00C2', 0xC2, 'A'}, {"\xC3\xA2", u'\u00E2', 0xE2, 'a'},
    {"\xC3\x8E", u'\u00CE', 0xCE, 'I'}, {"\xC3\xAE", u'\u00EE', 0xEE, 'i'},
    {"\xC8\x98", u'\u0218', 0xAA, 'S'}, {"\xC8\x99", u'\u0219', 0xBA, 's'},
    {"\xC8\x9A", u'\u021A', 0xDE, 'T'}, {"\xC8\x9B", u'\u021B', 0xFE, 't'},
    {"\xC5\x9E", u'\u015E', 0xAA, 'S'}, {"\xC5\x9F", u'\u015F', 0xBA, 's'},
    {"\xC5\xA2", u'\u0162', 0xDE, 'T'}, {"\xC5\xA3", u'\u0163', 0xFE, 't'},
};

std::string utf16(bool bigEndian, std::u16string_view text) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(RomanianUnicodeToAsciiTest, EachLetterFoldsToItsBaseLetterInEveryEncoding) {
    for (const Letter& letter : kLetters) {
        SCOPED_TRACE(static_cast<unsigned>(letter.unit));
        const std::string expected{'^', letter.base, 'x'};
        const std::u16string units{u'^', letter.unit, u'x'};
        EXPECT_EQ(
            RomanianUnicodeToAscii::process_multibyte_string(std::string("^") + letter.utf8 + "x"),
            expected);
        EXPECT_EQ(RomanianUnicodeToAscii::process_multibyte_string(utf16(false, units)), expected);
        EXPECT_EQ(RomanianUnicodeToAscii::process_multibyte_string(utf16(true, units)), expected);
        EXPECT_EQ(RomanianUnicodeToAscii::process_multibyte_string(
                      std::string{'^', static_cast<char>(letter.codePage), 'x'}),
                  expected);
    }
}

// Windows-1250, ISO 8859-2 and ISO 8859-16 share the bytes of the Romanian
// letters; every other byte above 0x7F means something else in each of them.
TEST(RomanianUnicodeToAsciiTest, CodePageBytesFoldToTheirLettersAndTheRestDrop) {
    const std::map<unsigned char, char> letters = {
        {0xC3, 'A'}, {0xE3, 'a'}, {0xC2, 'A'}, {0xE2, 'a'}, {0xCE, 'I'},
        {0xEE, 'i'}, {0xAA, 'S'}, {0xBA, 's'}, {0xDE, 'T'}, {0xFE, 't'},
    };
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        // 'x' after the byte keeps every lead byte from starting a UTF-8
        // character, and the text has no byte-order mark.
        const std::string input = std::string("^") + static_cast<char>(byte) + "x";
        const auto letter = letters.find(static_cast<unsigned char>(byte));
        const std::string expected =
            letter == letters.end() ? std::string("^x") : std::string{'^', letter->second, 'x'};
        EXPECT_EQ(RomanianUnicodeToAscii::process_multibyte_string(input), expected);
    }
}

TEST(RomanianUnicodeToAsciiTest, ReplaceUtf8ReadsBytesOfNoCharacterAsTheCodePage) {
    std::string text =
        "\xC8\x98"
        "a\xC0\xAF\xFF"
        "b\xDE";
    RomanianUnicodeToAscii::replace_romanian_utf8(text);
    EXPECT_EQ(text, "SabT");
}

TEST(RomanianUnicodeToAsciiTest, Utf16WithoutItsMarkIsReturnedAsItIs) {
    const std::string input("A\x00", 2);
    EXPECT_EQ(RomanianUnicodeToAscii::convert_utf16le_romanian_to_ascii(input), input);
    EXPECT_EQ(RomanianUnicodeToAscii::convert_utf16BE_romanian_to_ascii("\xFF\xFE"
                                                                        "A"),
              "\xFF\xFE"
              "A");
}

TEST(RomanianUnicodeToAsciiTest, FoldKeepsAsciiAndTheMapOnly) {
    EXPECT_EQ(RomanianUnicodeToAscii::fold(U'^'), '^');
    EXPECT_EQ(RomanianUnicodeToAscii::fold(U'\u021B'), 't');
    EXPECT_EQ(RomanianUnicodeToAscii::fold(U'\u0165'), std::nullopt);
    EXPECT_EQ(RomanianUnicodeToAscii::fold(0x80), std::nullopt);
}

}  // namespace
