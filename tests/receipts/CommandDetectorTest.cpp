/*
 * Checks how CommandDetector classifies a receipt line by its start. Orvel keys need their caret,
 * FiscalNet letters need the full 16-character header, and 84 and 54 need only a comma. A detector
 * built by hand maps each inserted prefix to its number, and there the shortest matching prefix
 * decides.
 */
#include "receipts/CommandDetector.h"

#include "receipts/eTipCodare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each key with its caret; dropping the caret must make the line unrecognised.
const char* const kOrvelPrefixes[] = {"S^",  "DP^", "DV^", "MP^", "MV^", "ST^", "TL^",
                                      "VS^", "P^",  "I^",  "O^",  "CF^", "X^",  "Z^",
                                      "VB^", "DS^", "CB^", "MD^", "POS^"};
// Each letter is checked with the full header, and cutting its last ';' must fail.
const char kFiscalNetLetters[] = {'S', 'C', 'K', 'L', 'P', 'T', 'I', 'A', 'Z', 'H', 'F'};

TEST(CommandDetectorTest, EveryPrefixGivesItsEncoding) {
    const CommandDetector detector;
    for (const char* prefix : kOrvelPrefixes) {
        EXPECT_EQ(detector.check(prefix), OrvelEncoding) << prefix;
        EXPECT_EQ(detector.check(std::string(prefix) + "rest^of^line"), OrvelEncoding) << prefix;
        // One character short is not enough.
        const std::string shorter(prefix, std::char_traits<char>::length(prefix) - 1);
        EXPECT_EQ(detector.check(shorter), UnrecognisedLine) << shorter;
    }
    for (char letter : kFiscalNetLetters) {
        const std::string fiscalNet = std::string(1, letter) + ",1,______,_,__;";
        ASSERT_EQ(fiscalNet.size(), 16u);
        EXPECT_EQ(detector.check(fiscalNet), FiscalNetEncoding) << fiscalNet;
        EXPECT_EQ(detector.check(fiscalNet + "x;y"), FiscalNetEncoding) << fiscalNet;
        EXPECT_EQ(detector.check(fiscalNet.substr(0, 15)), UnrecognisedLine) << fiscalNet;
    }
    EXPECT_EQ(detector.check("84,"), FiscalNetEncoding);
    EXPECT_EQ(detector.check("54,text"), FiscalNetEncoding);
}

TEST(CommandDetectorTest, LinesThatMatchNoPrefix) {
    const CommandDetector detector;
    // A leading blank, lower case, an unknown letter, a filled or different header field, ';'
    // after 84 and an unknown number all fail to match.
    const char* const lines[] = {
        "",    " S^x", "X",   "s^x", "B,1,______,_,__;", "S,1,000001,_,__;x", "S,2,______,_,__;x",
        "84;", "55,x", "POS", "Sx^",
    };
    for (const char* line : lines) {
        EXPECT_EQ(detector.check(line), UnrecognisedLine) << '"' << line << '"';
    }
}

// "Q^" wins over the longer "Q^Q^". "R^" alone is only part of "R^R^", and an empty prefix matches
// no line, so both give 0.
TEST(CommandDetectorTest, ShortestRegisteredPrefixDecides) {
    CommandDetector detector;
    detector.insert("Q^", 7);
    detector.insert("Q^Q^", 9);
    EXPECT_EQ(detector.check("Q^Q^"), 7);
    detector.insert("R^R^", 5);
    EXPECT_EQ(detector.check("R^"), 0);
    EXPECT_EQ(detector.check("R^R^x"), 5);
    detector.insert("", 3);
    EXPECT_EQ(detector.check(""), 0);
    EXPECT_EQ(detector.check("W"), 0);
}

}  // namespace
