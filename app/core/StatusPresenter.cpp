/*
 * Turns printer error texts into what the status area shows, using plain substring search:
 * case-sensitive in IsBusyAnswer, case-insensitive in ErrorPageFor.
 */
#include "app/core/StatusPresenter.h"

#include <array>

namespace {

const QString kReadErrorPrefix = QStringLiteral("Eroare la citire:");

// One substring and the help page it selects; earlier rules win, so "out of paper on serial" gives
// Paper, not Cable.
struct PageRule {
    const char* fragment;
    StatusPresenter::ErrorPage page;
};

// Checked in this order; a text naming none of them is most often a printer
// left outside its REG OPER mode.
constexpr std::array kPageRules{
    PageRule{"Error reading ping", StatusPresenter::ErrorPage::RegOper},
    PageRule{"out of paper", StatusPresenter::ErrorPage::Paper},
    PageRule{"hartie", StatusPresenter::ErrorPage::Paper},
    PageRule{"portul com", StatusPresenter::ErrorPage::Cable},
    PageRule{"serial", StatusPresenter::ErrorPage::Cable},
    PageRule{"pornita", StatusPresenter::ErrorPage::Cable},
};

// Each group ends with one extra CR LF, so two non-empty groups are separated by a blank line; an
// empty group adds nothing.
void appendGroup(QString& text, const QStringList& entries) {
    if (entries.isEmpty()) {
        return;
    }
    for (const QString& entry : entries) {
        text += QStringLiteral("  • ") + entry + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
}

}  // namespace

QString StatusPresenter::BuildStatusText(const TStatusLists& Lists) {
    QString text;
    appendGroup(text, Lists.Critical);
    appendGroup(text, Lists.NonCritical);
    return text;
}

bool StatusPresenter::IsBusyAnswer(const QString& error) {
    return (error.contains(QStringLiteral("FPR is busy")) ||
            error.contains(QStringLiteral("ocupata"))) &&
           !error.contains(QStringLiteral("hartie"));
}

QString StatusPresenter::StatusReadErrorText(const QString& error) {
    return QStringLiteral("Eroare la citire: ") + error;
}

QString StatusPresenter::DeviceErrorText(const QString& text) {
    QString cleaned = text;
    // The prefix has no trailing blank, so StatusReadErrorText("x") gives "Eroare la citire: x",
    // and this turns it back into " x" with a leading blank.
    return cleaned.remove(kReadErrorPrefix, Qt::CaseSensitive);
}

StatusPresenter::ErrorPage StatusPresenter::ErrorPageFor(const QString& text) {
    for (const PageRule& rule : kPageRules) {
        if (text.contains(QLatin1String(rule.fragment), Qt::CaseInsensitive)) {
            return rule.page;
        }
    }
    return ErrorPage::RegOper;
}
