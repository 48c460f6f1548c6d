// The window's saves: under any folder name, and with the reason when they fail.

#include "app_rig.h"

#include "shell/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
namespace fs = std::filesystem;

// The bytes \xff, \xfe and \xc0 cannot occur in valid UTF-8, and the \xe9 here is not followed by
// the bytes it would need. The names must pass through loading, dump copy, the three save formats
// and the settings file byte for byte.
TEST(FileSaves, EverySaveWorksUnderAFolderWhoseNameIsNoUtf8) {
  test::TempFolder outside;
  const std::string dumps = outside.File("dumps \xff\xfe");
  fs::create_directory(dumps);
  const std::string named = dumps + "/backup \xe9.bin";
  test::WriteFile(named, std::string(256, '\x5A'));
  AppRigOptions o;
  o.folder = "Fennark \xc0\xff";
  o.commandLineFile = named;
  AppRig rig(o);
  rig.Start();
  EXPECT_TRUE(rig.view.Logged("Loaded file backup \xe9.bin 256 bytes"));

  rig.logic->MmReadClick();
  rig.Pump();
  EXPECT_EQ(test::ReadFile(rig.DumpFolder() + "/24C02.BIN").size(), 256u) << "the dump copy";

  for (int filter : {1, 2, 3}) {
    // The answer has no extension; the filter decides it: 1 gives .BIN, 2 .HEX and 3 .BRG.
    rig.view.saveAnswer = {dumps + "/saved", filter};
    rig.logic->ActSaveExecute();
  }
  // Reading the front box is harmless with no boxes, since the message is evaluated only when the
  // check fails.
  EXPECT_TRUE(rig.view.boxes.empty()) << rig.view.boxes.front().text;
  for (const char* ext : {".BIN", ".HEX", ".BRG"}) EXPECT_TRUE(fs::exists(dumps + "/saved" + ext)) << ext;

  // The close query writes the settings, so it has to run before the file is read back.
  rig.logic->FormCloseQuery();
  EXPECT_EQ(TMemIniFile(rig.SettingsFile()).ReadString("Window", "DumpDir", ""), rig.DumpFolder());
}

TEST(FileSaves, AFailedSaveAsNamesTheFileAndTheSystemsReason) {
  AppRig rig;
  rig.Start();
  // The folder "gone" is never created, which makes each of the three writers fail on opening its
  // file.
  const std::string missing = rig.dir.File("gone/dump");
  for (auto [filter, ext] : {std::pair{1, ".BIN"}, {2, ".HEX"}, {3, ".BRG"}}) {
    // Emptied in each round, so that a size of 1 means one box for this format.
    rig.view.boxes.clear();
    rig.view.saveAnswer = {missing, filter};
    rig.logic->ActSaveExecute();
    ASSERT_EQ(rig.view.boxes.size(), 1u) << ext;
    EXPECT_EQ(rig.view.boxes[0].text, missing + ext + ": No such file or directory");
    EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Error);
  }
}

}  // namespace
}  // namespace fennark
