/*
 * Tests the receipt value types. Each type's setValue takes a text or an integer. On success it
 * sets value and isSet. Any other input throws std::invalid_argument or std::out_of_range and
 * leaves the earlier state as it was. outcome turns each throw into comparable text. DOUBLE_NUMBER
 * stores a scaled integer between 64-bit limits and converts to printer text. PROCENT_NUMBER
 * clamps a full ±10000 to ±9999. GRUPA_TVA takes either a class or a percent rate. GRUPA_ARTICOLE
 * and NUMAR_DEPARTAMENT take small ranges.
 */
#include "receipts/DOUBLE_NUMBER.h"
#include "receipts/GRUPA_ARTICOLE.h"
#include "receipts/GRUPA_TVA.h"
#include "receipts/NUMAR_DEPARTAMENT.h"
#include "receipts/PROCENT_NUMBER.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// The message both number types give for a value outside their limits, and for text that is not a
// bare integer.
constexpr const char* kUnsupported = "Received an unsupported value for number argument";

// The text of the failure that setValue raises, or "accepted".
template <typename Value, typename Argument>
std::string outcome(Value& number, const Argument& argument) {
    // The "out of range: " prefix keeps the stoi overflow apart from stoi's invalid_argument. Any
    // other exception escapes and fails the test.
    try {
        number.setValue(argument);
        return "accepted";
    } catch (const std::invalid_argument& failure) {
        return failure.what();
    } catch (const std::out_of_range& failure) {
        return std::string("out of range: ") + failure.what();
    }
}

// The conversion yields null until a value is set. It is mapped to "(null)" so EXPECT_EQ can
// compare it.
std::wstring textOf(DOUBLE_NUMBER& number) {
    const wchar_t* text = number;
    return text == nullptr ? L"(null)" : text;
}

struct NumberCase {
    std::string field;
    std::string result;
    std::int32_t value;  // when accepted
};

// The cases show three rules. Blank-only text reaches stoi, unlike truly empty text. Surrounding
// blanks are allowed. "12.50" is refused even with 2 decimals, because the field is already in the
// smallest units.
TEST(DoubleNumberTest, ReadsFieldsWithinItsLimits) {
    const NumberCase cases[] = {
        {"250", "accepted", 250},
        {" 250 ", "accepted", 250},
        {"+0", "accepted", 0},
        {"99999999", "accepted", 99999999},
        {"-1", kUnsupported, 0},
        {"100000000", kUnsupported, 0},
        {"", "Received an empty value for number argument", 0},
        {"abc", "stoi: no conversion", 0},
        {" ", "stoi: no conversion", 0},
        {"99999999999", "out of range: stoi: out of range", 0},
        // A field holds a number and nothing else.
        {"12.50", kUnsupported, 0},
        {"2,5", kUnsupported, 0},
        {"12abc", kUnsupported, 0},
        {"7kg", kUnsupported, 0},
    };
    for (const NumberCase& c : cases) {
        // The limits are inclusive: 99999999 is accepted and 100000000 is refused.
        DOUBLE_NUMBER number(0, 99999999, 2);
        EXPECT_EQ(outcome(number, c.field), c.result) << c.field;
        EXPECT_EQ(number.isSet, c.result == "accepted") << c.field;
        EXPECT_EQ(number.value, c.value) << c.field;
    }
}

TEST(DoubleNumberTest, RefusedValueLeavesTheNumberAsItWas) {
    DOUBLE_NUMBER number(-9999, 0, 2);
    number.setValue(std::string("-500"));
    const std::int32_t refused[] = {1, 10000, std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t value : refused) {
        EXPECT_EQ(outcome(number, value), kUnsupported);
    }
    EXPECT_EQ(outcome(number, std::string("-10000")), kUnsupported);
    // The number's own printed form "-5.00" is refused, since it is not an integer field.
    EXPECT_EQ(outcome(number, std::string("-5.00")), kUnsupported);
    EXPECT_EQ(number.value, -500);
    EXPECT_TRUE(number.isSet);
    EXPECT_EQ(textOf(number), L"-5.00");
}

// The limits are 64-bit. Negating INT32_MIN gives a lower limit of 2147483648, above INT32_MAX, so
// INT32_MAX is refused. The wide range prints INT32_MIN whole.
TEST(DoubleNumberTest, LimitsBeyondThe32BitRangeDoNotOverflow) {
    // An owner negating the most negative configured limit.
    DOUBLE_NUMBER number(-static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()),
                         std::numeric_limits<std::int64_t>::max(), 0);
    EXPECT_EQ(outcome(number, std::numeric_limits<std::int32_t>::max()), kUnsupported);
    DOUBLE_NUMBER wide(std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), 0);
    wide.setValue(std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(textOf(wide), L"-2147483648");
}

