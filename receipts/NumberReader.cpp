/*
 * Reads integers from receipt text. scan splits the text into an optional sign, digits and, for
 * Decimal syntax, a fraction after '.', with receipt spaces allowed around them. parse turns the
 * whole part into an int32 with an overflow check and drops the fraction. orThrow and the read
 * functions turn each outcome into an exception with its own text.
 */
#include "receipts/NumberReader.h"

#include "receipts/TextHelpers.h"

#include <limits>
#include <stdexcept>

namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::size_t skipSpaces(std::string_view text, std::size_t pos) noexcept {
    while (pos < text.size() && isReceiptSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t skipDigits(std::string_view text, std::size_t pos) noexcept {
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

}  // namespace

// For example, "  -12.5 " read as Decimal gives sign "-", whole "12" and fraction "5", with
// outcome Read. Read as Integer, the same text stops at '.' and is NotANumber.
NumberReader::Parts NumberReader::scan(std::string_view text, Syntax syntax) noexcept {
    Parts parts;
    std::size_t pos = skipSpaces(text, 0);
    const std::size_t signStart = pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    // At most one sign character is taken, and only "-" negates; "+7" reads as 7 and "--7" finds
    // no digits.
    parts.sign = text.substr(signStart, pos - signStart);
    const std::size_t wholeStart = pos;
    pos = skipDigits(text, pos);
    parts.whole = text.substr(wholeStart, pos - wholeStart);
    // The fraction is looked for only in Decimal syntax, and it may be empty: "5." reads with an
    // empty fraction.
    if (syntax == Syntax::Decimal && pos < text.size() && text[pos] == '.') {
        const std::size_t fractionStart = ++pos;
        pos = skipDigits(text, pos);
        parts.fraction = text.substr(fractionStart, pos - fractionStart);
    }
    // Number formatters write ".5" for 0.5; a point alone is no number.
    if (parts.whole.empty() && parts.fraction.empty()) {
        parts.outcome = Outcome::NoDigits;
        return parts;
    }
    pos = skipSpaces(text, pos);
    // Anything other than trailing spaces after the number, such as "12a", makes it NotANumber.
    parts.outcome = pos == text.size() ? Outcome::Read : Outcome::NotANumber;
    return parts;
}

NumberReader::Outcome NumberReader::parse(std::string_view text, Syntax syntax,
                                          std::int32_t& value) noexcept {
    const Parts parts = scan(text, syntax);
    if (parts.outcome != Outcome::Read) {
        return parts.outcome;
    }
    const bool negative = parts.sign == "-";
    // One past the largest magnitude, so that the most negative value fits.
    const std::int64_t limit =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (char c : parts.whole) {
        magnitude = magnitude * 10 + (c - '0');
        // The check after each digit keeps the int64 from overflowing, however long the text.
        // Leading zeros add nothing, so "0005" reads as 5.
        if (magnitude > limit) {
            return Outcome::OutOfRange;
        }
    }
    // The fraction is dropped, not rounded: "12.9" gives 12 and "-0.5" gives 0.
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return Outcome::Read;
}

// notANumberText is used only for text that trails the digits; no digits and overflow get the
// shared texts.
std::int32_t NumberReader::orThrow(std::string_view text, Syntax syntax,
                                   const char* notANumberText) {
    std::int32_t value = 0;
    switch (parse(text, syntax, value)) {
        case Outcome::Read:
            return value;
        case Outcome::NoDigits:
            throw std::invalid_argument(kNoConversion);
        case Outcome::OutOfRange:
            throw std::out_of_range(kOutOfRange);
        case Outcome::NotANumber:
            break;
    }
    throw std::invalid_argument(notANumberText);
}

std::int32_t NumberReader::readInteger(std::string_view text) {
    return orThrow(text, Syntax::Integer, kUnsupportedNumber);
}

std::int32_t NumberReader::readWholePart(std::string_view text) {
    return orThrow(text, Syntax::Decimal, kUnsupportedNumber);
}

std::int32_t NumberReader::readField(const std::string& text, const char* emptyText,
                                     const char* notANumberText) {
    // An empty field gets its own text here; otherwise it would reach parse as NoDigits. A field
    // of blanks still passes this check and gets the shared no-conversion text.
    if (text.empty()) {
        throw std::invalid_argument(emptyText);
    }
    return orThrow(text, Syntax::Integer, notANumberText);
}

std::int32_t NumberReader::readFieldWithin(const std::string& text, std::int32_t minimum,
                                           std::int32_t maximum, const char* emptyText,
                                           const char* refusedText) {
    // refusedText serves both for a non-numeric text and, below, for a number outside
    // minimum..maximum.
    const std::int32_t value = readField(text, emptyText, refusedText);
    if (value < minimum || value > maximum) {
        throw std::invalid_argument(refusedText);
    }
    return value;
}

void NumberReader::checkDecimals(int decimals) {
    // A count of decimals is accepted only from 0 to 9.
    if (decimals < 0 || decimals > 9) {
        throw std::invalid_argument(kUnsupportedDecimals);
    }
}
