#pragma once

#include <filesystem>
#include <string_view>

// A path from a host's wide text. Wide characters are code points here, so
// they go through the UTF-32 to UTF-8 conversion of std::filesystem rather
// than the process locale's (which, in the "C" locale, refuses every
// non-ASCII character). A surrogate pair counts as one code point. A text that
// is no valid Unicode (a lone surrogate, a value beyond U+10FFFF) raises
// std::filesystem::filesystem_error.
std::filesystem::path pathFromWide(std::wstring_view text);