// The constructor checks decimals against 0..9, the same range normalizeDoubleString accepts.
TEST(DoubleNumberTest, RefusesDecimalsOutsideZeroToNine) {
    EXPECT_THROW(DOUBLE_NUMBER(0, 1, -1), std::invalid_argument);
    EXPECT_THROW(DOUBLE_NUMBER(0, 1, 10), std::invalid_argument);
    EXPECT_THROW(PROCENT_NUMBER(0, 1, 10), std::invalid_argument);
    EXPECT_NO_THROW(DOUBLE_NUMBER(0, 1, 9));
}

// The text is value divided by 10^decimals, with a zero-padded fraction. Traces: 5 with 2 decimals
// gives "0.05"; -5 with 3 gives "-0.005"; INT32_MIN with 2 gives "-21474836.48". Zero decimals
// prints no point.
TEST(DoubleNumberTest, ConvertsToThePrinterText) {
    const struct {
        std::int32_t value;
        int decimals;
        const wchar_t* text;
    } cases[] = {
        {1250, 2, L"12.50"},
        {100, 2, L"1.00"},
        {10, 2, L"0.10"},
        {5, 2, L"0.05"},
        {0, 2, L"0.00"},
        {-1250, 2, L"-12.50"},
        {1000, 3, L"1.000"},
        {-5, 3, L"-0.005"},
        {1250, 0, L"1250"},
        {-1, 9, L"-0.000000001"},
        {std::numeric_limits<std::int32_t>::min(), 2, L"-21474836.48"},
    };
    for (const auto& c : cases) {
        DOUBLE_NUMBER number(std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), c.decimals);
        EXPECT_EQ(textOf(number), L"(null)");
        number.setValue(c.value);
        EXPECT_EQ(textOf(number), c.text) << c.value;
        // The public text member must hold the same characters the conversion returns.
        EXPECT_EQ(number.text, c.text);
    }
}

// Both overloads clamp 10000 to 9999 and -10000 to -9999, but 10001 is refused. The empty-text
// message names the procent type. Every refusal keeps 9999.
TEST(ProcentNumberTest, FullPercentIsTakenAsNinetyNineNinetyNine) {
    PROCENT_NUMBER positive(0, 9999, 2);
    positive.setValue(std::string("10000"));
    EXPECT_EQ(positive.value, 9999);
    PROCENT_NUMBER negative(-9999, 0, 2);
    negative.setValue(-10000);
    EXPECT_EQ(negative.value, -9999);
    EXPECT_EQ(textOf(negative), L"-99.99");
    EXPECT_EQ(outcome(positive, 10001), kUnsupported);
    EXPECT_EQ(outcome(positive, std::string("")),
              "Received an empty value for procent number argument");
    EXPECT_EQ(outcome(positive, std::string("10.00")), kUnsupported);
    EXPECT_EQ(positive.value, 9999);
}

// The clamp still applies through a DOUBLE_NUMBER reference, so the integer setValue must be
// virtual.
TEST(ProcentNumberTest, IntegerSlotIsVirtual) {
    PROCENT_NUMBER percent(-9999, 9999, 2);
    DOUBLE_NUMBER& number = percent;
    number.setValue(10000);
    EXPECT_EQ(percent.value, 9999);
}

struct VatCase {
    std::string field;
    std::string result;
    std::int32_t value;
    bool isSet;
    bool isPercent;
    std::int32_t percent;
};

// A class is a letter "A".."F" or a digit "1".."6" mapping to 'A'..'F'. It may have leading zeros
// or blanks. It sets isSet and a percent of -1. A rate "N%" sets isPercent and percent N but not
// isSet, and "%" alone gives 0. Refusals keep the defaults 'A', false, false, 0. Lowercase letters
// and an overflowing number get the "invalida" message.
TEST(GrupaTvaTest, ClassesAndRates) {
    const std::string invalid = "Valoare invalida pentru grupa TVA";
    const std::string unsupported = "Valoare nesuportata pentru grupa TVA";
    const VatCase cases[] = {
        {"A", "accepted", 'A', true, false, -1},
        {"1", "accepted", 'A', true, false, -1},
        {"01", "accepted", 'A', true, false, -1},
        {" 1", "accepted", 'A', true, false, -1},
        {"F", "accepted", 'F', true, false, -1},
        {"6", "accepted", 'F', true, false, -1},
        {"a", invalid, 'A', false, false, 0},
        {"G", invalid, 'A', false, false, 0},
        {"A%", invalid, 'A', false, false, 0},
        {"99999999999", invalid, 'A', false, false, 0},
        {"0", unsupported, 'A', false, false, 0},
        {"7", unsupported, 'A', false, false, 0},
        {"100%", unsupported, 'A', false, false, 0},
        {"1x", unsupported, 'A', false, false, 0},
        {"1.0", unsupported, 'A', false, false, 0},
        {"", "Valoare nespecificate pentru grupa TVA", 'A', false, false, 0},
        {"%", "accepted", 'A', false, true, 0},
        {"9%", "accepted", 'A', false, true, 9},
        {"19%", "accepted", 'A', false, true, 19},
        {"00%", "accepted", 'A', false, true, 0},
    };
    for (const VatCase& c : cases) {
        GRUPA_TVA vat;
        EXPECT_EQ(outcome(vat, c.field), c.result) << c.field;
        EXPECT_EQ(vat.value, c.value) << c.field;
        EXPECT_EQ(vat.isSet, c.isSet) << c.field;
        EXPECT_EQ(vat.isPercent, c.isPercent) << c.field;
        EXPECT_EQ(vat.percent, c.percent) << c.field;
    }
}

