#include "receipts/RomanianUnicodeToAscii.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "intake/Utf8Char.h"

namespace {

unsigned byteAt(std::string_view text, std::size_t pos) noexcept {
    return static_cast<unsigned char>(text[pos]);
}

bool isAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII itself, the base letter of a letter in the table, nothing otherwise.
template <typename Letter, std::size_t N>
std::optional<char> foldBy(const std::array<std::pair<Letter, char>, N>& table,
                           char32_t character) noexcept {
    if (character < 0x80) {
        return static_cast<char>(character);
    }
    for (const auto& [letter, base] : table) {
        if (character == static_cast<char32_t>(letter)) {
            return base;
        }
    }
    return std::nullopt;
}

bool startsWith(std::string_view text, unsigned first, unsigned second) noexcept {
    return text.size() >= 2 && byteAt(text, 0) == first && byteAt(text, 1) == second;
}

std::string convertUtf16(const std::string& input, bool bigEndian) {
    if (!startsWith(input, bigEndian ? 0xFE : 0xFF, bigEndian ? 0xFF : 0xFE)) {
        return input;
    }
    std::string folded;
    folded.reserve(input.size() / 2);
    // A last odd byte is half a unit and is ignored.
    for (std::size_t pos = 2; pos + 1 < input.size(); pos += 2) {
        const unsigned first = byteAt(input, pos);
        const unsigned second = byteAt(input, pos + 1);
        const char32_t unit = bigEndian ? (first << 8) | second : (second << 8) | first;
        // Surrogates fold to nothing, so a pair drops whole.
        if (const std::optional<char> letter = RomanianUnicodeToAscii::fold(unit)) {
            folded.push_back(*letter);
        }
    }
    return folded;
}

}  // namespace

std::optional<char> RomanianUnicodeToAscii::fold(char32_t codePoint) noexcept {
    return foldBy(romanian_unicode, codePoint);
}

std::string RomanianUnicodeToAscii::process_multibyte_string(const std::string& input) {
    if (isAscii(input)) {
        return input;
    }
    // No well-formed UTF-8 text starts with either mark: FE and FF start no
    // character.
    if (startsWith(input, 0xFF, 0xFE)) {
        return convert_utf16le_romanian_to_ascii(input);
    }
    if (startsWith(input, 0xFE, 0xFF)) {
        return convert_utf16BE_romanian_to_ascii(input);
    }
    std::string text = input;
    replace_romanian_utf8(text);
    return text;
}

void RomanianUnicodeToAscii::replace_romanian_utf8(std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char character = decodeUtf8(text, pos);
        // A byte of a code page. Only the Romanian letters sit at the same
        // bytes in every code page a Romanian system writes; any other byte
        // above 0x7F means something else from one code page to the next, and
        // the printer would print it as something else again, so it is
        // dropped.
        const std::optional<char> letter = character.length == 0
                                               ? foldBy(romanian_code_page, byteAt(text, pos))
                                               : fold(character.codePoint);
        if (letter) {
            folded.push_back(*letter);
        }
        pos += character.length == 0 ? 1 : character.length;
    }
    text = std::move(folded);
}

std::string RomanianUnicodeToAscii::convert_utf16le_romanian_to_ascii(const std::string& input) {
    return convertUtf16(input, false);
}

std::string RomanianUnicodeToAscii::convert_utf16BE_romanian_to_ascii(const std::string& input) {
    return convertUtf16(input, true);
}
