/*
 * Fills Qt date and text fields from DateRanges results for a given day, which defaults to the
 * current date, and skips any field passed as null.
 */
#include "app/gui/DateEditHelpers.h"

#include <QDateEdit>
#include <QLineEdit>

#include "app/core/DateRanges.h"

void DateEditHelpers::SetYesterday(QDateEdit* start, QDateEdit* stop, const QDate& today) {
    const QDate yesterday = DateRanges::Yesterday(today);
    for (QDateEdit* edit : {start, stop}) {
        if (edit != nullptr) {
            edit->setDate(yesterday);
        }
    }
}

void DateEditHelpers::SetPreviousMonthRange(QDateEdit* start, QDateEdit* stop, const QDate& today) {
    if (start != nullptr) {
        start->setDate(DateRanges::PreviousMonthFirst(today));
    }
    if (stop != nullptr) {
        stop->setDate(DateRanges::PreviousMonthLast(today));
    }
}

void DateEditHelpers::SetPreviousMonthToEdits(QLineEdit* month, QLineEdit* year,
                                              const QDate& today) {
    // Month and year both come from the previous month's first day, so a day in January gives
    // month 12 and the year before.
    const QDate previous = DateRanges::PreviousMonthFirst(today);
    if (month != nullptr) {
        month->setText(QString::number(previous.month()));
    }
    if (year != nullptr) {
        year->setText(QString::number(previous.year()));
    }
}
