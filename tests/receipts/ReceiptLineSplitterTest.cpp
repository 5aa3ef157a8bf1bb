/*
 * Tests how ReceiptLineSplitter sorts one receipt line into Orvel, FiscalNet, skip or
 * unrecognised, and splits it into fields. GetCurrentCommandArguments replaces the argument
 * vector. It may rewrite a FiscalNet line that starts with a number and a comma into the caret
 * form. It touches the error text only for an unrecognised line. ReplaceTabs and split are also
 * checked on their own.
 */
#include "receipts/ReceiptLineSplitter.h"

#include "receipts/eTipCodare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

struct LineCase {
    std::string line;
    int kind;
    Fields fields;
    std::string rewritten;  // the line after the call; empty: unchanged
};

TEST(ReceiptLineSplitterTest, ClassifiesAndSplits) {
    // A trailing separator adds no field, so DP^5^ gives two fields, but inner separators do add
    // fields, so DP^^ gives DP and an empty field. Only 84, lines turn '[\t]' markers into carets,
    // while 54, lines keep them. FiscalNet H and F lines are skipped. A caret inside a semicolon
    // field and a semicolon inside an Orvel field stay as text.
    const LineCase cases[] = {
        {"S^Paine^250^1000^buc^A^1",
         OrvelEncoding,
         {"S", "Paine", "250", "1000", "buc", "A", "1"},
         ""},
        {"S,1,______,_,__;Paine;2.50;1;1;;1;;;buc",
         FiscalNetEncoding,
         {"S,1,______,_,__", "Paine", "2.50", "1", "1", "", "1", "", "", "buc"},
         ""},
        {"84,3[\\t]12345[\\t]4", FiscalNetEncoding, {"84", "3", "12345", "4"}, "84^3^12345^4"},
        {"54,Multumim", FiscalNetEncoding, {"54", "Multumim"}, "54^Multumim"},
        {"X^", OrvelEncoding, {"X"}, ""},
        {"  # nota", SkipLine, {}, ""},
        {"POS^x", OrvelEncoding, {"POS", "x"}, ""},
        {"H,1,______,_,__;Magazin", SkipLine, {}, ""},
        {"F,1,______,_,__;", SkipLine, {}, ""},
        {" #x", SkipLine, {}, ""},
        {"#S^x", SkipLine, {}, ""},
        {"DP^", OrvelEncoding, {"DP"}, ""},
        {"DP^^", OrvelEncoding, {"DP", ""}, ""},
        {"DP^5^", OrvelEncoding, {"DP", "5"}, ""},
        {"^^", UnrecognisedLine, {}, ""},
        {"84,", FiscalNetEncoding, {"84"}, "84^"},
        {"54,", FiscalNetEncoding, {"54"}, "54^"},
        {"84,1[\\t]", FiscalNetEncoding, {"84", "1"}, "84^1^"},
        {"54,a^b", FiscalNetEncoding, {"54", "a", "b"}, "54^a^b"},
        {"54,a[\\t]b", FiscalNetEncoding, {"54", "a[\\t]b"}, "54^a[\\t]b"},
        {"84,1\t2", FiscalNetEncoding, {"84", "1\t2"}, "84^1\t2"},
        {"84,[\\t][\\t]", FiscalNetEncoding, {"84", "", ""}, "84^^^"},
        {"T,1,______,_,__;4;;", FiscalNetEncoding, {"T,1,______,_,__", "4", ""}, ""},
        {"P,1,______,_,__;a^b;c", FiscalNetEncoding, {"P,1,______,_,__", "a^b", "c"}, ""},
        {"S^a;b", OrvelEncoding, {"S", "a;b"}, ""},
    };
    const ReceiptLineSplitter splitter;
    for (const LineCase& c : cases) {
        std::string line = c.line;
        // Stale arguments and a stale error text are seeded first. This shows that the call clears
        // the vector and leaves the error alone unless the line is unrecognised.
        Fields arguments{"left", "over"};
        std::string error = "earlier";
        EXPECT_EQ(splitter.GetCurrentCommandArguments(line, arguments, error), c.kind) << c.line;
        EXPECT_EQ(arguments, c.fields) << c.line;
        EXPECT_EQ(line, c.rewritten.empty() ? c.line : c.rewritten) << c.line;
        if (c.kind != UnrecognisedLine) {
            EXPECT_EQ(error, "earlier") << c.line;
        }
    }
}

TEST(ReceiptLineSplitterTest, UnrecognisedLineReplacesTheErrorText) {
    const char* const lines[] = {
        "S,1,______,_,__", "S,1,000001,_,__;x", " S^x", "X", "", "   ", "^^"};
    const ReceiptLineSplitter splitter;
    for (const char* text : lines) {
        std::string line = text;
        Fields arguments{"left"};
        std::string error = "Nu s-au gasit comenzi valide!\r\n";
        EXPECT_EQ(splitter.GetCurrentCommandArguments(line, arguments, error), UnrecognisedLine)
            << text;
        EXPECT_TRUE(arguments.empty()) << text;
        // The error is replaced, not appended to, and it quotes the line exactly as given, blanks
        // and all.
        EXPECT_EQ(error, std::string("Codare bon invalida pentru comanda: '") + text + "'");
    }
}

TEST(ReceiptLineSplitterTest, ReplaceTabsResumesAfterTheReplacement) {
    const std::pair<std::string, std::string> cases[] = {
        {"a[\\t]b[\\t]c", "a^b^c"}, {"[\\t][\\t]", "^^"}, {"[[\\t]]", "[^]"},
        {"[\\t", "[\\t"},           {"a\tb", "a\tb"},     {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        std::string line = input;
        ReceiptLineSplitter::ReplaceTabs(line);
        EXPECT_EQ(line, expected) << input;
    }
}

TEST(ReceiptLineSplitterTest, SplitKeepsInnerEmptyFieldsOnly) {
    const std::pair<std::string, Fields> cases[] = {
        {"", {}},     {";", {""}},       {";;", {"", ""}},
        {"a", {"a"}}, {";a", {"", "a"}}, {"a;;b;", {"a", "", "b"}},
    };
    for (const auto& [line, expected] : cases) {
        Fields fields;
        ReceiptLineSplitter::split(line, ';', fields);
        EXPECT_EQ(fields, expected) << line;
    }
}

}  // namespace
