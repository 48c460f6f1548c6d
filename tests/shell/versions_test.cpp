#include "shell/versions.h"

#include "fennark_version.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

TEST(CompareVersions, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.0.0.0", "1.0.0.0", 0},
      {"", "", 0},
      {"1.10", "1.9", 1},        // parts compare as numbers
      {"1.9", "1.10", -1},
      {"2.0beta", "2.0", -1},    // a bare number beats the same number with a suffix
      {"2.0", "2.0beta", 1},
      {"2.0b", "2.0a", 1},
      {"2.0a", "2.0b", -1},
      {"1.2", "1.2.0.0", -1},    // equal parts: only more parts is newer
      {"1.2.0.0", "1.2", 1},
      {"1.2.3", "1.2.3 ", -1},   // not identical, yet no part differs
      {"1,3", "1,2", 1},         // no "." in A: "," splits
      {"1,3", "1.4", 1},         // B's "1.4" is one part, read as 1 with suffix ".4"
      {"1.0x10", "1.15", 1},     // C's %i: hexadecimal
      {"1.010", "1.9", -1},      // and octal: 010 is 8
      {"1.08", "1.0", -1},       // 0 with suffix "8"
      {"1.0x", "1.0", -1},       // "0x" reads as 0 and leaves no suffix; as many parts
      {"1.0xg", "1.0", -1},      // 0 with suffix "g"
      {"1.a", "1.1", -1},        // no number loses to a number
      {"1.1", "1.a", 1},
      {"1.b", "1.a", 1},         // two suffixes alone
      {"1.-1", "1.0", -1},       // the number -1 counts as no number: suffix "-1"
      {"1.-2", "1.-3", 1},
      {"1. 5", "1.4", 1},        // blanks stay in the parts; %i skips them
      {"1.5 rc", "1.5", -1},
      {"1..2", "1.2", -1},       // empty parts are dropped: same parts
      {"1.\"2.5\"", "1.2", -1},  // a quoted delimiter does not split: one part, no number
      {"1\n2", "1\n1", 1},       // a line break ends a part
      {"3", "2.9", 1},
      {"99999999999999999999", "1", 1},  // beyond 64 bits: the largest number
      {"1.0\xD0\xB1", "1.0\xD0\xB0", 1},  // suffixes compare byte by byte
      {"1.0b", "1.0\xD0\xB0", -1},
      {"1.0abcdefghijklmnop", "1.0abcdefghijklmnoq", -1},  // long suffixes compare whole
      {"1.0abcdefghijklmnoq", "1.0abcdefghijklmnop", 1},
      {"1.0abcdefgh", "1.0abcdefghi", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(CompareVersions, ProgramVersionIsTheBuildVersion) {
  EXPECT_EQ(ProgramFileVersion(), FENNARK_VERSION);
  EXPECT_EQ(CompareVersions(ProgramFileVersion(), FENNARK_VERSION), 0);
  EXPECT_EQ(CompareVersions("999.0", ProgramFileVersion()), 1);
}

}  // namespace
}  // namespace fennark
