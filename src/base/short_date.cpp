/*
 * Converts between day numbers and short dates, counting days from 30 December 1899. LayoutOf
 * reduces a format to the order of its three fields and their two separators; both formatting and
 * parsing work from that layout. A locale format is first widened to two-digit days and months and
 * four-digit years, or replaced by kServerDateFormat if it has no such layout.
 */
#include "base/short_date.h"

#include <QDate>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace fennark {
namespace {

// Day, month and year fields in their order, with the one-character separators between them.
struct DateLayout {
  char order[3];  // 'd', 'M', 'y'
  char separator[2];
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepts three different fields with exactly one character between them: "d.M.yyyy" gives d, M, y
// and two dots. "dd. MM. yyyy" is refused for its two-character separators, and so are month
// names, quoted text and anything after the last field.
std::optional<DateLayout> LayoutOf(std::string_view format) {
  DateLayout layout{};
  bool seen[3] = {false, false, false};
  std::size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    if (field > 0) {
      if (pos >= format.size() || IsLetter(format[pos]) || format[pos] == '\'') return std::nullopt;
      layout.separator[field - 1] = format[pos++];
    }
    // At the end of the format this is NUL, which matches no field and is refused below.
    const char letter = pos < format.size() ? format[pos] : '\0';
    std::size_t run = 0;
    while (pos < format.size() && format[pos] == letter) ++pos, ++run;
    const int index = letter == 'd' ? 0 : letter == 'M' ? 1 : letter == 'y' ? 2 : -1;
    const bool widthOk = letter == 'y' ? (run == 2 || run == 4) : (run == 1 || run == 2);
    if (index < 0 || seen[index] || !widthOk) return std::nullopt;
    seen[index] = true;
    layout.order[field] = letter;
  }
  if (pos != format.size()) return std::nullopt;
  return layout;
}

const QDate kDayZero(1899, 12, 30);

}  // namespace

std::string TenCharDateFormat(std::string_view localeShortFormat) {
  const std::optional<DateLayout> layout = LayoutOf(localeShortFormat);
  if (!layout) return kServerDateFormat;
  std::string out;
  for (int field = 0; field < 3; ++field) {
    if (field > 0) out += layout->separator[field - 1];
    out += layout->order[field] == 'd' ? "dd" : layout->order[field] == 'M' ? "MM" : "yyyy";
  }
  return out;
}

std::string ShortDateFormat() {
  return TenCharDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat).toStdString());
}

// The layout is used unchecked, which relies on kServerDateFormat itself passing LayoutOf.
std::string FormatShortDate(double dateTime, std::string_view format) {
  const std::optional<DateLayout> layout = LayoutOf(TenCharDateFormat(format));
  // The fraction is the time of day and is dropped: 1.75 gives 31 December 1899.
  const QDate date = kDayZero.addDays(static_cast<qint64>(std::trunc(dateTime)));
  std::string out;
  for (int field = 0; field < 3; ++field) {
    if (field > 0) out += layout->separator[field - 1];
    char buf[16];
    const char f = layout->order[field];
    std::snprintf(buf, sizeof buf, f == 'y' ? "%04d" : "%02d",
                  f == 'd' ? date.day() : f == 'M' ? date.month() : date.year());
    out += buf;
  }
  return out;
}

// Takes the format as given, without widening it; "1.1.1900" with "d.M.yyyy" gives 2.
std::optional<std::int64_t> ParseShortDate(std::string_view text, std::string_view format) {
  const std::optional<DateLayout> layout = LayoutOf(format);
  if (!layout) return std::nullopt;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int value[3] = {0, 0, 0};  // day, month, year
  std::size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    if (field > 0) {
      if (pos >= text.size() || text[pos] != layout->separator[field - 1]) return std::nullopt;
      ++pos;
    }
    const char f = layout->order[field];
    std::size_t digits = 0;
    int number = 0;
    // Stopping at four digits keeps number within 9999; a fifth digit then fails the separator or
    // end check.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      number = number * 10 + (text[pos++] - '0');
      ++digits;
    }
    // The year needs four digits even where the format says "yy", so no century is guessed.
    if (f == 'y' ? digits != 4 : (digits < 1 || digits > 2)) return std::nullopt;
    value[f == 'd' ? 0 : f == 'M' ? 1 : 2] = number;
  }
  if (pos != text.size()) return std::nullopt;
  const QDate date(value[2], value[1], value[0]);
  // Refuses days that do not exist, such as 31 February.
  if (!date.isValid()) return std::nullopt;
  return kDayZero.daysTo(date);
}

}  // namespace fennark
