/*
 * Assembles one wide-character command: the constructor writes the command byte, the message type
 * and the name, and the first data field calls data(), which adds "*&" once. Each value writer
 * checks its characters or its number before append(). A failure goes to refuse(), which sets
 * invalid_ and keeps the first offending field, while the writers go on returning *this so a
 * chained build continues. Numbers are written with to_chars, so the output does not depend on the
 * locale; literal() alone skips the checks.
 */
#include "commands/CommandBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace {

// Like a stream's precision: a negative count means the default of 6; the
// upper bound keeps the largest double with its decimals inside the buffer.
constexpr int kDefaultDecimals = 6;
constexpr int kMaxDecimals = 100;

// Between an item's name and its unit.
constexpr wchar_t kNameUnitSeparator = L'`';

bool isPrinterCharacter(wchar_t c) {
    const auto code = static_cast<unsigned long>(c);
    // The cast makes a negative wchar_t, where wchar_t is signed, compare as a large value and so
    // fail the range.
    return code >= 0x20 && code <= 0xFF && c != L';';
}

std::wstring widen(std::string_view ascii) {
    // Each char becomes one wchar_t of the same value; in this file only to_chars output and
    // digits are widened.
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring nonFiniteText(double value) {
    return std::isnan(value) ? L"nan" : (value < 0 ? L"-inf" : L"inf");
}

}  // namespace

CommandBuilder::CommandBuilder(unsigned char commandByte, OptionMessageType type,
                               std::wstring_view name)
    : type_(type) {
    command_.reserve(64 + name.size());
    command_.push_back(static_cast<wchar_t>(commandByte));
    // The message type's value goes in as the second character, ahead of the name.
    command_.push_back(static_cast<wchar_t>(type));
    command_.append(name);
}

CommandBuilder& CommandBuilder::data() {
    if (!hasData_) {
        // hasData_ keeps the marker to one, however many fields follow.
        command_.append(L"*&");
        hasData_ = true;
    }
    return *this;
}

void CommandBuilder::append(std::wstring_view checkedValue) {
    data();
    command_.append(checkedValue);
}

bool CommandBuilder::isPrinterText(std::wstring_view value) {
    return std::all_of(value.begin(), value.end(), isPrinterCharacter);
}

bool CommandBuilder::isNameText(std::wstring_view value) {
    return isPrinterText(value) && value.find(kNameUnitSeparator) == std::wstring_view::npos;
}

bool CommandBuilder::check(std::wstring_view value) {
    if (isPrinterText(value)) {
        return true;
    }
    refuse(value);
    return false;
}

CommandBuilder& CommandBuilder::refuse(std::wstring_view field) {
    // Only the first refusal is kept, so invalidField() names the earliest bad field.
    if (valid()) {
        invalid_ = true;
        invalidField_ = field;
    }
    return *this;
}

CommandBuilder& CommandBuilder::text(const wchar_t* value) {
    // A null value writes nothing, not even "*&", and leaves the command valid.
    if (value != nullptr && check(value)) {
        append(value);
    }
    return *this;
}

CommandBuilder& CommandBuilder::paddedText(const wchar_t* value, std::size_t width, Pad side) {
    // Null is taken as empty text, so it still yields width blanks.
    std::wstring_view view = value ? std::wstring_view(value) : std::wstring_view();
    if (!check(view)) {
        return *this;
    }
    // Width 5 and "ab" give three blanks; a text of width characters or more gets none and is not
    // cut.
    const std::wstring blanks(width > view.size() ? width - view.size() : 0, L' ');
    if (side == Pad::Left) {
        append(blanks);
    }
    append(view);
    if (side == Pad::Right) {
        append(blanks);
    }
    return *this;
}

CommandBuilder& CommandBuilder::nameText(const wchar_t* value, std::size_t width) {
    // Only a non-null value needs the grave-accent test; null goes on to paddedText and becomes
    // blanks.
    if (value != nullptr && !isNameText(value)) {
        refuse(value);
        return *this;
    }
    return paddedText(value, width);
}

