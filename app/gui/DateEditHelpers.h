#pragma once

#include <QDate>

class QDateEdit;
class QLineEdit;

// Fills the date fields of the report and export forms. Each field is
// optional (null is skipped).
class DateEditHelpers {
  public:
    static void SetYesterday(QDateEdit* start, QDateEdit* stop,
                             const QDate& today = QDate::currentDate());
    // The calendar month before today's: its first and last day.
    static void SetPreviousMonthRange(QDateEdit* start, QDateEdit* stop,
                                      const QDate& today = QDate::currentDate());
    // The calendar month before today's: its number and year as decimal text.
    static void SetPreviousMonthToEdits(QLineEdit* month, QLineEdit* year,
                                        const QDate& today = QDate::currentDate());
};
