/*
 * Turns the amount field's text into a fixed-point value with four decimals and builds the keypad
 * and edit results on it. appendKey and checkEdit both go through parse, and checkEdit cuts the
 * value to cents and reformats it with FixedPoint. formatWithThousands rounds a value to cents for
 * display. The class keeps no state; every method is static.
 */
#include "app/core/CashAmountInput.h"

#include "app/core/FixedPoint.h"

namespace {

// Beyond this many integer digits the value no longer fits ×10000 in 64 bits.
constexpr int kMaxIntegerDigits = 14;

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

bool CashAmountInput::parse(const QString& text, qint64& value) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 whole = 0;
    int wholeDigits = 0;
    while (i < t.size() && isDigit(t[i])) {
        // This check comes before the digit is added, and leading zeros are not counted, so
        // "000123" is accepted. A fifteenth significant digit returns false before `whole` can
        // overflow.
        if (wholeDigits == kMaxIntegerDigits) {
            return false;
        }
        if (whole != 0 || t[i] != QLatin1Char('0')) {
            ++wholeDigits;
        }
        whole = whole * 10 + (t[i].unicode() - '0');
        ++i;
    }
    const bool hadWhole = i > digitsStart;
    qint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    bool hadFraction = false;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            hadFraction = true;
            const int digit = t[i].unicode() - '0';
            if (fractionDigits < 4) {
                fraction = fraction * 10 + digit;
                ++fractionDigits;
            } else if (fractionDigits == 4) {
                // Only the fifth decimal decides the rounding; later digits are read and ignored,
                // so "0.00004999" gives 0.
                roundUp = digit >= 5;
                ++fractionDigits;
            }
            ++i;
        }
    }
    // This rejects anything left over, such as a comma or a second sign, and a text with no digits
    // at all, such as "", "-" or ".".
    if (i != t.size() || (!hadWhole && !hadFraction)) {
        return false;
    }
    // Pads the fraction to four decimals: "1.5" gives whole 1 and fraction 5, padded to 5000,
    // which makes a magnitude of 15000.
    for (int d = fractionDigits; d < 4; ++d) {
        fraction *= 10;
    }
    // The rounding unit is added to the magnitude before the sign is applied, so "-0.00005" gives
    // -1, rounding away from zero.
    qint64 magnitude = whole * FixedPoint::kScale + fraction + (roundUp ? 1 : 0);
    value = negative ? -magnitude : magnitude;
    return true;
}

QString CashAmountInput::appendKey(const QString& text, const QString& key) {
    const QString dot = QStringLiteral(".");
    if (key == dot && text.contains(dot)) {
        return text;
    }
    qint64 value = 0;
    const bool isNumber = parse(text, value);
    // A non-number other than a lone "." (empty, "abc") is replaced by the key. A lone "." falls
    // through and is extended, so "." followed by "5" gives ".5".
    if (!isNumber && text != dot) {
        return key;
    }
    // Zero, including the cleared "0.00", is replaced, so the first digit pressed gives "5" and
    // not "0.005".
    if (isNumber && value == 0) {
        return key;
    }
    return text + key;
}

CashAmountInput::EditCheck CashAmountInput::checkEdit(const QString& text) {
    EditCheck check;
    qint64 value = 0;
    if (!parse(text, value)) {
        return check;
    }
    // Cents are the smallest unit the printer takes for cash in and out.
    const qint64 cut = value / 100 * 100;
    if (cut != value) {
        check.replacement = FixedPoint::formatShortest(cut);
    }
    // Judged on the amount the field shows after the cut: "0.009" becomes
    // "0", which must not enable a cash operation of nothing.
    check.validAmount = cut != 0;
    return check;
}

qint64 CashAmountInput::signedAmount(qint64 value, TCashOperation operation) {
    // The sign the operator typed is dropped; only the operation decides it.
    const qint64 magnitude = value < 0 ? -value : value;
    return operation == TCashOperation::coDeposit ? magnitude : -magnitude;
}

QString CashAmountInput::formatWithThousands(qint64 value) {
    const bool negative = value < 0;
    // The negation is done in unsigned arithmetic, so the smallest qint64 does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    // The value is in ten-thousandths, and adding 50 before dividing by 100 rounds to cents: 12345
    // gives 123 (1.23), and 12350 gives 124 (1.24).
    const quint64 cents = (magnitude + 50) / 100;
    const QString digits = QString::number(cents / 100);
    QString grouped;
    for (qsizetype k = 0; k < digits.size(); ++k) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three:
        // "1234567" gives "1,234,567".
        if (k > 0 && (digits.size() - k) % 3 == 0) {
            grouped += QLatin1Char(',');
        }
        grouped += digits[k];
    }
    const QString result =
        grouped + QLatin1Char('.') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    // A negative value that rounds to 0.00 gets no minus sign.
    return negative && cents != 0 ? QLatin1Char('-') + result : result;
}

QString CashAmountInput::availableCashText(qint64 value) {
    return QStringLiteral("Suma numerar disponibilă în casă: ") + formatWithThousands(value) +
           QStringLiteral("lei");
}
