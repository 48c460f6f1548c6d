#include "base/ascii_case.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

// Only the 52 ASCII letters change case: a Windows-1251 letter (0xDF 'Я', 0xFF 'я') and the
// characters beside the letters' ranges ('@', '[', '`', '{') stay as they are.
TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const bool lower = i >= 'a' && i <= 'z', upper = i >= 'A' && i <= 'Z';
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(i - 32) : c) << i;
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(i + 32) : c) << i;
  }
  EXPECT_EQ(AsciiUpper(std::string("w25q64fv\xff")), "W25Q64FV\xff");
  EXPECT_EQ(AsciiLower(std::string("RU_RU\xdf")), "ru_ru\xdf");
}

TEST(AsciiCase, SameIgnoringAsciiCase) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"W25Q64FV", "w25q64fv", true}, {"", "", true},          {"24C02", "24C02 ", false},
      {"\xdf", "\xff", false},        {"@[`{", "@[`{", true},  {"@", "`", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace fennark
