/*
 * Helpers for receipt field text built on one locale-independent white-space test. trim and
 * negated strip blanks with it, and normalizeDoubleString uses it to tell a blank field from a
 * malformed one; convertStringToWideString is a separate byte-by-byte widening.
 */
#include "receipts/TextHelpers.h"

#include "receipts/NumberReader.h"

#include <algorithm>

bool isReceiptSpace(char c) noexcept {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return true;
        default:
            return false;
    }
}

std::string& normalizeDoubleString(std::string& text, int decimals) {
    // Checked first, so a bad decimals count throws before text is touched.
    NumberReader::checkDecimals(decimals);
    const NumberReader::Parts parts = NumberReader::scan(text, NumberReader::Syntax::Decimal);
    if (parts.outcome != NumberReader::Outcome::Read) {
        if (std::all_of(text.begin(), text.end(), isReceiptSpace)) {
            text.clear();
        }
        return text;
    }
    const auto wanted = static_cast<std::size_t>(decimals);
    std::string result;
    result.reserve(parts.sign.size() + parts.whole.size() + 1 + wanted);
    // Only sign, whole and fraction parts are copied, so anything around them is gone; an empty
    // whole part becomes 0, so a fraction "5" at 2 decimals gives "050", and "1.239" gives "123".
    result.append(parts.sign).append(parts.whole.empty() ? "0" : parts.whole);
    result.append(parts.fraction.substr(0, wanted));
    if (parts.fraction.size() < wanted) {
        result.append(wanted - parts.fraction.size(), '0');
    }
    text = std::move(result);
    return text;
}

std::wstring convertStringToWideString(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) {
        // The value passes through int16 so sign extension stops at 16 bits even where wchar_t is
        // wider: 0xE3 gives 0xFFE3, not 0xFFFFFFE3.
        const auto unit =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return wide;
}

std::string trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isReceiptSpace(text[first])) {
        ++first;
    }
    while (last > first && isReceiptSpace(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string negated(const std::string& number) {
    std::string text = trim(number);
    if (text.empty()) {
        return text;
    }
    if (text.front() == '+') {
        text.front() = '-';
        return text;
    }
    return "-" + text;
}
