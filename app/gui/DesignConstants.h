#pragma once

#include <QRgb>

// The application's design colours, 32-bit ARGB.
namespace DesignConstants {
inline constexpr QRgb ColorAccent = 0xFF009846;
inline constexpr QRgb ColorAlert = 0xFFF65659;
inline constexpr QRgb ColorWindow = 0xFFF3F3F3;
inline constexpr QRgb ColorPanel = 0xFFFEFEFE;
inline constexpr QRgb ColorLine = 0xFFEAEAEA;
inline constexpr QRgb ColorWhite = 0xFFFFFFFF;
inline constexpr QRgb ColorBlack = 0xFF000000;
// Any button that cannot be pressed, highlighted or not.
inline constexpr QRgb ColorDisabledFill = 0xFFEAEAEA;
inline constexpr QRgb ColorDisabledText = 0xFF9A9A9A;
}  // namespace DesignConstants
