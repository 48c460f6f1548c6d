#pragma once
// The time text of the completion lines: seconds with four significant digits, then " sec.".

#include <string>
#include <string_view>

namespace fennark {

// General format with four significant digits: fixed notation without trailing zeros (and
// without a bare separator) while the rounded value has at most four integer digits and is at
// least 0.00001; otherwise scientific, "1.235E4", "4E-6" (a minus sign only for a negative
// exponent). decimalSeparator stands for the point.
std::string FormatGeneral4(double value, std::string_view decimalSeparator);

// The system's decimal separator (the user's numeric locale).
std::string SystemDecimalSeparator();

// FormatGeneral4 of seconds + " sec.", with the system's decimal separator.
std::string TimeText(double seconds);
std::string TimeText(double seconds, std::string_view decimalSeparator);

}  // namespace fennark
