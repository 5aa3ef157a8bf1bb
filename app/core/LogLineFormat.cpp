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
