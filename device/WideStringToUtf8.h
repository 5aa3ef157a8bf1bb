#pragma once

#include <string>

// UTF-8 form of a wide text; a null text gives an empty text. Wide characters
// are code points here. A surrogate pair (text that came from UTF-16 unchanged)
// is combined into its code point; a lone surrogate or a value beyond U+10FFFF
// becomes U+FFFD, so the result is always valid UTF-8.
std::string WideStringToUtf8(wchar_t const* text);
