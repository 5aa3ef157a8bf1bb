/*
 * Turns the byte parts of a printer answer into typed values. Every accessor finds its part
 * through part(), so a missing index reads as empty text, "" or 0 rather than failing. number()
 * and integer() go through the static parsers, which use from_chars and so ignore the process's
 * locale. A failed conversion calls fail(), and the operator>> overloads read at next_ and move it
 * on by one part each, whatever the outcome.
 */
#include "commands/AnswerReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// At most this many characters of a bad part go into the error text; a longer part ends with
// "...".
constexpr std::size_t kShownCharacters = 32;

// White space as the C locale knows it; the process's locale plays no part.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimLeft(std::string_view text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // An all-blank text gives first == end and so an empty view.
    return text.substr(static_cast<std::size_t>(first - text.begin()));
}

// The part's text for the operator, control bytes shown as '?'.
std::string shown(std::string_view text) {
    std::string result;
    for (char c : text.substr(0, kShownCharacters)) {
        const auto code = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up pass through unchanged.
        result.push_back(code >= 0x20 && code != 0x7F ? c : '?');
    }
    if (text.size() > kShownCharacters) {
        result += "...";
    }
    return result;
}

}  // namespace

AnswerReader::AnswerReader(const AnswerParts& parts, std::size_t firstPart)
    : parts_(parts), next_(firstPart) {}

const std::vector<unsigned char>* AnswerReader::part(std::size_t index) const {
    return index < parts_.size() ? &parts_[index] : nullptr;
}

std::string_view AnswerReader::view(std::size_t index) const {
    const auto* bytes = part(index);
    if (bytes == nullptr) {
        return {};
    }
    // The view stops at the first zero byte, or covers the whole part when it holds none, so it
    // never reaches past the vector.
    const auto end = std::find(bytes->begin(), bytes->end(), 0);
    return {reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::size_t>(end - bytes->begin())};
}

const char* AnswerReader::text(std::size_t index) const {
    const auto* bytes = part(index);
    // Handed out as a C string, so only a part that holds its terminating
    // zero may be; anything else would be read past its end.
    if (bytes == nullptr || std::find(bytes->begin(), bytes->end(), 0) == bytes->end()) {
        return "";
    }
    return reinterpret_cast<const char*>(bytes->data());
}

std::optional<double> AnswerReader::parseNumber(std::string_view text) {
    text = trimLeft(text);
    // from_chars takes no leading '+', so one is dropped here; a "+-" that would then parse as a
    // negative number is turned away.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Out-of-range input shows in ec, and isfinite also turns away "inf" and "nan", which
    // chars_format::general accepts. Text after the number is ignored, so "12.5kg" gives 12.5.
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> AnswerReader::parseInteger(std::string_view text) {
    text = trimLeft(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // No digit after the optional sign, as in "", "-" or "abc", gives 0 rather than an error.
    if (text.empty() || !isDigit(text.front())) {
        return 0;
    }
    // Parsed with its sign so that the smallest int is still in range.
    std::string digits = negative ? "-" : "";
    // Only the leading digits are copied: "42abc" gives "42" and "-7.5" gives "-7".
    digits.append(text.begin(), std::find_if_not(text.begin(), text.end(), isDigit));
    int value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With a 32-bit int, "-2147483648" fits while "2147483648" gives result_out_of_range, which
    // the caller records as an error.
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

void AnswerReader::fail(std::size_t index) {
    // Only the first failure is kept, so later bad parts leave the message naming the earliest
    // one.
    if (error_.empty()) {
        error_ = "Incorrect output parameter received (part " + std::to_string(index) +
                 "): " + shown(view(index));
    }
}

double AnswerReader::number(std::size_t index) {
    if (const auto value = parseNumber(view(index))) {
        return *value;
    }
    fail(index);
    // The caller learns of the failure only through ok(); the value itself is just 0.
    return 0;
}

int AnswerReader::integer(std::size_t index) {
    if (const auto value = parseInteger(view(index))) {
        return *value;
    }
    fail(index);
    return 0;
}

unsigned int AnswerReader::option(std::size_t index) const {
    const auto* bytes = part(index);
    if (bytes == nullptr || bytes->empty()) {
        return 0;
    }
    // Bytes 'A','B' give 0x00420041; a third byte and later ones are ignored, and each byte fills
    // only the low 8 bits of its 16-bit slot.
    unsigned int value = (*bytes)[0];
    if (bytes->size() > 1) {
        value |= static_cast<unsigned int>((*bytes)[1]) << 16;
    }
    return value;
}

unsigned char AnswerReader::firstByte(std::size_t index) const {
    const auto* bytes = part(index);
    return bytes == nullptr || bytes->empty() ? 0 : (*bytes)[0];
}

AnswerReader& AnswerReader::skip(std::size_t count) {
    // Moves the cursor without reading; a cursor past the end makes later reads see missing parts.
    next_ += count;
    return *this;
}

AnswerReader& AnswerReader::operator>>(double& value) {
    // The cursor moves on even when the conversion fails, so the fields after a bad one still line
    // up.
    value = number(next_++);
    return *this;
}

AnswerReader& AnswerReader::operator>>(const char*& value) {
    value = text(next_++);
    return *this;
}

AnswerReader& AnswerReader::operator>>(char& value) {
    value = static_cast<char>(firstByte(next_++));
    return *this;
}

AnswerReader& AnswerReader::operator>>(unsigned int& value) {
    value = option(next_++);
    return *this;
}
