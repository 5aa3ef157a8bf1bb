#pragma once

#include <QDate>
#include <QString>

// Date ranges of the report and export forms, worked out from a given today.
class DateRanges {
  public:
    // The day before `today`.
    static QDate Yesterday(const QDate& today);
    // First and last day of the calendar month before `today`'s.
    static QDate PreviousMonthFirst(const QDate& today);
    static QDate PreviousMonthLast(const QDate& today);

    // First and last day of the month given as texts; false with the
    // operator's message when a text is not a valid month or year.
    static bool MonthYearToDateRange(const QString& monthText, const QString& yearText,
                                     QDate& first, QDate& last, QString& errorMessage);
};
