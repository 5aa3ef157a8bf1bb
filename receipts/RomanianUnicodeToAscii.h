#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

// Folds the text of a receipt file to plain ASCII before it is split into
// lines: UTF-8 and UTF-16 with a byte-order mark are recognised, any other
// text is read as one of the Romanian single-byte code pages; the Romanian
// letters with diacritics become their base letters and every other character
// outside ASCII is dropped. Holds no state.
class RomanianUnicodeToAscii {
  public:
    // The folded letters. The cedilla forms of S and T are not among them and
    // are dropped like any other character outside ASCII.
    static constexpr std::array<std::pair<char16_t, char>, 10> romanian_unicode{{
        {u'\u0102', 'A'},
        {u'\u0103', 'a'},
        {u'\u00C2', 'A'},
        {u'\u00E2', 'a'},
        {u'\u00CE', 'I'},
        {u'\u00EE', 'i'},
        {u'\u0218', 'S'},
        {u'\u0219', 's'},
        {u'\u021A', 'T'},
        {u'\u021B', 't'},
    }};

    // The same letters in the single-byte code pages of Romanian text:
    // Windows-1250, ISO 8859-2 and ISO 8859-16 put them at the same bytes (the
    // first two with the cedilla forms of S and T, the last with the comma
    // below).
    static constexpr std::array<std::pair<unsigned char, char>, 10> romanian_code_page{{
        {0xC3, 'A'},
        {0xE3, 'a'},
        {0xC2, 'A'},
        {0xE2, 'a'},
        {0xCE, 'I'},
        {0xEE, 'i'},
        {0xAA, 'S'},
        {0xBA, 's'},
        {0xDE, 'T'},
        {0xFE, 't'},
    }};

    // ASCII for any input. A text that is neither well-formed UTF-8 nor UTF-16
    // with a byte-order mark is taken as a single-byte code page: the bytes of
    // romanian_code_page fold to their letters, the other bytes above 0x7F
    // are dropped.
    static std::string process_multibyte_string(const std::string& input);

    // Folds a UTF-8 text in place; a byte that starts no well-formed character
    // is dropped.
    static void replace_romanian_utf8(std::string& text);

    // Fold UTF-16 text that starts with its byte-order mark; without the mark
    // the input is returned as it is.
    static std::string convert_utf16le_romanian_to_ascii(const std::string& input);
    static std::string convert_utf16BE_romanian_to_ascii(const std::string& input);

    // The ASCII byte for a code point: itself below 0x80, the base letter of a
    // folded letter, nothing otherwise.
    static std::optional<char> fold(char32_t codePoint) noexcept;
};
