#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A path from a host's wide text. Wide characters are code points here, so
// they go through the UTF-32 to UTF-8 conversion of std::filesystem rather
// than the process locale's (which, in the "C" locale, refuses every
// non-ASCII character). A surrogate pair counts as one code point. A text that
// is no valid Unicode (a lone surrogate, a value beyond U+10FFFF) raises
// std::filesystem::filesystem_error.
std::filesystem::path pathFromWide(std::wstring_view text);

// The path of a wide text, or nothing for a text that is no valid Unicode.
std::optional<std::filesystem::path> tryPathFromWide(std::wstring_view text);

// A wide text that names an existing directory (following links); its path
// goes to path. An empty text names none.
bool isDirectoryText(std::wstring_view text, std::filesystem::path& path);

// The wide text of bytes that are meant as UTF-8 (a file name, a system
// text). A byte that starts no valid UTF-8 character is shown as "\xNN", so
// that a name that is no text can still be told to a person.
std::wstring wideFromBytes(std::string_view bytes);
