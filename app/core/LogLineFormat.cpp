/*
 * Maps each log level to its word and colour through one table indexed by the level's value. It
 * also builds the sample texts that a log column's width is measured against.
 */
#include "app/core/LogLineFormat.h"

#include <array>

namespace {

struct LevelStyle {
    const char* text;
    quint32 color;
};

// Indexed by TLogLevel.
constexpr std::array kLevels{
    LevelStyle{"OK", 0xFF008000},
    LevelStyle{"Info ", 0xFFFFA500},
    LevelStyle{"Eroare ", 0xFFFF0000},
};

const LevelStyle& style(TLogLevel level) {
    const auto index = static_cast<std::size_t>(level);
    // A level value past the table's end falls back to the last entry instead of reading beyond
    // the array.
    return kLevels[index < kLevels.size() ? index : kLevels.size() - 1];
}

}  // namespace

QString LogLineFormat::Stamp(const QTime& time) {
    return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(']');
}

QString LogLineFormat::LevelText(TLogLevel level) {
    return QLatin1String(style(level).text);
}

quint32 LogLineFormat::LevelColor(TLogLevel level) {
    return style(level).color;
}

QStringList LogLineFormat::LevelTexts() {
    QStringList texts;
    for (const LevelStyle& level : kLevels) {
        texts << QLatin1String(level.text);
    }
    return texts;
}

QStringList LogLineFormat::StampShapes() {
    QStringList shapes;
    for (char digit = '0'; digit <= '9'; ++digit) {
        // Repeating %1 fills every digit position with the same digit, so '7' gives "[77:77:77]".
        shapes << QStringLiteral("[%1%1:%1%1:%1%1]").arg(QLatin1Char(digit));
    }
    return shapes;
}
