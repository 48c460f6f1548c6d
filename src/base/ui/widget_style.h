#pragma once
// What the windows' widgets share: the program's colour values as Qt colours, the windows'
// font and the fixed-pitch font.

#include "base/log.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace fennark {

constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// A 0x00BBGGRR value as a Qt colour.
inline QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// The windows' font: "Tahoma" 8 pt (11 pixels), or what the system puts in its place.
QFont WindowFont();

// "Courier New" where the system has it (or a font that stands in for it), else the system's
// fixed-pitch font; the caller sets the size.
QFont CourierNewFont();

}  // namespace fennark
