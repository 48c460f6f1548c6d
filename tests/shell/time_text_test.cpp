/*
 * Checks how a duration becomes text: FormatGeneral4 rounds it to four significant digits, and
 * TimeText adds the unit, both using the decimal separator they are given.
 */
#include "shell/time_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fennark {
namespace {

// The notation is chosen after rounding. 9999.6 rounds to 10000, five integer digits, and turns
// into 1E4. 0.0000099999 rounds up to 0.00001 and stays fixed, while 0.00000999 keeps its three
// digits as 9.99E-6.
TEST(TimeText, FourSignificantDigitsInGeneralFormat) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {12.3456, "12.35"},
      {0.5, "0.5"},
      {3, "3"},
      {123.456, "123.5"},
      {9999, "9999"},
      {9999.4, "9999"},
      {9999.6, "1E4"},         // rounds to five integer digits
      {12345.6, "1.235E4"},
      {1e10, "1E10"},
      {0.000004, "4E-6"},
      {0.00001, "0.00001"},
      {0.000012344, "0.00001234"},
      {0.0000099999, "0.00001"},  // rounds up into fixed notation
      {0.00000999, "9.99E-6"},
      {1.00051, "1.001"},
      {100, "100"},
      {0, "0"},
      {-2.5, "-2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneral4(c.seconds, "."), c.text) << c.seconds;
}

TEST(TimeText, SecondsSuffixAndTheDecimalSeparator) {
  EXPECT_EQ(TimeText(12.3456, ","), "12,35 sec.");
  EXPECT_EQ(TimeText(0.000004, ","), "4E-6 sec.");
  EXPECT_EQ(TimeText(12345.6, ","), "1,235E4 sec.");
  EXPECT_EQ(TimeText(3, ","), "3 sec.");
  EXPECT_EQ(TimeText(std::nan(""), "."), "NAN sec.");
}

}  // namespace
}  // namespace fennark
