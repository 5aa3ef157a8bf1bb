/*
 * Converts a null-terminated wide string to UTF-8 one character at a time. Each character is
 * widened to char32_t, a high surrogate followed by a low one is merged into one supplementary
 * code point, and any other invalid value becomes U+FFFD. append then writes the one- to four-byte
 * UTF-8 form.
 */
#include "device/WideStringToUtf8.h"

#include <type_traits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void append(std::string& out, char32_t c) {
    auto put = [&out](char32_t byte) { out += static_cast<char>(byte); };
    // The ranges pick the sequence length: below 0x80 one byte, below 0x800 two, below 0x10000
    // three, else four. For example, U+00E9 gives C3 A9.
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string WideStringToUtf8(wchar_t const* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (wchar_t const* p = text; *p != L'\0'; ++p) {
        // wchar_t is signed here: go through its unsigned form so that a
        // negative value is out of range rather than a small code point.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(*p));
        // p[1] is at worst the terminator, so looking one past a high surrogate stays within the
        // string. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (isHighSurrogate(c) && isLowSurrogate(static_cast<char32_t>(p[1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
        }
        append(out, c);
    }
    return out;
}
