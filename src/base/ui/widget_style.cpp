#include "base/ui/widget_style.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace fennark {

QFont WindowFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  return font;
}

QFont CourierNewFont() {
  // Font matching may hand a proportional or only nearly monospaced face for "Courier New"
  // (Noto Sans Mono on many desktops), so the usual fixed-pitch families are tried in turn.
  for (const char* family : {"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Nimbus Mono PS",
                             "FreeMono", "Courier"}) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch()) return font;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

}  // namespace fennark
