#pragma once

#include <QString>
#include <QtGlobal>

// Money and counters of the application: fixed-point with four decimals
// (the value times 10000). The library takes and returns doubles.
class FixedPoint {
  public:
    static constexpr qint64 kScale = 10000;

    // The double × 10000 rounded to the nearest integer, halves to even.
    static qint64 fromDouble(double value);
    static double toDouble(qint64 fixed);
    // A whole number: the value rounded half away from zero ("0" pattern).
    static QString formatWhole(qint64 fixed);
    // The shortest decimal form: "120", "12.5", "-0.0001"; '.' as separator.
    static QString formatShortest(qint64 fixed);
};
