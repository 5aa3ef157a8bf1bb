#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// A path from a host's wide text. Wide characters are code points here, so
// they go through the UTF-32 to UTF-8 conversion of std::filesystem rather
// than the process locale's (which, in the "C" locale, refuses every
// non-ASCII character). A surrogate pair counts as one code point. A text that
// is no valid Unicode (a lone surrogate, a value beyond U+10FFFF) raises
// std::filesystem::filesystem_error.
std::filesystem::path pathFromWide(std::wstring_view text);

// The path of a wide text, or nothing for a text that is no valid Unicode.
std::optional<std::filesystem::path> tryPathFromWide(std::wstring_view text);

// The absolute form of a path: a relative one is taken from the working
// directory of now, lexically (no link followed, "." and ".." kept), so that
// it names the same file whatever the working directory is later, or in
// another process sharing what it is kept in. An empty path stays empty: it
// names nothing. Nothing when the working directory cannot be read; error
// then says why.
std::optional<std::filesystem::path> absolutePath(const std::filesystem::path& path,
                                                  std::error_code& error);

// The same for a wide text, through UTF-8 both ways. Nothing when the text is
// no valid Unicode, or the working directory cannot be read or is no UTF-8
// text (its name could not be told in wide characters).
std::optional<std::wstring> absoluteWide(std::wstring_view text);

// A wide text that names an existing directory (following links); its path
// goes to path. An empty text names none.
bool isDirectoryText(std::wstring_view text, std::filesystem::path& path);

// The wide text of bytes that are meant as UTF-8 (a file name, a system
// text). A byte that starts no valid UTF-8 character is shown as "\xNN", so
// that a name that is no text can still be told to a person.
std::wstring wideFromBytes(std::string_view bytes);
