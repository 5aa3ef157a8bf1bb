#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one reader of numbers in receipt fields. A field holds a number and
// nothing else, with blanks allowed around it: an Orvel field is
// [sign]digits, a FiscalNet field [sign][digits][.digits] with at least one
// digit (".5" is 0.5). Anything after the number is refused rather than
// ignored, so "2.50" in an Orvel field or "2,5" never becomes a different
// amount. Locale-free and overflow-free.
class NumberReader {
  public:
    enum class Syntax { Integer, Decimal };
    enum class Outcome {
        Read,
        NoDigits,    // no digit where the number should start
        OutOfRange,  // beyond the 32-bit signed range
        NotANumber,  // digits followed by something that is not a blank
    };

    // The pieces of a number text, views into the text scanned.
    struct Parts {
        Outcome outcome = Outcome::NoDigits;
        std::string_view sign;
        std::string_view whole;     // may be empty in Decimal syntax (".5")
        std::string_view fraction;  // Decimal syntax only; may be empty ("12.")
    };

    static constexpr const char* kNoConversion = "stoi: no conversion";
    static constexpr const char* kEmptyNumber = "Received an empty value for number argument";
    static constexpr const char* kOutOfRange = "stoi: out of range";
    static constexpr const char* kUnsupportedNumber =
        "Received an unsupported value for number argument";
    static constexpr const char* kUnsupportedDecimals =
        "Received an unsupported number of decimals for number argument";

    // Splits the text by the syntax; never yields OutOfRange.
    static Parts scan(std::string_view text, Syntax syntax) noexcept;

    // The whole part of the number (the fraction of a Decimal text is not
    // read). value is written only when the outcome is Read.
    static Outcome parse(std::string_view text, Syntax syntax, std::int32_t& value) noexcept;

    // Throwing forms for the decoders: NoDigits raises an invalid-argument
    // failure "stoi: no conversion", OutOfRange an out-of-range failure
    // "stoi: out of range", NotANumber an invalid-argument failure with the
    // unsupported-number text.
    static std::int32_t readInteger(std::string_view text);
    static std::int32_t readWholePart(std::string_view text);

    // The reading shared by the value types: an empty text raises emptyText,
    // trailing rubbish raises notANumberText, the rest as readInteger.
    static std::int32_t readField(const std::string& text, const char* emptyText,
                                  const char* notANumberText);
    // readField, then a value outside minimum..maximum raises refusedText, which
    // also serves for trailing rubbish.
    static std::int32_t readFieldWithin(const std::string& text, std::int32_t minimum,
                                        std::int32_t maximum, const char* emptyText,
                                        const char* refusedText);

    // A decimal count must stay within 0..9, so that 10^decimals and the
    // texts built from it stay small.
    static void checkDecimals(int decimals);

  private:
    static std::int32_t orThrow(std::string_view text, Syntax syntax, const char* notANumberText);
};
