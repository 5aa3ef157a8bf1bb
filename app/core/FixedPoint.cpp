/*
 * Converts between doubles and the scaled integers. It formats the integers as text using integer
 * arithmetic only, without going back through double.
 */
#include "app/core/FixedPoint.h"

#include <cmath>

qint64 FixedPoint::fromDouble(double value) {
    // nearbyint follows the default rounding mode: halves to even.
    return static_cast<qint64>(std::nearbyint(value * static_cast<double>(kScale)));
}

double FixedPoint::toDouble(qint64 fixed) {
    return static_cast<double>(fixed) / static_cast<double>(kScale);
}

QString FixedPoint::formatWhole(qint64 fixed) {
    // Adding half before the truncating division rounds away from zero. 25000 gives 30000 / 10000
    // = 3, and -25000 gives -30000 / 10000 = -3.
    const qint64 half = fixed < 0 ? -kScale / 2 : kScale / 2;
    return QString::number((fixed + half) / kScale);
}

QString FixedPoint::formatShortest(qint64 fixed) {
    const bool negative = fixed < 0;
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(fixed) : static_cast<quint64>(fixed);
    QString text = QString::number(magnitude / kScale);
    quint64 fraction = magnitude % kScale;
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0')) {
            digits.chop(1);
        }
        text += u'.' + digits;
    }
    return negative ? u'-' + text : text;
}
