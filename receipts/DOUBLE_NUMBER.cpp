/*
 * Holds a limited fixed-point value read from integer text or an int, and prints it back as
 * decimal text. Both setValue overloads end in store, which range-checks before touching value or
 * isSet, so a refused input leaves the number unchanged. The wide-text conversion caches its
 * result in text.
 */
#include "receipts/DOUBLE_NUMBER.h"

#include "receipts/NumberReader.h"

#include <stdexcept>

DOUBLE_NUMBER::DOUBLE_NUMBER(std::int64_t minimum, std::int64_t maximum, int decimalCount)
    : minValue(minimum), maxValue(maximum) {
    // A decimal count outside the accepted range throws here, before decimals is assigned.
    NumberReader::checkDecimals(decimalCount);
    decimals = decimalCount;
}

void DOUBLE_NUMBER::setValue(const std::string& field) {
    // An empty field is refused with kEmptyNumber; other reading failures use kUnsupportedNumber.
    store(readText(field, NumberReader::kEmptyNumber));
}

void DOUBLE_NUMBER::setValue(const std::int32_t& number) {
    store(number);
}

std::int32_t DOUBLE_NUMBER::readText(const std::string& field, const char* emptyText) const {
    return NumberReader::readField(field, emptyText, NumberReader::kUnsupportedNumber);
}

void DOUBLE_NUMBER::store(std::int64_t number) {
    if (number < minValue || number > maxValue) {
        throw std::invalid_argument(NumberReader::kUnsupportedNumber);
    }
    value = static_cast<std::int32_t>(number);
    isSet = true;
}

DOUBLE_NUMBER::operator wchar_t const*() {
    if (!isSet) {
        return nullptr;
    }
    const std::int64_t wide = value;
    // Widened first, so negating the smallest int32 cannot overflow.
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    // decimals is 0..9 when built by the constructor; a negative count set by
    // hand is taken as none.
    const std::size_t places = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
    std::wstring result;
    if (value < 0) {
        result.push_back(L'-');
    }
    // Pads so a digit stays left of the point. For example, -5 with 2 decimals gives "-00", then
    // "-005", then "-0.05" once the point is inserted at position 2.
    if (places >= digits.size()) {
        result.append(places - digits.size() + 1, L'0');
    }
    // For 1250 with 2 decimals this is 0 + 4 - 2 = 2, giving "12.50".
    const std::size_t pointBefore = result.size() + digits.size() - places;
    result.append(digits.begin(), digits.end());
    if (places > 0) {
        result.insert(pointBefore, 1, L'.');
    }
    // Kept in the member so the returned pointer stays valid after this call.
    text = std::move(result);
    return text.c_str();
}