// A refused text keeps the earlier rate. A class clears the rate, setting percent to -1. A later
// rate keeps the class and isSet, so both can hold at once.
TEST(GrupaTvaTest, RefusedTextLeavesAnEarlierChoice) {
    GRUPA_TVA vat;
    vat.setValue("19%");
    EXPECT_EQ(outcome(vat, std::string("7")), "Valoare nesuportata pentru grupa TVA");
    EXPECT_TRUE(vat.isPercent);
    EXPECT_EQ(vat.percent, 19);
    vat.setValue("C");
    EXPECT_FALSE(vat.isPercent);
    EXPECT_EQ(vat.percent, -1);
    EXPECT_EQ(vat.value, 'C');
    vat.setValue("5%");  // a rate leaves the class for the receipt to replace
    EXPECT_TRUE(vat.isSet);
    EXPECT_EQ(vat.value, 'C');
    EXPECT_EQ(vat.percent, 5);
}

struct CodeCase {
    std::string field;
    std::string result;
    double value;
};

// Each case on a fresh code (article group or department).
template <typename Code, std::size_t N>
void expectCodes(const CodeCase (&cases)[N]) {
    for (const CodeCase& c : cases) {
        Code code;
        EXPECT_EQ(outcome(code, c.field), c.result) << c.field;
        EXPECT_EQ(code.isSet, c.result == "accepted") << c.field;
        EXPECT_EQ(code.value, c.value) << c.field;
    }
}

// Groups take 1..6 and departments 1..20, with blanks allowed around them. A decimal ("2.0") or a
// trailing letter ("3a") is refused with the range message. Text with no leading digit gets stoi's
// own message.
TEST(GroupAndDepartmentTest, RangesAndTexts) {
    const std::string groupUnsupported = "Received an unsupported value for GRUPA_ARTICOLE";
    const CodeCase groups[] = {
        {"1", "accepted", 1},
        {" 6", "accepted", 6},
        {"0", groupUnsupported, 0},
        {"7", groupUnsupported, 0},
        {"2.0", groupUnsupported, 0},
        {"B", "stoi: no conversion", 0},
        {"", "Received an empty value for GRUPA_ARTICOLE", 0},
        {"99999999999", "out of range: stoi: out of range", 0},
    };
    expectCodes<GRUPA_ARTICOLE>(groups);
    const std::string departmentInvalid = "Valoare invalida pentru NUMAR DEPARTAMENT";
    const CodeCase departments[] = {
        {"1", "accepted", 1},
        {"20 ", "accepted", 20},
        {"0", departmentInvalid, 0},
        {"21", departmentInvalid, 0},
        {"3a", departmentInvalid, 0},
        {"x", "stoi: no conversion", 0},
        {"", "Valoare nepermisa pentru NUMAR DEPARTAMENT", 0},
    };
    expectCodes<NUMAR_DEPARTAMENT>(departments);
}

// A refused text must keep the earlier value and isSet on both code types.
TEST(GroupAndDepartmentTest, RefusedTextKeepsTheEarlierValue) {
    NUMAR_DEPARTAMENT department;
    department.setValue("3");
    EXPECT_EQ(outcome(department, std::string("21")), "Valoare invalida pentru NUMAR DEPARTAMENT");
    EXPECT_EQ(department.value, 3.0);
    EXPECT_TRUE(department.isSet);
    GRUPA_ARTICOLE group;
    group.setValue("2");
    EXPECT_EQ(outcome(group, std::string("9")), "Received an unsupported value for GRUPA_ARTICOLE");
    EXPECT_EQ(group.value, 2.0);
}

}  // namespace
