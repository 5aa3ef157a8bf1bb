#pragma once

#include <string>
#include <string_view>

// White space of receipt lines and fields: space, TAB, LF, VT, FF and CR. Bytes
// of 0x80 and above are never white space, whatever the process's locale says.
bool isReceiptSpace(char c) noexcept;

// Rewrites a FiscalNet decimal text ("12.5") in place as the integer text of
// units of 10^-decimals ("1250" for 2 decimals), cutting extra digits without
// rounding. Blanks around the number are removed, and a text of blanks only
// becomes empty, so that it is refused as an empty number. Any other text that
// is not a FiscalNet number is left as it stands, so that the value reader
// refuses it instead of reading it as another amount. decimals outside 0..9
// are refused with an invalid-argument failure.
std::string& normalizeDoubleString(std::string& text, int decimals);

// The number text of a storno price or a cash-out amount, given positive on
// the line: the sign is put after blanks and a '+' are taken off (" 2.5" and
// "+250" give "-2.5" and "-250"), never before them. A blank text gives an
// empty one, refused as an empty number; a text already negative gets a second
// '-', which the value reader refuses.
std::string negated(const std::string& number);

// Widens byte by byte, sign-extending to a 16-bit unit: 0x80..0xFF become
// 0xFF80..0xFFFF. Only the low byte reaches the printer, so the byte survives.
std::wstring convertStringToWideString(const std::string& text);

// A copy without white space at both ends.
std::string trim(const std::string& text);
