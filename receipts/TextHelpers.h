#pragma once

#include <string>
#include <string_view>

// White space of receipt lines and fields: space, TAB, LF, VT, FF and CR. Bytes
// of 0x80 and above are never white space, whatever the process's locale says.
bool isReceiptSpace(char c) noexcept;

// Rewrites a FiscalNet decimal text ("12.5") in place as the integer text of
// units of 10^-decimals ("1250" for 2 decimals), cutting extra digits without
// rounding. Blanks around the number are removed. A text that is not
// [sign]digits[.digits] is left as it stands, so that the value reader refuses
// it instead of reading it as another amount. decimals outside 0..9 are refused
// with an invalid-argument failure.
std::string& normalizeDoubleString(std::string& text, int decimals);

// Widens byte by byte, sign-extending to a 16-bit unit: 0x80..0xFF become
// 0xFF80..0xFFFF. Only the low byte reaches the printer, so the byte survives.
std::wstring convertStringToWideString(const std::string& text);

// A copy without white space at both ends.
std::string trim(const std::string& text);
