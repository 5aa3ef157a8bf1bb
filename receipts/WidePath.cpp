/*
 * Turns wide text into filesystem paths and back, reading each wchar_t as a UTF-32 code point and
 * joining surrogate pairs. pathFromWide throws std::filesystem::filesystem_error on text that is
 * no Unicode, and tryPathFromWide turns that into nothing, which is how isDirectoryText and
 * absoluteWide meet bad input. The way back decodes native path bytes as UTF-8 with decodeUtf8.
 * absoluteWide gives nothing on an undecodable byte, while wideFromBytes writes such a byte as an
 * escape.
 */
#include "receipts/WidePath.h"

#include <string>
#include <system_error>
#include <utility>

#include "intake/Utf8Char.h"

// Reading each wchar_t as a whole code point needs 32-bit wide characters; other builds stop here.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters are taken as UTF-32");

namespace {

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

[[noreturn]] void refuse() {
    throw std::filesystem::filesystem_error("wide text is not Unicode",
                                            std::make_error_code(std::errc::illegal_byte_sequence));
}

}  // namespace

std::filesystem::path pathFromWide(std::wstring_view text) {
    std::u32string codePoints;
    codePoints.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        // A host that kept UTF-16 units in its wide text: a pair is one code
        // point. A lone half or a value beyond Unicode names no file.
        if (isHighSurrogate(c) && i + 1 < text.size() &&
            isLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            const auto low = static_cast<char32_t>(text[++i]);
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoints.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
            refuse();
        } else {
            codePoints.push_back(c);
        }
    }
    return std::filesystem::path(codePoints);
}

std::optional<std::filesystem::path> tryPathFromWide(std::wstring_view text) {
    try {
        return pathFromWide(text);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

bool isDirectoryText(std::wstring_view text, std::filesystem::path& path) {
    if (text.empty()) {
        return false;
    }
    std::optional<std::filesystem::path> named = tryPathFromWide(text);
    if (!named) {
        return false;
    }
    path = std::move(*named);
    std::error_code ignored;
    // path is assigned before the test, so the caller gets it even when false is returned; a
    // status that cannot be read counts as false rather than throwing.
    return std::filesystem::is_directory(path, ignored);
}

std::optional<std::filesystem::path> absolutePath(const std::filesystem::path& path,
                                                  std::error_code& error) {
    error.clear();
    // Returned as is, so the working directory is not read and error stays clear.
    if (path.empty() || path.is_absolute()) {
        return path;
    }
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    return absolute;
}

std::optional<std::wstring> absoluteWide(std::wstring_view text) {
    const std::optional<std::filesystem::path> named = tryPathFromWide(text);
    if (!named) {
        return std::nullopt;
    }
    std::error_code error;
    const std::optional<std::filesystem::path> absolute = absolutePath(*named, error);
    if (!absolute) {
        return std::nullopt;
    }
    // Strict: a working directory whose name is no text would come back as
    // another name.
    const std::string& bytes = absolute->native();
    std::wstring wide;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char character = decodeUtf8(bytes, i);
        // A length of 0 means no character starts at i, and the whole result is refused rather
        // than shortened.
        if (character.length == 0) {
            return std::nullopt;
        }
        wide += static_cast<wchar_t>(character.codePoint);
        i += character.length;
    }
    return wide;
}

std::wstring wideFromBytes(std::string_view bytes) {
    std::wstring text;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char character = decodeUtf8(bytes, i);
        if (character.length > 0) {
            text += static_cast<wchar_t>(character.codePoint);
            i += character.length;
            continue;
        }
        // A byte that starts no character is shown as its value.
        constexpr const char* kDigits = "0123456789ABCDEF";
        const auto lead = static_cast<unsigned char>(bytes[i]);
        text += L"\\x";
        // High nibble, then low: byte 0xE9 becomes "\xE9", and decoding resumes at the next byte.
        text += static_cast<wchar_t>(kDigits[lead >> 4]);
        text += static_cast<wchar_t>(kDigits[lead & 0xF]);
        ++i;
    }
    return text;
}
