/*
 * Checks how program settings travel between the ini file and the settings structs.
 * ReadStartSettings fills in defaults and filters the recent files through a caller's existence
 * check. WriteCloseSettings stores what is saved at exit, while the slave address, chip type and
 * chip window place have write functions of their own. Tests therefore look at both the file's
 * text and the values read back, and at keys that must survive untouched.
 */
#include "shell/settings.h"

#include "shell/ini_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace fennark {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// These two take the place of the disk check, so the history paths in the tests need not exist.
bool NoFileExists(const std::string&) { return false; }
bool EveryFileExists(const std::string&) { return true; }

TEST(Settings, NoFileGivesTheDefaults) {
  TempFolder dir;
  const ProgramSettings s = ReadStartSettings(dir.File("Fennark.ini"), "/prog/DumpsBackup", EveryFileExists);
  EXPECT_EQ(s.DumpFolder, "/prog/DumpsBackup");
  EXPECT_EQ(s.AutoSaveFormat, 0);
  EXPECT_EQ(s.I2CSpeed, 0);
  EXPECT_EQ(s.SlaveAdr, 0xA0);
  EXPECT_TRUE(s.AckTestMode);
  EXPECT_EQ(s.ChipName, "24C01");
  EXPECT_FALSE(s.ScErase || s.ScCheckFF || s.ScWrite || s.ScCompare);
  EXPECT_TRUE(s.CheckUpdateOnStart);
  EXPECT_EQ(s.InterfaceLang, -1);
  EXPECT_EQ(s.MainLeft, 0);
  EXPECT_EQ(s.MainTop, 0);
  EXPECT_TRUE(s.History.empty());

  const ChipWindowSettings c = ReadChipWindowSettings(dir.File("Fennark.ini"));
  EXPECT_EQ(c.Top, 0);
  EXPECT_EQ(c.Left, 0);
  EXPECT_EQ(c.ChipName, "24C01");
  // Reading must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("Fennark.ini")));
}

// The whole text is compared, so section order, key order and the blank line after each section
// are fixed too. The slave address, chip type and chip window place are absent because closing
// does not write them, and an empty history leaves no section behind.
TEST(Settings, CloseOfAFreshStartWritesEveryCloseKeyAndNoHistory) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  WriteCloseSettings(path, ReadStartSettings(path, "/prog/DumpsBackup", EveryFileExists));
  EXPECT_EQ(ReadFile(path),
            "[FileExt]\nExt=0\n\n"
            "[I2C]\nBdr=0\nChack=1\n\n"
            "[Scen]\nScErase=0\nScCheckFF=0\nScWrite=0\nScCompare=0\n\n"
            "[Update]\nCheckUpdate=1\n\n"
            "[Lang]\nId=-1\n\n"
            "[Window]\nDumpDir=/prog/DumpsBackup\nMainLeft=0\nMainTop=0\n\n");
}

