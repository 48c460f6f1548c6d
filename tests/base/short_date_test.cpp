/*
 * Checks the short date in its fixed ten-character form, from the locale's format to text and back
 * to a day number. A locale format is first widened to two-digit days and months and a four-digit
 * year; formatting accepts the short form too, and parsing gives nothing for text that does not
 * fit the format.
 */
#include "base/short_date.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

// The order and the separator of the locale survive. A format without exactly one day, month and
// year in digits, or with longer separators, falls back to dd.MM.yyyy.
TEST(ShortDate, TenCharacterFormOfTheLocaleFormat) {
  struct Case {
    const char* locale;
    const char* tenChars;
  } cases[] = {
      {"dd.MM.yyyy", "dd.MM.yyyy"},  // ru_RU
      {"M/d/yy", "MM/dd/yyyy"},      // en_US
      {"dd.MM.yy", "dd.MM.yyyy"},    // de_DE
      {"yyyy-MM-dd", "yyyy-MM-dd"},  // sv_SE
      {"yyyy/M/d", "yyyy/MM/dd"},    // zh_CN
      {"d MMM yyyy", "dd.MM.yyyy"},  // month names: the server's form
      {"yy. M. d.", "dd.MM.yyyy"},   // separators of more than one character
      {"dd.MM", "dd.MM.yyyy"},
      {"dd.dd.yyyy", "dd.MM.yyyy"},
      {"", "dd.MM.yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(TenCharDateFormat(c.locale), c.tenChars) << c.locale;
}

TEST(ShortDate, FormatsAndParsesDayNumbers) {
  // 2018-05-09 is day 43229 after 1899-12-30; the time of day is not part of the date.
  EXPECT_EQ(FormatShortDate(43229.75, "dd.MM.yyyy"), "09.05.2018");
  EXPECT_EQ(FormatShortDate(43229.0, "M/d/yy"), "05/09/2018");
  EXPECT_EQ(FormatShortDate(0, "yyyy-MM-dd"), "1899-12-30");

  // Missing leading zeros and outer blanks are accepted; a two-digit year, another separator or
  // anything after the year is not. The calendar counts as well: 29.02.2020 is 661 days after
  // 09.05.2018, so 43890, while 2019 has no such day. A format with month names parses nothing.
  struct Case {
    const char* text;
    const char* format;
    std::optional<std::int64_t> day;
  } cases[] = {
      {"09.05.2018", "dd.MM.yyyy", 43229},
      {"9.5.2018", "dd.MM.yyyy", 43229},
      {" 09.05.2018 ", "dd.MM.yyyy", 43229},
      {"05/09/2018", "MM/dd/yyyy", 43229},
      {"2018-05-09", "yyyy-MM-dd", 43229},
      {"29.02.2020", "dd.MM.yyyy", 43890},
      {"29.02.2019", "dd.MM.yyyy", std::nullopt},
      {"09/05/2018", "dd.MM.yyyy", std::nullopt},
      {"09.05.18", "dd.MM.yyyy", std::nullopt},
      {"09.05.2018.", "dd.MM.yyyy", std::nullopt},
      {"09.05.2018.5", "dd.MM.yyyy", std::nullopt},
      {"123.05.2018", "dd.MM.yyyy", std::nullopt},
      {"", "dd.MM.yyyy", std::nullopt},
      {"09.05.2018", "d MMM yyyy", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseShortDate(c.text, c.format), c.day) << c.text;
}

}  // namespace
}  // namespace fennark
