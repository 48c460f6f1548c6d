/*
 * Checks the log in memory and on disk: how a number is appended to a line, how one printed text
 * becomes several coloured lines, and which bytes a saved file holds. Text goes in through
 * PrintLog, is read back through Lines, and SaveToFile writes those same lines, so each expected
 * file follows from the lines expected before it.
 */
#include "base/log.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fennark {
namespace {

// Six hexadecimal digits are a minimum: 4096 is padded to 0x001000, while 16777216 needs seven and
// gets them. -1 stands for "no number" and 0 is a real one.
TEST(LogNumberSuffix, SixHexDigitsAtLeast) {
  struct Case {
    std::int64_t number;
    const char* suffix;
  } cases[] = {
      {-1, ""},
      {0, " 0 (0x000000)"},
      {4096, " 4096 (0x001000)"},
      {0xABCDEF, " 11259375 (0xABCDEF)"},
      {16777216, " 16777216 (0x1000000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogNumberSuffix(c.number), c.suffix) << c.number;
}

TEST(LogModel, LinesKeepTheirColourAndSplitOnBreaks) {
  LogModel log;
  std::size_t notified = 0;
  // Adds up the counts, not the calls, so it holds however the lines are grouped into
  // notifications.
  log.SetListener([&](std::size_t, std::size_t count) { notified += count; });
  log.PrintLog("CH341 programmer detected,\nI2C bus frequency 100KHz", clNavy);
  log.PrintLog("", clRed);
  log.PrintLog("Error in block", clRed, 4096);
  // CR LF is one break, so three breaks give four lines, and 2 + 1 + 1 + 4 makes the 8 below.
  log.PrintLog("CR LF\r\nlone CR\rlone LF\nend", clRed);
  ASSERT_EQ(log.Lines().size(), 8u);
  EXPECT_EQ(log.Lines()[0].text, "CH341 programmer detected,");
  EXPECT_EQ(log.Lines()[1].text, "I2C bus frequency 100KHz");
  EXPECT_EQ(log.Lines()[1].color, clNavy);
  EXPECT_EQ(log.Lines()[2].text, "");
  EXPECT_EQ(log.Lines()[2].color, clRed);
  EXPECT_EQ(log.Lines()[3].text, "Error in block 4096 (0x001000)");
  EXPECT_EQ(log.Lines()[4].text, "CR LF");
  EXPECT_EQ(log.Lines()[5].text, "lone CR");
  EXPECT_EQ(log.Lines()[6].text, "lone LF");
  EXPECT_EQ(log.Lines()[7].text, "end");
  EXPECT_EQ(notified, 8u);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LogModel, SavesCrLfTextAndEmptyAfterClear) {
  const test::TempFolder folder;
  const auto& dir = folder.Path();
  const auto path = dir / "Fennark_Log.txt";

  LogModel log;
  log.PrintLog("Reading completed,\nreading time 0.5 sec.", clNavy);
  // The break at the end opens an empty last line, hence the second CR LF at the end of the file.
  log.PrintLog("Устройство CH341 извлечено\n", clNavy);
  ASSERT_TRUE(log.SaveToFile(path.string()));
  EXPECT_EQ(ReadAll(path),
            "Reading completed,\r\nreading time 0.5 sec.\r\nУстройство CH341 извлечено\r\n\r\n");

  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_TRUE(log.SaveToFile(path.string()));
  EXPECT_EQ(ReadAll(path), "");

  std::string reason;
  EXPECT_FALSE(log.SaveToFile((dir / "missing" / "x.txt").string(), &reason));
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace fennark
