/*
 * Decodes one UTF-8 character. The lead byte's range gives the length and, for the E0, ED, F0 and
 * F4 lead bytes, a narrower range for the second byte. Each continuation byte then adds six bits.
 * isUtf8Text walks the text one character at a time and fails at the first length of 0.
 */
#include "intake/Utf8Char.h"

namespace {

unsigned byteAt(std::string_view text, std::size_t pos) noexcept {
    return static_cast<unsigned char>(text[pos]);
}

}  // namespace

Utf8Char decodeUtf8(std::string_view text, std::size_t pos) noexcept {
    const unsigned lead = byteAt(text, pos);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    // C0 and C1 are refused because they could only encode values below 0x80 in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // After E0, a second byte below A0 would be overlong. After ED, a second byte above 9F
        // would encode a surrogate.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        // After F0, a second byte below 90 would be overlong. After F4, a second byte above 8F
        // would exceed U+10FFFF.
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    // pos lies within text, so the subtraction cannot wrap.
    if (text.size() - pos < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byteAt(text, pos + i);
        const unsigned low = i == 1 ? secondLow : 0x80;
        const unsigned high = i == 1 ? secondHigh : 0xBF;
        if (next < low || next > high) {
            return {};
        }
        // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {length, codePoint};
}

bool isUtf8Text(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = decodeUtf8(text, i).length;
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}
