#pragma once

#include <QString>
#include <QtGlobal>

// What the cash dialog records: cash put into the drawer or taken out of it.
enum class TCashOperation { coDeposit = 0, coWithdraw = 1 };

// The text rules of the cash dialog's amount field and keypad. Amounts are
// fixed-point with four decimals and '.' as the only decimal separator,
// whatever the host's locale says.
class CashAmountInput {
  public:
    // The field's text when the dialog opens or "Clear" is pressed.
    static inline const QString kClearedText = QStringLiteral("0.00");

    // Blanks around, an optional sign, digits, an optional '.' with more
    // digits (".5" and "12." are numbers, "." is not). Decimals past the
    // fourth are rounded half away from zero. False on anything else or on
    // a value too large for the fixed-point range.
    static bool parse(const QString& text, qint64& value);

    // The field after one keypad key (a digit or "."): a second "." is
    // ignored; a text that is no number or is zero (but not a lone ".") is
    // replaced by the key; anything else is extended by it.
    static QString appendKey(const QString& text, const QString& key);

    // After every edit: whether the action may run (a number, not zero after
    // the cut), and the text to show instead when the value had more than two
    // decimals (cut towards zero, shortest form); `replacement` is empty
    // otherwise.
    struct EditCheck {
        bool validAmount = false;
        QString replacement;
    };
    static EditCheck checkEdit(const QString& text);

    // The signed amount handed to the printer: positive for a deposit,
    // negative for a withdrawal, whatever sign the operator typed.
    static qint64 signedAmount(qint64 value, TCashOperation operation);

    // "1,234.50": thousands separated by ',', two decimals rounded half away
    // from zero.
    static QString formatWithThousands(qint64 value);
    // The cash label's text for the amount the printer reports.
    static QString availableCashText(qint64 value);
};
