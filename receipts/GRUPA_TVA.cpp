/*
 * Parses the VAT group field in one of two forms. The first is a percent text of at most three
 * characters ending in '%', stored as a whole percent. The second is a class letter 'A'..'F' or an
 * integer 1..6, stored as the printer code 0x40 plus the number. Every refusal throws
 * invalid_argument before any field changes.
 */
#include "receipts/GRUPA_TVA.h"

#include "receipts/NumberReader.h"

#include <optional>
#include <stdexcept>

namespace {

constexpr const char* kEmpty = "Valoare nespecificate pentru grupa TVA";
constexpr const char* kInvalid = "Valoare invalida pentru grupa TVA";
constexpr const char* kUnsupported = "Valoare nesuportata pentru grupa TVA";

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// "%", "9%" or "19%": a rate in whole percent.
std::optional<std::int32_t> percentForm(const std::string& field) {
    // The three-character limit allows at most two digits. "100%" is no percent form, and
    // classNumber then refuses it as unsupported because '%' follows the digits.
    if (field.empty() || field.size() > 3 || field.back() != '%') {
        return std::nullopt;
    }
    std::int32_t rate = 0;
    // The loop stops before the trailing '%', so "%" alone yields 0 and "19%" yields 19.
    for (std::size_t i = 0; i + 1 < field.size(); ++i) {
        if (!isDigit(field[i])) {
            return std::nullopt;
        }
        rate = rate * 10 + (field[i] - '0');
    }
    return rate;
}

// The class number 1..6 of a letter 'A'..'F' or of a number text.
std::int32_t classNumber(const std::string& field) {
    // Only uppercase letters are taken here; "a" goes on to the number parse, which finds no
    // digits and refuses it as invalid.
    if (field.size() == 1 && field[0] >= 'A' && field[0] <= 'F') {
        return field[0] - 'A' + 1;
    }
    std::int32_t number = 0;
    // Text after the digits is unsupported, while no digits or a value beyond int32 is invalid. "
    // 3 " reads as 3 because spaces around the number are skipped.
    switch (NumberReader::parse(field, NumberReader::Syntax::Integer, number)) {
        case NumberReader::Outcome::Read:
            break;
        case NumberReader::Outcome::NotANumber:
            throw std::invalid_argument(kUnsupported);
        case NumberReader::Outcome::NoDigits:
        case NumberReader::Outcome::OutOfRange:
            throw std::invalid_argument(kInvalid);
    }
    // A number that parses but lies outside the six classes, such as 7, is unsupported.
    if (number < 1 || number > 6) {
        throw std::invalid_argument(kUnsupported);
    }
    return number;
}

}  // namespace

void GRUPA_TVA::setValue(const std::string& field) {
    if (field.empty()) {
        throw std::invalid_argument(kEmpty);
    }
    if (const std::optional<std::int32_t> rate = percentForm(field)) {
        isPercent = true;
        percent = *rate;
        return;
    }
    const std::int32_t number = classNumber(field);
    isPercent = false;
    // -1 marks a class form, so a stale percent from an earlier call is not taken for a rate.
    percent = -1;
    // 0x40 + number gives the character code of the class letter: 3 becomes 0x43, which is 'C',
    // the same as the letter form.
    value = 0x40 + number;
    isSet = true;
}
