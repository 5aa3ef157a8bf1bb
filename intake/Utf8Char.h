#pragma once

#include <cstddef>
#include <string_view>

// One well-formed UTF-8 character: its length in bytes (0 when none starts at
// pos) and its code point. Continuation bytes are checked and overlong forms,
// surrogates and code points beyond U+10FFFF are refused, so that no byte
// sequence can smuggle in a control character or a field separator.
struct Utf8Char {
    std::size_t length = 0;
    char32_t codePoint = 0;
};

// pos must lie within text.
Utf8Char decodeUtf8(std::string_view text, std::size_t pos) noexcept;

// Whether every byte of text belongs to a well-formed character: the one
// rule that tells a file name is text the answers can name again, for the
// library's watch, its single files and the application's scan alike.
bool isUtf8Text(std::string_view text) noexcept;