TEST(Settings, RoundTripKeepsForeignKeysAndRewritesHistory) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  // The section is spelled [i2c] here and looked up as I2C below, so names have to match in any
  // case. The lines end in CRLF, which must not stick to the values.
  WriteFile(path,
            "[i2c]\r\nSlaveAdr=0x50\r\nBdr=2\r\nChack=0\r\nMine=1\r\n"
            "[History]\r\nHist1=/old/one.bin\r\nHist2=/old/two.bin\r\nNote=gone with the section\r\n"
            "[Chip]\r\nType=W25Q64BV\r\n"
            "[Window]\r\nChBaseTop=120\r\nChBaseLeft=-8\r\nMainLeft=-1920\r\n"
            "[Extra]\r\nColour=blue\r\n");
  ProgramSettings s = ReadStartSettings(path, "/def", EveryFileExists);
  EXPECT_EQ(s.SlaveAdr, 0x50);  // a hand-edited hexadecimal value
  EXPECT_EQ(s.I2CSpeed, 2);
  EXPECT_FALSE(s.AckTestMode);
  EXPECT_EQ(s.ChipName, "W25Q64BV");
  EXPECT_EQ(s.MainLeft, -1920);
  EXPECT_EQ(s.History, (std::vector<std::string>{"/old/one.bin", "/old/two.bin"}));

  s.SlaveAdr = 0x10;       // not written at close
  s.ChipName = "AT24C02";  // not written at close
  s.InterfaceLang = 1;
  s.ScCompare = true;
  s.History = {"/new/b.bin"};
  WriteCloseSettings(path, s);

  const TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadString("I2C", "SlaveAdr", ""), "0x50");
  EXPECT_EQ(ini.ReadString("Chip", "Type", ""), "W25Q64BV");
  EXPECT_EQ(ini.ReadString("I2C", "Mine", ""), "1");
  EXPECT_EQ(ini.ReadString("Extra", "Colour", ""), "blue");
  EXPECT_EQ(ini.ReadInteger("Window", "ChBaseTop", 0), 120);
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), 1);
  EXPECT_TRUE(ini.ReadBool("Scen", "ScCompare", false));
  EXPECT_EQ(ini.ReadString("History", "Hist1", ""), "/new/b.bin");
  // The History section is erased before it is written. Otherwise the shorter new list would leave
  // the old Hist2 in place, and the next start would read it back.
  EXPECT_FALSE(ini.ValueExists("History", "Hist2"));
  EXPECT_FALSE(ini.ValueExists("History", "Note"));

  const ProgramSettings again = ReadStartSettings(path, "/def", EveryFileExists);
  EXPECT_EQ(again.InterfaceLang, 1);
  EXPECT_EQ(again.I2CSpeed, 2);
  EXPECT_EQ(again.History, std::vector<std::string>{"/new/b.bin"});
  // A recent file that vanished is dropped, and not written back at the next close.
  EXPECT_TRUE(ReadStartSettings(path, "/def", NoFileExists).History.empty());
}

TEST(Settings, ImmediateWritesTouchOnlyTheirKeys) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  WriteFile(path, "[Lang]\nId=0\n");
  WriteSlaveAdr(path, 0x50);
  WriteChipType(path, "25LC640");
  WriteChipWindowPlace(path, 33, 44);
  const TMemIniFile ini(path);
  // The address is stored in decimal, 0x50 as 80, yet the reader also takes the hexadecimal form
  // used in the round trip test.
  EXPECT_EQ(ini.ReadString("I2C", "SlaveAdr", ""), "80");
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), 0);
  const ChipWindowSettings c = ReadChipWindowSettings(path);
  EXPECT_EQ(c.Top, 33);
  EXPECT_EQ(c.Left, 44);
  EXPECT_EQ(c.ChipName, "25LC640");
  EXPECT_EQ(ReadStartSettings(path, "/def", NoFileExists).SlaveAdr, 0x50);
}

// The list comes back in byte order, not in stored order. In the second case /gone.bin is not in
// the set and the repeated /c/a.bin counts once, which leaves three paths. /c/A.bin comes first,
// since 'A' (0x41) sorts before 'a' (0x61), and the two remain separate files.
TEST(Settings, HistoryListSortsDropsVanishedAndRepeatedEntries) {
  const std::set<std::string> existing = {"/d/b.bin", "/c/a.bin", "/c/A.bin", "/x/Z.bin"};
  const auto exists = [&](const std::string& p) { return existing.count(p) > 0; };
  struct Case {
    std::vector<std::string> stored;
    std::vector<std::string> list;
  } cases[] = {
      {{"/d/b.bin", "/c/a.bin"}, {"/c/a.bin", "/d/b.bin"}},
      {{"/x/Z.bin", "/c/a.bin", "", "/gone.bin", "/c/a.bin", "/c/A.bin"},
       {"/c/A.bin", "/c/a.bin", "/x/Z.bin"}},
      {{"", "/gone.bin"}, {}},
      // Only Hist1..Hist10 count.
      {{"/gone", "/gone", "/gone", "/gone", "/gone", "/gone", "/gone", "/gone", "/gone", "/gone",
        "/c/a.bin"},
       {}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    TMemIniFile ini(dir.File("Fennark.ini"));
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      // Keys count from 1, so the eleventh entry of the last case becomes Hist11. Its path exists,
      // and only its number keeps it out of the list.
      ini.WriteString("History", "Hist" + std::to_string(i + 1), c.stored[i]);
    }
    // ReadStartSettings opens the file by its path, so the values held in memory have to reach the
    // disk first.
    ini.UpdateFile();
    EXPECT_EQ(ReadStartSettings(ini.FileName(), "/def", exists).History, c.list);
  }
}

}  // namespace
}  // namespace fennark
