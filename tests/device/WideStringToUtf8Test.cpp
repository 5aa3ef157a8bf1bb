/*
 * Checks WideStringToUtf8 at each UTF-8 length boundary (U+07FF/U+0800, U+FFFF, U+10FFFF), on null
 * and empty input, and on UTF-16 surrogates and out-of-range values.
 */
#include "device/WideStringToUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideStringToUtf8Test, EncodesEveryCodePointInOneToFourBytes) {
    struct Row {
        const wchar_t* text;
        std::string utf8;
    };
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    const wchar_t lowFirst[] = {0xDE00, 0xD83D, 0};
    // A lone or misordered surrogate, and any value above U+10FFFF, each become U+FFFD, encoded EF
    // BF BD; a high surrogate followed by a low one is first joined into one code point.
    const wchar_t beyond[] = {0x110000, 0};
    for (const Row& row : {
             Row{nullptr, ""},
             Row{L"", ""},
             Row{L"FP-700", "FP-700"},
             Row{L"\u0103\u0219\u021B\u00CE", "\xC4\x83\xC8\x99\xC8\x9B\xC3\x8E"},  // ă ș ț Î
             Row{L"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
             Row{L"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
             Row{L"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
             Row{pair, "\xF0\x9F\x98\x80"},  // a UTF-16 pair is one code point
             Row{lone,
                 "a\xEF\xBF\xBD"
                 "b"},
             Row{lowFirst, "\xEF\xBF\xBD\xEF\xBF\xBD"},
             Row{beyond, "\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(WideStringToUtf8(row.text), row.utf8);
    }
}

}  // namespace
