/*
 * Checks where ResolveFilePlaces puts settings, chip lists and dumps, given a program folder,
 * whether it can be written, and an environment lookup. Temporary folders model a portable copy,
 * an installed one and a read-only one, and FilePath then turns a name into a full path. Reading
 * and writing may lead to different places, which is why some calls pass FileUse::Read. The last
 * test asks for the running process's own places.
 */
#include "shell/paths.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace fennark {
namespace {

using test::TempFolder;
using test::WriteFile;

// The returned lookup owns the map, so the pointers it hands out stay valid as long as it lives.
// An unset name gives nullptr, as getenv does.
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(FilePlaces, WritableProgramFolderKeepsEverythingBesideTheProgram) {
  TempFolder dir;
  const std::string bin = dir.Path().string() + "/build/bin";
  std::filesystem::create_directories(bin);
  const FileLocations places = ResolveFilePlaces(bin, true, Env({{"HOME", "/home/u"}}));
  EXPECT_TRUE(places.portable);
  EXPECT_EQ(places.FilePath("", "Fennark.ini"), bin + "/Fennark.ini");
  EXPECT_EQ(places.FilePath("", "ChipList.dat", FileUse::Read), bin + "/ChipList.dat");
  EXPECT_EQ(places.FilePath("DumpsBackup/", "24C02.BIN"), bin + "/DumpsBackup/24C02.BIN");
}

TEST(FilePlaces, InstalledProgramUsesTheXdgFoldersAndTheShippedChipList) {
  TempFolder dir;
  const std::string prefix = dir.Path().string();
  std::filesystem::create_directories(prefix + "/bin");
  // This folder, a sibling of bin, is what makes the layout an installed one. The portable test
  // above has no such folder.
  std::filesystem::create_directories(prefix + "/share/fennark");
  WriteFile(prefix + "/share/fennark/ChipList.dat", "shipped");
  const std::string home = prefix + "/home";

  // Writable or not: an installed layout never writes beside the program (root included).
  for (bool writable : {false, true}) {
    // The program folder comes with a trailing slash here and without one in the portable test;
    // both forms must resolve.
    const FileLocations places = ResolveFilePlaces(prefix + "/bin/", writable, Env({{"HOME", home}}));
    EXPECT_FALSE(places.portable);
    EXPECT_EQ(places.FilePath("", "Fennark.ini"), home + "/.config/fennark/Fennark.ini");
    EXPECT_EQ(places.FilePath("", "ChipList.dat"), home + "/.local/share/fennark/ChipList.dat");
    EXPECT_EQ(places.FilePath("", "ChipList.dat", FileUse::Read),
              prefix + "/share/fennark/ChipList.dat");
  }

  // Once the user has a chip list of their own, it is the one read.
  std::filesystem::create_directories(home + "/data/fennark");
  WriteFile(home + "/data/fennark/ChipList.dat", "edited");
  // XDG_DATA_HOME replaces the default under HOME, while XDG_CONFIG_HOME holds a relative path and
  // is ignored, so the settings stay in HOME's .config.
  const FileLocations places = ResolveFilePlaces(
      prefix + "/bin/", false,
      Env({{"HOME", home}, {"XDG_DATA_HOME", home + "/data"}, {"XDG_CONFIG_HOME", "relative"}}));
  EXPECT_EQ(places.FilePath("", "ChipList.dat", FileUse::Read),
            home + "/data/fennark/ChipList.dat");
  EXPECT_EQ(places.FilePath("", "Fennark.ini"), home + "/.config/fennark/Fennark.ini");
  EXPECT_EQ(places.FilePath("", "DumpsBackup"), home + "/data/fennark/DumpsBackup");
}

TEST(FilePlaces, ReadOnlyPortableCopyReadsItsOwnFilesAsShipped) {
  TempFolder dir;
  const std::string bin = dir.Path().string() + "/stick/";
  std::filesystem::create_directories(bin);
  WriteFile(bin + "ChipList.dat", "beside");
  const FileLocations places =
      ResolveFilePlaces(bin, false, Env({{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/dat"}}));
  EXPECT_FALSE(places.portable);
  EXPECT_EQ(places.FilePath("", "ChipList.dat", FileUse::Read), bin + "ChipList.dat");
  // No such file lies beside the program, so the read falls through to the data folder, although
  // nothing exists there either.
  EXPECT_EQ(places.FilePath("", "Chip_List.xls", FileUse::Read), "/dat/fennark/Chip_List.xls");
  EXPECT_EQ(places.FilePath("", "Fennark.ini"), "/cfg/fennark/Fennark.ini");
}

TEST(FilePlaces, ThisProcessLivesInTheBuildTree) {
  // The tests run from the build's bin folder, a writable folder without share/fennark.
  EXPECT_EQ(FilePlaces().programFolder, std::string(FENNARK_BIN_DIR) + "/");
  EXPECT_EQ(SettingsFilePath(), std::string(FENNARK_BIN_DIR) + "/Fennark.ini");
  EXPECT_EQ(DefaultDumpFolder(), std::string(FENNARK_BIN_DIR) + "/DumpsBackup");
}

}  // namespace
}  // namespace fennark
