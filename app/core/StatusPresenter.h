#pragma once

#include <QString>

#include "app/core/TStatusLists.h"

// How the main window's status area reads the printer's answers: the warning
// text built from the status lists, whether a failed status read only means
// "busy printing", and which help page fits a device error.
class StatusPresenter {
  public:
    enum class ErrorPage { RegOper, Paper, Cable };

    // "  • " + entry + CR LF for each critical, then each non-critical entry,
    // one more CR LF after each non-empty group; information flags are not
    // shown. Empty when both groups are empty.
    static QString BuildStatusText(const TStatusLists& Lists);

    // A status read that failed because the printer is busy printing (not
    // when the text also speaks of paper, which needs the operator).
    static bool IsBusyAnswer(const QString& error);

    // The text of a failed status read as the error page shows it.
    static QString StatusReadErrorText(const QString& error);
    // The error page's text: every "Eroare la citire:" taken out.
    static QString DeviceErrorText(const QString& text);
    // The help page for an error text (first match wins, case ignored).
    static ErrorPage ErrorPageFor(const QString& text);
};
