// The flow tests' view takes from the logic only what the window's widget of that kind can take:
// anything else would be ignored by the window without a word, so here it fails the test.

#include "app_rig.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace fennark {
namespace {

using testing::ScriptedView;

TEST(ScriptedView, RefusesWhatTheWindowsWidgetOfThatKindCannotTake) {
  ScriptedView view;
  EXPECT_NONFATAL_FAILURE(view.SetChecked(Widget::SBRead, true), "a check mark on SBRead");
  EXPECT_NONFATAL_FAILURE(view.Checked(Widget::MmRead), "check mark on MmRead");
  EXPECT_NONFATAL_FAILURE(view.SetEditText(Widget::CBSearch, "x"), "an edit's text on CBSearch");
  EXPECT_NONFATAL_FAILURE(view.PopupMenu(Widget::SBChip, Widget::SBId), "a popup on SBChip");
  EXPECT_NONFATAL_FAILURE(view.PopupMenu(Widget::PMRead, Widget::MmRead), "a popup menu under it on MmRead");
  EXPECT_NONFATAL_FAILURE(view.SetCaption(Widget::EdFind, "x"), "a caption on EdFind");
  EXPECT_NONFATAL_FAILURE(view.SetHint(Widget::MmRead, "x"), "a hint on MmRead");
  EXPECT_NONFATAL_FAILURE(view.SetComboItems(Widget::EdFind, {"x"}), "combo box items on EdFind");
  EXPECT_NONFATAL_FAILURE(view.FocusControl(Widget::MmSearch), "the focus on MmSearch");
  EXPECT_NONFATAL_FAILURE(view.BuildSlaveAddressMenu({{Widget::SBRead, "0x00", 0, true, false}}),
                          "slave address menu on SBRead");

  // What the window's widgets take.
  view.SetChecked(Widget::ScErase, true);
  view.SetChecked(SlaveAddressItem(0xA0), true);
  view.SetEditText(Widget::EdFind, "");
  view.PopupMenu(Widget::PMRead, Widget::SBId);
  view.SetCaption(HistItem(0), "1 a.bin");
  view.SetHint(Widget::HexEditor, "x");
  view.SetComboItems(Widget::CBSearch, {"x"});
  view.FocusControl(Widget::EdFind);
  view.SetEnabled(Widget::MmOper, false);
  view.SetVisible(Widget::SpiPanel, false);
  EXPECT_TRUE(view.Checked(Widget::ScErase));
  EXPECT_TRUE(view.Checked(SlaveAddressItem(0xA0)));
  EXPECT_EQ(view.captions[HistItem(0)], "1 a.bin");
}

}  // namespace
}  // namespace fennark
