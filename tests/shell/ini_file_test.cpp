#include "shell/ini_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace fennark {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Hexadecimal may use all 32 bits, so 0xFFFFFFFF wraps to -1, while decimal must fit the signed
// range and 2147483648 is refused. Text left over after the digits refuses the whole string.
TEST(StrToInt, DecimalAndHexadecimalTexts) {
  struct Case {
    const char* text;
    // An empty optional tells a refused text from a valid 0.
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"160", 160},
      {"-1", -1},
      {"+7", 7},
      {"0xA0", 160},
      {"0Xa0", 160},
      {"$A0", 160},
      {"-0x10", -16},
      {"0xFFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"0x100000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"-", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(TMemIniFile, ReadsWithoutRegardToCaseAndAppliesDefaults) {
  TMemIniFile ini;
  // Mixed line ends and stray spaces are deliberate: names and values are trimmed, and only the
  // first equals sign splits a line, so DumpDir keeps its "=old".
  ini.SetText(
      "[i2c]\r\n"
      "  SLAVEADR = 0x50 \r\n"
      "chack=abc\r\n"
      "Bdr=\r\n"
      "[Scen]\n"
      "ScErase=2\n"
      "ScWrite=0\n"
      "[ Window ]\n"
      "DumpDir=/home/u/dumps=old\n");
  EXPECT_EQ(ini.ReadInteger("I2C", "SlaveAdr", 160), 0x50);
  // Asked with both defaults, because a fixed answer would pass one call alone.
  EXPECT_TRUE(ini.ReadBool("I2C", "Chack", true));     // not a number: the default
  EXPECT_FALSE(ini.ReadBool("I2C", "Chack", false));
  EXPECT_EQ(ini.ReadInteger("I2C", "Bdr", 3), 3);      // empty: the default
  EXPECT_EQ(ini.ReadString("I2C", "Bdr", "x"), "");     // but present as a string
  EXPECT_TRUE(ini.ReadBool("scen", "scerase", false));  // any non-zero number is true
  EXPECT_FALSE(ini.ReadBool("Scen", "ScWrite", true));
  EXPECT_EQ(ini.ReadString("WINDOW", "dumpdir", ""), "/home/u/dumps=old");
  EXPECT_EQ(ini.ReadString("Window", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Nowhere", "Bdr", -5), -5);
}

TEST(TMemIniFile, RewriteKeepsWhatItDoesNotKnow) {
  TMemIniFile ini;
  ini.SetText(
      "; written by hand\n"
      "[Window]\n"
      "MainLeft=5\n"
      "Other=keep me\n"
      "loose line\n"
      "; about the chip\n"
      "[Plugin]\n"
      "Key=Value\n"
      "[window]\n"
      "MainTop=7\n");
  ini.WriteInteger("window", "mainleft", -20);  // the stored spelling of the key stays
  ini.WriteBool("I2C", "Chack", false);         // a new section goes to the end
  ini.WriteString("Window", "DumpDir", "/d");
  // The two spellings of Window merge at the place of the first, so MainTop moves up and the new
  // DumpDir follows it. A comment belongs to the section above it, which is why "; about the chip"
  // stays in Window.
  EXPECT_EQ(ini.GetText(),
            "; written by hand\n"
            "\n"
            "[Window]\n"
            "MainLeft=-20\n"
            "Other=keep me\n"
            "loose line\n"
            "; about the chip\n"
            "MainTop=7\n"
            "DumpDir=/d\n"
            "\n"
            "[Plugin]\n"
            "Key=Value\n"
            "\n"
            "[I2C]\n"
            "Chack=0\n"
            "\n");

  ini.EraseSection("WINDOW");
  EXPECT_FALSE(ini.SectionExists("Window"));
  EXPECT_TRUE(ini.ValueExists("Plugin", "key"));
}

TEST(TMemIniFile, ValuesCannotAddLines) {
  TMemIniFile ini;
  // Each CR or LF turns into one space, so "\n" leaves one and "\r\n" two. Kept as they are, they
  // would start a real [Lang] section on the next load.
  ini.WriteString("History", "Hist1", "/tmp/a\n[Lang]\r\nId=1");
  TMemIniFile back;
  back.SetText(ini.GetText());
  EXPECT_FALSE(back.SectionExists("Lang"));
  EXPECT_EQ(back.ReadString("History", "Hist1", ""), "/tmp/a [Lang]  Id=1");
}

TEST(TMemIniFile, MissingFileReadsEmptyAndIsCreatedByTheFirstWrite) {
  TempFolder dir;
  // The test never makes the folder "sub" itself, so UpdateFile has to cope with a missing parent.
  const std::string path = dir.File("sub/Fennark.ini");
  TMemIniFile ini(path);
  EXPECT_EQ(ini.GetText(), "");
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), -1);
  ini.WriteInteger("Lang", "Id", 1);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[Lang]\nId=1\n\n");
  EXPECT_EQ(TMemIniFile(path).ReadInteger("Lang", "Id", -1), 1);
}

// A FIFO in the settings file's place would hold the start in its open, a device or a file
// still growing would be read without end: each reads as an empty copy, as a missing file does.
TEST(TMemIniFile, WhatIsNoRegularFileOrTooLongReadsEmpty) {
  TempFolder dir;
  const std::string fifo = dir.File("Fennark.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string huge = dir.File("huge.ini");
  WriteFile(huge, "[Lang]\nId=1\n");
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{17} << 20), 0);  // sparse: past the limit, no disk
  for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
    const TMemIniFile ini(path);
    EXPECT_EQ(ini.GetText(), "") << path;
    EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), -1) << path;
  }
}

TEST(TMemIniFile, FailedWriteThrowsAndLeavesTheOldFileWhole) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  WriteFile(path, "[Lang]\nId=0\n");
  TMemIniFile ini(path);
  ini.WriteString("History", "Hist1", std::string(64 * 1024, 'x'));
  // A file size limit makes the write fail half way, for root as well.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    ini.UpdateFile();
  } catch (const FileError& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(message, "Cannot create file \"" + path + "\". File too large");
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(path), "[Lang]\nId=0\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(TMemIniFile, WriteIntoAFolderThatCannotExistThrows) {
  TempFolder dir;
  WriteFile(dir.File("plain"), "x");
  TMemIniFile ini(dir.File("plain/Fennark.ini"));
  ini.WriteInteger("Lang", "Id", 1);
  EXPECT_THROW(ini.UpdateFile(), FileError);
}

}  // namespace
}  // namespace fennark
