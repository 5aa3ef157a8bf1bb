/*
 * Builds ANAF export file names as a prefix, the serial, the code and the numbers joined by
 * underscores. isSafePart is a separate check that the name builders do not call themselves.
 */
#include "receipts/AnafFileName.h"

#include <charconv>

#include "receipts/TextHelpers.h"

namespace {

// Serial and code are widened with convertStringToWideString, each followed by an underscore.
std::wstring prefixed(const wchar_t* prefix, const std::string& serial, const std::string& code) {
    return prefix + convertStringToWideString(serial) + L"_" + convertStringToWideString(code) +
           L"_";
}

}  // namespace

bool AnafFileName::isSafePart(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses control bytes, DEL, every byte from 0x80 up, and both slashes.
        if (byte < 0x20 || byte > 0x7E || c == '/' || c == '\\') {
            return false;
        }
    }
    // ".." is refused anywhere in the text, not only as a whole part.
    return text.find("..") == std::string_view::npos;
}

std::wstring AnafFileName::perZ(const std::string& serial, const std::string& code, int z) {
    return prefixed(L"A4203_", serial, code) + number(z) + L".p7b";
}

std::wstring AnafFileName::summary(const std::string& serial, const std::string& code, int first,
                                   int last) {
    return prefixed(L"A4200_", serial, code) + number(first) + L"_" + number(last) + L".p7b";
}

std::wstring AnafFileName::number(int value) {
    char digits[16];
    // to_chars ignores the locale. The longest int, "-2147483648", fits in the 16 chars, so the
    // result's error is not checked. Example: 42 gives L"42".
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::wstring(digits, result.ptr);
}
