#pragma once

#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

#include "app/core/TLogLevel.h"

// The parts of one line of the main window's log: "[hh:mm:ss]", the level
// word and its colour (ARGB). The list keeps the newest kMaxLines lines.
class LogLineFormat {
  public:
    static constexpr int kMaxLines = 100;
    static constexpr quint32 kStampColor = 0xFF000080;
    static constexpr quint32 kTextColor = 0xFF000000;

    static QString Stamp(const QTime& time);
    static QString LevelText(TLogLevel level);
    // Every level word, and a stamp of each digit ("[00:00:00]" … "[99:99:99]"):
    // what a column has to hold, whatever the font's digit widths.
    static QStringList LevelTexts();
    static QStringList StampShapes();
    static quint32 LevelColor(TLogLevel level);
};
