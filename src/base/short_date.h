#pragma once
// The short date of the chip database's version text ("09.05.2018" in "09.05.2018.57").
// The text keeps ten characters in every locale, so a reader can take the first ten of them:
// the user's order of day, month and year and the user's separator, with two-digit day and
// month and a four-digit year; a locale whose short form cannot be put so (month names, more
// than one separator character) uses "dd.MM.yyyy", the form the update server publishes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fennark {

constexpr const char* kServerDateFormat = "dd.MM.yyyy";

// The ten-character form of a locale's short date format in Qt's notation ("M/d/yy" gives
// "MM/dd/yyyy"); kServerDateFormat when it has none.
std::string TenCharDateFormat(std::string_view localeShortFormat);

// TenCharDateFormat of the user's locale (its date and time settings).
std::string ShortDateFormat();

// A date-time value (days since 1899-12-30, the fraction the time of day) as a short date.
std::string FormatShortDate(double dateTime, std::string_view format);

// The day number (days since 1899-12-30) of a date written in format; day and month may have
// one or two digits, the year four; blanks around it are allowed. None for anything else or an
// impossible date.
std::optional<std::int64_t> ParseShortDate(std::string_view text, std::string_view format);

}  // namespace fennark