std::optional<std::wstring> CommandBuilder::fixedText(double value, int decimals) {
    if (!std::isfinite(value)) {
        refuse(nonFiniteText(value));
        return std::nullopt;
    }
    char buffer[512];
    // Decimals -1 give 6 and decimals 250 give 100.
    const int precision = decimals < 0 ? kDefaultDecimals : std::min(decimals, kMaxDecimals);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        // The refusal then shows "?" as its field.
        refuse(L"?");
        return std::nullopt;
    }
    return widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

CommandBuilder& CommandBuilder::fixed(double value, int decimals) {
    if (const auto digits = fixedText(value, decimals)) {
        append(*digits);
    }
    return *this;
}

CommandBuilder& CommandBuilder::zeroFilled(double value, int decimals, int width) {
    if (value < 0) {
        // A negative value is refused with its own fixed text, so -1.5 with 2 decimals shows
        // "-1.50". For -inf, fixedText has already refused with "-inf", and the later refuse("-")
        // is ignored.
        return refuse(fixedText(value, decimals).value_or(L"-"));
    }
    // Mapping -0.0 to 0.0 keeps a "-0.00" from appearing ahead of the zero fill; NaN reaches
    // fixedText here and is refused there.
    if (auto digits = fixedText(value == 0 ? 0.0 : value, decimals)) {
        if (width > 0 && digits->size() < static_cast<std::size_t>(width)) {
            // zeroFilled(1.5, 5, 10) turns "1.50000" (7 characters) into "0001.50000".
            digits->insert(0, static_cast<std::size_t>(width) - digits->size(), L'0');
        }
        append(*digits);
    }
    return *this;
}

CommandBuilder& CommandBuilder::general(double value) {
    if (!std::isfinite(value)) {
        return refuse(nonFiniteText(value));
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    append(widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer))));
    return *this;
}

CommandBuilder& CommandBuilder::integer(long long value, int width) {
    char buffer[32];
    // Negating in unsigned arithmetic gives the magnitude even of the smallest long long, whose
    // negation does not fit a long long.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    std::string digits(buffer, result.ptr);
    // Zeros go in before the sign, so integer(-5, 3) gives "-005" and the width counts digits
    // only.
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    if (value < 0) {
        digits.insert(0, 1, '-');
    }
    append(widen(digits));
    return *this;
}

std::wstring CommandBuilder::optionText(unsigned long long packed) {
    std::wstring characters;
    for (int i = 0; i < 4; ++i) {
        // Packed 0x00420041 gives "AB"; a zero character ends the text, and the characters after
        // it are dropped.
        const auto c = static_cast<wchar_t>((packed >> (16 * i)) & 0xFFFF);
        if (c == L'\0') {
            break;
        }
        characters.push_back(c);
    }
    return characters;
}

std::wstring CommandBuilder::numberText(double value) {
    if (!std::isfinite(value)) {
        return nonFiniteText(value);
    }
    char buffer[64];
    const auto result =
        std::fabs(value) < 1e15
            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
    return widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

CommandBuilder& CommandBuilder::option(unsigned long long packed) {
    const std::wstring characters = optionText(packed);
    // The characters come from the caller's value, so they are checked like text; packed 0 gives
    // empty text, which passes and writes only "*&".
    if (check(characters)) {
        append(characters);
    }
    return *this;
}

CommandBuilder& CommandBuilder::literal(std::wstring_view characters) {
    append(characters);
    return *this;
}

std::string CommandBuilder::invalidField() const {
    std::string narrow;
    narrow.reserve(invalidField_.size());
    for (wchar_t c : invalidField_) {
        const auto code = static_cast<unsigned long>(c);
        // Characters outside 0x20 to 0xFF become '?'; those from 0x80 to 0xFF become single bytes
        // of the same value.
        narrow.push_back(code >= 0x20 && code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return narrow;
}
