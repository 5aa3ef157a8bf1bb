/*
 * Works out report date ranges from a given today with QDate arithmetic. MonthYearToDateRange
 * checks the month and year texts before building the first and last day of that month.
 */
#include "app/core/DateRanges.h"

namespace {

// A whole decimal number; QString's conversion ignores the locale.
bool parseInteger(const QString& text, long long& value) {
    bool ok = false;
    value = text.trimmed().toLongLong(&ok, 10);
    return ok;
}

}  // namespace

QDate DateRanges::Yesterday(const QDate& today) {
    return today.addDays(-1);
}

QDate DateRanges::PreviousMonthFirst(const QDate& today) {
    // Starting from the month's first day avoids day clamping: on 31 March, 1 March minus one
    // month gives 1 February.
    return QDate(today.year(), today.month(), 1).addMonths(-1);
}

QDate DateRanges::PreviousMonthLast(const QDate& today) {
    // The day before this month's first day is the last day of the previous month, whatever its
    // length: 15 March 2024 gives 29 February.
    return QDate(today.year(), today.month(), 1).addDays(-1);
}

bool DateRanges::MonthYearToDateRange(const QString& monthText, const QString& yearText,
                                      QDate& first, QDate& last, QString& errorMessage) {
    errorMessage.clear();
    long long month = 0;
    long long year = 0;
    if (!parseInteger(monthText, month)) {
        errorMessage = "Invalid month value: " + monthText;
        return false;
    }
    if (!parseInteger(yearText, year)) {
        errorMessage = "Invalid year value: " + yearText;
        return false;
    }
    // The range checks come after both parses, so a message about text that is not a number takes
    // priority over a range message.
    if (month < 1 || month > 12) {
        errorMessage = QStringLiteral("Month must be between 1 and 12.");
        return false;
    }
    if (year < 1900 || year > 9999) {
        errorMessage = QStringLiteral("Year must be between 1900 and 9999.");
        return false;
    }
    first = QDate(static_cast<int>(year), static_cast<int>(month), 1);
    // One month after the first day, minus one day, is the month's last day: month 2 of 2023 gives
    // 28 February.
    last = first.addMonths(1).addDays(-1);
    return true;
}
