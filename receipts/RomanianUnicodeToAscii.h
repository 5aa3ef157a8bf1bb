#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

// Folds the text of a receipt file to plain ASCII before it is split into
// lines: UTF-16 with a byte-order mark is recognised; any other text is read as
// UTF-8 where its bytes make well-formed characters and as one of the Romanian
// single-byte code pages where they do not. The Romanian letters with
// diacritics become their base letters and every other character outside ASCII
// is dropped. Holds no state.
class RomanianUnicodeToAscii {
  public:
    // The folded letters. S and T come with the comma below, the Romanian
    // letters, and with the cedilla, which is what a Windows-1250 or ISO 8859-2
    // text converted to Unicode holds.
    static constexpr std::array<std::pair<char16_t, char>, 14> romanian_unicode{{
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
        {u'\u015E', 'S'},
        {u'\u015F', 's'},
        {u'\u0162', 'T'},
        {u'\u0163', 't'},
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

    // ASCII for any input. A text without a UTF-16 byte-order mark goes
    // through replace_romanian_utf8.
    static std::string process_multibyte_string(const std::string& input);

    // Folds a text in place: each well-formed UTF-8 character as Unicode, each
    // byte that is part of none as a single-byte code page, where the bytes of
    // romanian_code_page fold to their letters and the others above 0x7F are
    // dropped. So a UTF-8 text with a stray code-page byte keeps its UTF-8
    // letters, and a code-page text is read byte by byte unless two of its
    // bytes happen to make a well-formed character, which is then read, and
    // dropped, as that character: a capital A with breve or circumflex or I
    // with circumflex (C3, C2, CE) right before a byte from 80 to BF, such as
    // the capital S with cedilla (AA), makes one.
    static void replace_romanian_utf8(std::string& text);

    // Fold UTF-16 text that starts with its byte-order mark; without the mark
    // the input is returned as it is.
    static std::string convert_utf16le_romanian_to_ascii(const std::string& input);
    static std::string convert_utf16BE_romanian_to_ascii(const std::string& input);

    // The ASCII byte for a code point: itself below 0x80, the base letter of a
    // folded letter, nothing otherwise.
    static std::optional<char> fold(char32_t codePoint) noexcept;
};
