// Dump files and the search bar as the window's logic runs them, on the simulated adapter in
// model time: the dialogs' folders, a filter the dialog does not know, the drop target's life,
// and a chip's dump searched, saved as Intel HEX and opened again.

#include "app_rig.h"

#include "buffer/search.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;

TEST(FilesAndSearchFlows, AReadDumpSearchedSavedAsHexAndOpenedAgain) {
  AppRig rig;
  rig.Start();
  EXPECT_TRUE(rig.view.dropTarget) << "the hex view takes drops from the start";
  rig.Chip() = ::fennark::testing::Noise(256, 31);
  rig.logic->MmReadClick();
  rig.Pump();
  ASSERT_EQ(rig.ViewBytes(), rig.Chip());

  // The search edit as the window feeds it: the text, then Enter.
  char tail[5];
  std::snprintf(tail, sizeof tail, "%02x%02x", rig.Chip()[254], rig.Chip()[255]);
  rig.view.SetEditText(Widget::EdFind, tail);
  EXPECT_TRUE(rig.view.Enabled(Widget::SBFind));
  EXPECT_TRUE(rig.view.visible[Widget::MyButton]);
  const std::size_t firstMatch = [&] {
    for (std::size_t i = 0; i + 1 < 256; ++i)
      if (rig.Chip()[i] == rig.Chip()[254] && rig.Chip()[i + 1] == rig.Chip()[255]) return i;
    return std::size_t{0};
  }();
  char enter = 13;
  rig.logic->EdFindKeyPress(enter, tail, SearchHex);
  EXPECT_EQ(rig.Hex().SelStart(), firstMatch);
  EXPECT_EQ(rig.Hex().SelCount(), 2u);

  // Save As starts in the dump folder while no file was chosen, then in the chosen file's.
  rig.view.saveAnswer = {rig.dir.File("chip"), 2};
  rig.logic->ActSaveExecute();
  EXPECT_EQ(rig.view.saveDialogFolder, rig.DumpFolder());
  ASSERT_TRUE(std::filesystem::exists(rig.dir.File("chip.HEX")));
  rig.logic->FillBufClick("00");
  ASSERT_NE(rig.ViewBytes(), rig.Chip());
  rig.view.openAnswer = {rig.dir.File("chip.HEX"), 3};
  rig.logic->ActOpenExecute();
  ASSERT_FALSE(rig.view.openDialogFolders.empty());
  EXPECT_EQ(rig.view.openDialogFolders.back(), rig.dir.Path().string());
  EXPECT_EQ(rig.ViewBytes(), rig.Chip());
  EXPECT_EQ(rig.context->Buffer().HistoryList, std::vector<std::string>{rig.dir.File("chip.HEX")});

  rig.logic->FormDestroy();
  EXPECT_FALSE(rig.view.dropTarget) << "and no more once the window goes";
}

TEST(FilesAndSearchFlows, AFilterTheDialogDoesNotKnowLoadsNothingAndSaysSo) {
  AppRig rig;
  rig.Start();
  test::WriteFile(rig.dir.File("x.bin"), std::string(256, '\x11'));
  const std::vector<std::uint8_t> before = rig.ViewBytes();
  for (const int filter : {0, 6}) {
    rig.view.boxes.clear();
    rig.view.openAnswer = {rig.dir.File("x.bin"), filter};
    rig.logic->ActOpenExecute();
    ASSERT_EQ(rig.view.boxes.size(), 1u) << filter;
    EXPECT_EQ(rig.view.boxes[0].text, "Unknown file type (filter " + std::to_string(filter) + "): nothing was loaded");
    EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Error);
  }
  EXPECT_EQ(rig.ViewBytes(), before);
  EXPECT_TRUE(rig.context->Buffer().CurrentFileName.empty());
  EXPECT_TRUE(rig.context->Buffer().HistoryList.empty());
}

}  // namespace
}  // namespace fennark
