/*
 * Formats a duration in seconds for display, rounded to four significant digits. TimeText adds the
 * unit to what FormatGeneral4 returns, and the one-argument form takes the separator from the
 * system locale. FormatGeneral4 lets snprintf do the rounding, then lays out the digits itself.
 */
#include "shell/time_text.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fennark {

std::string FormatGeneral4(double value, std::string_view decimalSeparator) {
  // These values have no digits to cut out of the buffer below, so they must leave first.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // "%.3e" rounds to four significant digits and tells the exponent of the rounded value.
  char buf[32];
  // fabs keeps a sign out of the buffer, so the digits sit at fixed places: 12346 gives
  // "1.235e+04", digits "1235", exponent 4. Rounding may raise the exponent: 9999.6 gives
  // "1.000e+04" and ends as "1E4".
  std::snprintf(buf, sizeof buf, "%.3e", std::fabs(value));
  std::string digits{buf[0], buf[2], buf[3], buf[4]};
  const int exponent = std::atoi(buf + 6);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  if (exponent >= -5 && exponent <= 3) {
    if (exponent < 0) {
      out += "0";
      out += decimalSeparator;
      // 0.0123 has digits "123" and exponent -2, so one zero goes in before them.
      out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
      // 1200 has digits "12" and four integer places, so two zeros are added back; 12.5 has "125"
      // and two places, so it is split after "12".
      if (digits.size() <= integerDigits) {
        out += digits + std::string(integerDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, integerDigits);
        out += decimalSeparator;
        out += digits.substr(integerDigits);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += "E" + std::to_string(exponent);
  }
  return out;
}

std::string SystemDecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

std::string TimeText(double seconds, std::string_view decimalSeparator) {
  return FormatGeneral4(seconds, decimalSeparator) + " sec.";
}

std::string TimeText(double seconds) { return TimeText(seconds, SystemDecimalSeparator()); }

}  // namespace fennark
