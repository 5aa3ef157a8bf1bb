#include "commands/ReportArguments.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kDateLength = 6;

}  // namespace

void ReportArguments::date(CommandBuilder& command, const wchar_t* date) {
    if (date == nullptr) {
        command.refuse(L"data lipsa (pointer nul)");
        return;
    }
    const std::wstring_view text(date);
    const bool sixDigits =
        text.size() == kDateLength &&
        std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    if (!sixDigits) {
        command.refuse(text);
        return;
    }
    command.text(date);
}

void ReportArguments::counter(CommandBuilder& command, double value, int width) {
    // Written with no decimals, 2.5 would select report 3 (or 2); a number
    // beyond an int is no report the printer can hold.
    if (!(value >= 0 && value <= INT_MAX) || std::floor(value) != value) {
        command.refuse(CommandBuilder::numberText(value));
        return;
    }
    command.integer(static_cast<long long>(value), width);
}
